// Big and hostile inputs through the real paths, each at a quarter, half and
// the full size, so that the growth of time and memory can be read off:
//
//   big source     ordinary code, 100 MiB
//   long word      one word of 10 MiB, "import" followed by "a/" again and
//                  again: every separator search runs over the whole word
//   import lists   100000 statements 'import a , a , a , a , a ;'
//   deep nesting   "/+" 1 million times, a hidden import, as many "+/", then
//                  an import that counts
//   settings       a settings file of 1 million lines
//
// Sources go through collectSources on a file on disk (reading, the UTF-8
// check, the UTF-16 probe, findImports and the module look-ups) and through
// findImports alone on the text in memory; the settings file through the
// construction of an ini.
//
// Memory: the peak resident size only ever grows, and a process that has run
// other cases keeps freed memory that a later case would reuse unseen. So
// each case and size is run once more in a fresh process (this program, run
// again with --peak-of), which notes the peak of its address space before
// and after the one operation; the difference, over the input size, is the
// counter "peak_per_input_byte". For findImports alone the text is loaded
// before the first note and does not count; for the other two the file's
// bytes in memory are part of what the operation costs. Times are only
// reported: nothing here fails on a slow run.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "deps/scanner.h"
#include "deps/sources.h"
#include "settings/ini.h"
#include "util/platform/platform.h"

namespace {

using kestrum::StringList;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr const char* kPeakOf = "--peak-of";
constexpr const char* kSourceName = "big.d";
constexpr const char* kSettingsName = "kestrum.ini";

// Writes a file in pieces, so that making a 100 MiB input does not itself
// hold 100 MiB.
class PieceWriter {
 public:
  explicit PieceWriter(const std::filesystem::path& path) : out_(path, std::ios::binary) {}
  ~PieceWriter() { flush(); }
  void add(std::string_view bytes) {
    pending_ += bytes;
    written_ += static_cast<std::int64_t>(bytes.size());
    if (pending_.size() >= static_cast<std::size_t>(kMiB)) flush();
  }
  std::int64_t written() const { return written_; }

 private:
  void flush() {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
  }
  std::ofstream out_;
  std::string pending_;
  std::int64_t written_ = 0;
};

// About 1 KiB of ordinary code with CR LF line ends: one import that
// resolves, comments of all three kinds hiding another, statements that
// import nothing.
std::string ordinaryCodeUnit() {
  std::string unit =
      "// A line comment hides import b; to the end of its line.\r\n"
      "import a;\r\n"
      "/* A block comment: import b; stays hidden, and so does this / slash. */\r\n"
      "/+ A nesting comment /+ one level deeper +/ import b; +/\r\n"
      "struct Point { int x; int y; }\r\n";
  for (int i = 0; unit.size() < 960; ++i) {
    unit += "int scaled" + std::to_string(i) + "(int value) { return value * " +
            std::to_string(i + 2) + " / 3 + (value % 7); }\r\n";
  }
  return unit;
}

std::int64_t writeBigSource(const std::filesystem::path& path, std::int64_t bytes) {
  const std::string unit = ordinaryCodeUnit();
  PieceWriter out(path);
  while (out.written() + static_cast<std::int64_t>(unit.size()) <= bytes) out.add(unit);
  return out.written();
}

std::int64_t writeLongWord(const std::filesystem::path& path, std::int64_t bytes) {
  PieceWriter out(path);
  out.add("import");
  std::string run;
  for (int i = 0; i < 4096; ++i) run += "a/";
  const std::int64_t wordEnd = bytes - 3;
  while (out.written() + static_cast<std::int64_t>(run.size()) <= wordEnd) out.add(run);
  while (out.written() + 2 <= wordEnd) out.add("a/");
  out.add(" a;");
  return out.written();
}

std::int64_t writeImportLists(const std::filesystem::path& path, std::int64_t statements) {
  PieceWriter out(path);
  for (std::int64_t i = 0; i < statements; ++i) out.add("import a , a , a , a , a ;\r\n");
  return out.written();
}

std::int64_t writeDeepNesting(const std::filesystem::path& path, std::int64_t depth) {
  PieceWriter out(path);
  for (std::int64_t i = 0; i < depth; ++i) out.add("/+ ");
  out.add("import b;\r\n");
  for (std::int64_t i = 0; i < depth; ++i) out.add("+/ ");
  out.add("import a;\r\n");
  return out.written();
}

// Sections of sixteen lines: a header of its own, key lines with and without
// comments, comment lines, empty lines and lines without "=", with CR LF, LF
// and lone CR line ends in turn. Every section name is new, so the object
// keeps every key.
std::int64_t writeSettings(const std::filesystem::path& path, std::int64_t lines) {
  static constexpr std::string_view kEnds[] = {"\r\n", "\n", "\r"};
  PieceWriter out(path);
  for (std::int64_t i = 0; i < lines; ++i) {
    const std::int64_t inSection = i % 16;
    std::string line;
    switch (inSection) {
      case 0:
        line = "[section" + std::to_string(i / 16) + "]";
        break;
      case 5:
        line = "// a comment line with key=value in it";
        break;
      case 9:
        out.add("\r\n");  // empty: CR LF, so that a lone CR before it stays a line end of its own
        continue;
      case 12:
        line = "a line without an equals sign";
        break;
      default:
        line = "key" + std::to_string(inSection) + "=value " + std::to_string(i) +
               (inSection % 2 == 0 ? " // with a trailing comment" : "");
    }
    out.add(line);
    out.add(kEnds[i % 3]);
  }
  return out.written();
}

enum class Operation { kCollectSources, kFindImports, kSettings };

const char* operationName(Operation operation) {
  switch (operation) {
    case Operation::kCollectSources:
      return "collect";
    case Operation::kFindImports:
      return "scan";
    case Operation::kSettings:
      return "settings";
  }
  return "";
}

struct Kind {
  const char* name;
  std::int64_t fullSize;  // in the kind's own unit: bytes, statements, depth or lines
  std::int64_t (*write)(const std::filesystem::path&, std::int64_t);
  bool isSettings;
};

const Kind kKinds[] = {
    {"BigSource", 100 * kMiB, writeBigSource, false},
    {"LongWord", 10 * kMiB, writeLongWord, false},
    {"ImportLists", 100000, writeImportLists, false},
    {"DeepNesting", 1000000, writeDeepNesting, false},
    {"Settings", 1000000, writeSettings, true},
};

// One generated input: a directory of its own holding the file, and the
// modules "a.d" (imported where it counts) and "b.d" (imported only inside
// comments, so never to be found).
class Input {
 public:
  Input(const Kind& kind, std::int64_t size)
      : fileName_(kind.isSettings ? kSettingsName : kSourceName) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrum-big-" + std::string(kind.name) + "-" + std::to_string(size));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "a.d", std::ios::binary) << "module a;\r\n";
    std::ofstream(dir_ / "b.d", std::ios::binary) << "module b;\r\n";
    bytes_ = kind.write(dir_ / fileName_, size);
  }
  ~Input() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& dir() const { return dir_; }
  const std::string& fileName() const { return fileName_; }
  std::int64_t bytes() const { return bytes_; }

 private:
  std::filesystem::path dir_;
  std::string fileName_;
  std::int64_t bytes_ = 0;
};

struct InDirectory {
  explicit InDirectory(const std::filesystem::path& dir)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

// Inputs are made once and kept for the run: the largest take seconds to write.
const Input& input(const Kind& kind, std::int64_t size) {
  static std::map<std::string, std::unique_ptr<Input>> made;
  auto& slot = made[std::string(kind.name) + "-" + std::to_string(size)];
  if (!slot) slot = std::make_unique<Input>(kind, size);
  return *slot;
}

// The peak of this address space, from /proc: after fork and exec it starts
// afresh, whereas getrusage's ru_maxrss carries over the peak that the
// forked copy of the parent had before the exec (seen here: a parent holding
// 500 MiB gave a freshly started child a ru_maxrss of 500 MiB).
std::int64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;  // in kB
  }
  return -1;
}

// Runs `operation` once with the scan text (when there is one) already in
// memory; gives how far the peak rose during the operation.
std::int64_t peakGrowthOf(Operation operation, const std::string& fileName) {
  std::string text;
  if (operation == Operation::kFindImports) text = kestrum::platform::readWholeFile(fileName);
  const std::int64_t before = peakResidentBytes();
  switch (operation) {
    case Operation::kCollectSources:
      benchmark::DoNotOptimize(kestrum::collectSources({fileName}, false, {"."}));
      break;
    case Operation::kFindImports:
      benchmark::DoNotOptimize(kestrum::findImports(text));
      break;
    case Operation::kSettings:
      benchmark::DoNotOptimize(kestrum::ini(fileName).get("CONFIG", "switches"));
      break;
  }
  const std::int64_t after = peakResidentBytes();
  return before < 0 || after < 0 ? -1 : after - before;
}

// The child's side of the memory measurement: --peak-of OPERATION DIR FILE.
int reportPeakGrowth(char** argv) {
  kestrum::platform::initialise();
  std::filesystem::current_path(argv[3]);
  for (Operation operation :
       {Operation::kCollectSources, Operation::kFindImports, Operation::kSettings}) {
    if (std::strcmp(argv[2], operationName(operation)) == 0) {
      const std::int64_t growth = peakGrowthOf(operation, argv[4]);
      if (growth < 0) return 1;
      std::printf("%lld\n", static_cast<long long>(growth));
      return 0;
    }
  }
  return 2;
}

// Runs this program again as a fresh process for one measurement; -1 when
// that fails.
std::int64_t peakGrowthInFreshProcess(Operation operation, const Input& in) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const std::string dir = in.dir().string();
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    const char* args[] = {"big_input_bench",     kPeakOf, operationName(operation), dir.c_str(),
                          in.fileName().c_str(), nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(args));
    _exit(127);
  }
  close(ends[1]);
  std::string answer;
  char buffer[64];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  close(ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || answer.empty()) {
    return -1;
  }
  return std::stoll(answer);
}

std::int64_t peakGrowth(Operation operation, const Input& in) {
  static std::map<std::pair<int, const Input*>, std::int64_t> measured;
  const auto key = std::make_pair(static_cast<int>(operation), &in);
  auto found = measured.find(key);
  if (found == measured.end()) {
    found = measured.emplace(key, peakGrowthInFreshProcess(operation, in)).first;
  }
  return found->second;
}

void reportCounters(benchmark::State& state, Operation operation, const Input& in) {
  state.SetBytesProcessed(state.iterations() * in.bytes());
  state.counters["input_MiB"] = static_cast<double>(in.bytes()) / kMiB;
  const std::int64_t growth = peakGrowth(operation, in);
  if (growth < 0) {
    state.SkipWithError("the memory measurement failed");
    return;
  }
  state.counters["peak_MiB"] = static_cast<double>(growth) / kMiB;
  state.counters["peak_per_input_byte"] = static_cast<double>(growth) / in.bytes();
}

// What every source input must give: the file itself and the one module that
// is imported outside comments.
bool foundExactlyModuleA(const StringList& result) {
  return result == StringList{kSourceName, ".\\a.d"};
}

void collectSourcesOf(benchmark::State& state, const Kind& kind) {
  const Input& in = input(kind, state.range(0));
  InDirectory inside(in.dir());
  for (auto _ : state) {
    StringList result =
        kestrum::listedNames(kestrum::collectSources({in.fileName()}, false, {"."}));
    if (!foundExactlyModuleA(result)) {
      state.SkipWithError("the closure is not the file and .\\a.d");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  reportCounters(state, Operation::kCollectSources, in);
}

void findImportsOf(benchmark::State& state, const Kind& kind) {
  const Input& in = input(kind, state.range(0));
  const std::string text = kestrum::platform::readWholeFile((in.dir() / in.fileName()).string());
  std::size_t names = 0;
  for (auto _ : state) {
    names = kestrum::findImports(text).size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["names"] = static_cast<double>(names);
  reportCounters(state, Operation::kFindImports, in);
}

void loadSettingsOf(benchmark::State& state, const Kind& kind) {
  const Input& in = input(kind, state.range(0));
  InDirectory inside(in.dir());
  for (auto _ : state) {
    kestrum::ini settings(in.fileName());
    if (settings.get("section0", "key1") != "value 1" ||
        settings.get("section0", "key2") != "value 2 " || settings.get("section0", "key5") != "") {
      state.SkipWithError("the settings do not read back as written");
      return;
    }
    benchmark::DoNotOptimize(settings);
  }
  reportCounters(state, Operation::kSettings, in);
}

void registerAll() {
  for (const Kind& kind : kKinds) {
    const auto sizes = [&](benchmark::internal::Benchmark* b) {
      for (std::int64_t size : {kind.fullSize / 4, kind.fullSize / 2, kind.fullSize}) b->Arg(size);
      b->Unit(benchmark::kMillisecond);
    };
    const std::string name = kind.name;
    if (kind.isSettings) {
      sizes(benchmark::RegisterBenchmark(("BM_Ini_" + name).c_str(), loadSettingsOf, kind));
    } else {
      sizes(benchmark::RegisterBenchmark(("BM_CollectSources_" + name).c_str(), collectSourcesOf,
                                         kind));
      sizes(benchmark::RegisterBenchmark(("BM_FindImports_" + name).c_str(), findImportsOf, kind));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kPeakOf) == 0) return reportPeakGrowth(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kestrum::platform::initialise();
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
