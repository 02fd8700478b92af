// The dependency closure over generated module trees, beside reading the
// same files once, and beside the literal closure that repeats whole passes
// over the list until one adds nothing.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "deps/sources.h"
#include "support/closure_reference.h"
#include "util/platform/platform.h"

namespace {

using kestrum::StringList;

// A project in a directory of its own: "main.d" and modules m1..mN, shaped
// as a chain (each module imports the next) or a wide tree (each imports
// its two children).
class Project {
 public:
  Project(const std::string& shape, int modules) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrum-bench-" + shape + "-" + std::to_string(modules));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    for (int i = 0; i <= modules; ++i) {
      std::string text = "module m" + std::to_string(i) + ";\nimport std.stdio;\n";
      auto import = [&](int target) {
        if (target >= 1 && target <= modules) text += "import m" + std::to_string(target) + ";\n";
      };
      if (shape == "chain") {
        import(i + 1);
      } else {
        import(2 * i);
        import(2 * i + 1);
      }
      text += "void f" + std::to_string(i) + "() { writeln(\"module body\"); }\n";
      const std::string name = i == 0 ? "main.d" : "m" + std::to_string(i) + ".d";
      std::ofstream(dir_ / name, std::ios::binary) << text;
      files_.push_back(i == 0 ? name : ".\\" + name);
    }
  }
  ~Project() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& dir() const { return dir_; }
  const StringList& files() const { return files_; }

 private:
  std::filesystem::path dir_;
  StringList files_;
};

struct InProject {
  explicit InProject(const Project& project) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(project.dir());
  }
  ~InProject() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

std::map<std::string, std::unique_ptr<Project>>& projects() {
  static std::map<std::string, std::unique_ptr<Project>> cache;
  return cache;
}

const Project& project(const std::string& shape, int modules) {
  auto& slot = projects()[shape + std::to_string(modules)];
  if (!slot) slot = std::make_unique<Project>(shape, modules);
  return *slot;
}

const char* shapeOf(const benchmark::State& state) {
  return state.range(1) == 0 ? "chain" : "tree";
}

void BM_Closure(benchmark::State& state) {
  const Project& p = project(shapeOf(state), static_cast<int>(state.range(0)));
  InProject in(p);
  for (auto _ : state) {
    StringList result = kestrum::listedNames(kestrum::collectSources({"main.d"}, false, {"."}));
    if (result.size() != p.files().size()) state.SkipWithError("closure missed files");
    benchmark::DoNotOptimize(result);
  }
}

void BM_ReadFilesOnce(benchmark::State& state) {
  const Project& p = project(shapeOf(state), static_cast<int>(state.range(0)));
  InProject in(p);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::string& file : p.files())
      bytes += kestrum::platform::readWholeFile(file).size();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_RepeatedPasses(benchmark::State& state) {
  const Project& p = project(shapeOf(state), static_cast<int>(state.range(0)));
  InProject in(p);
  for (auto _ : state) {
    StringList result = kestrum::reference::closure({"main.d"}, false);
    if (result.size() != p.files().size()) state.SkipWithError("closure missed files");
    benchmark::DoNotOptimize(result);
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 2000, 4000}) b->Args({n, 0});
  b->Args({4000, 1});
  b->Unit(benchmark::kMillisecond);
}

void smallSizes(benchmark::internal::Benchmark* b) {
  for (int n : {125, 250, 500}) b->Args({n, 0});
  b->Args({500, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Closure)->Apply(sizes);
BENCHMARK(BM_ReadFilesOnce)->Apply(sizes);
BENCHMARK(BM_RepeatedPasses)->Apply(smallSizes);

}  // namespace

BENCHMARK_MAIN();
