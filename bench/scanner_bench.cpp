// The import scanner over the D runtime and standard library sources, beside
// a memchr scan that only counts ";" in the same bytes; and splitWord on the
// costliest words, beside one memchr over a buffer of the same size.
//
// findImports under a run's conditions (no switches, this system's own
// target) and the reading of conditional compilation alone, over whole
// files, show what the regions cost beside the plain scan.
//
// The sources are those that the ldc package installs; point
// KESTRUM_BENCH_SOURCES at another directory of .d/.di files to use others.
// Besides the files as installed (LF line ends), the same files with CR LF
// line ends are scanned.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "deps/regions.h"
#include "deps/scanner.h"
#include "deps/target_versions.h"
#include "support/scanner_reference.h"
#include "util/platform/platform.h"

namespace {

constexpr const char* kDefaultSources = "/usr/lib/ldc/x86_64-linux-gnu/include/d";
constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() + unit.size() <= bytes) text += unit;
  return text;
}

struct Corpus {
  std::vector<std::string> files;
  std::size_t bytes = 0;
};

Corpus loadCorpus() {
  Corpus corpus;
  const char* override = std::getenv("KESTRUM_BENCH_SOURCES");
  const std::filesystem::path root = override != nullptr ? override : kDefaultSources;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (!it->is_regular_file() || (path.extension() != ".d" && path.extension() != ".di")) {
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    corpus.files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    corpus.bytes += corpus.files.back().size();
  }
  return corpus;
}

Corpus withCrLf(const Corpus& corpus) {
  Corpus converted;
  for (const std::string& file : corpus.files) {
    std::string text;
    text.reserve(file.size() + file.size() / 16);
    for (const char c : file) {
      if (c == '\n') text += '\r';
      text += c;
    }
    converted.bytes += text.size();
    converted.files.push_back(std::move(text));
  }
  return converted;
}

const Corpus& lfCorpus() {
  static const Corpus corpus = loadCorpus();
  return corpus;
}

const Corpus& crLfCorpus() {
  static const Corpus corpus = withCrLf(lfCorpus());
  return corpus;
}

std::size_t countSemicolons(std::string_view text) {
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (const void* hit = std::memchr(at, ';', static_cast<std::size_t>(end - at))) {
    ++count;
    at = static_cast<const char*>(hit) + 1;
  }
  return count;
}

void memchrOverCorpus(benchmark::State& state, const Corpus& corpus) {
  if (corpus.files.empty()) {
    state.SkipWithError("no D sources found");
    return;
  }
  for (auto _ : state) {
    std::size_t semicolons = 0;
    for (const std::string& file : corpus.files) semicolons += countSemicolons(file);
    benchmark::DoNotOptimize(semicolons);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
  state.counters["files"] = static_cast<double>(corpus.files.size());
}

// Counts what `count` finds in every file of the corpus, per iteration, and
// shows the last count under `counter`.
template <typename Count>
void countOverCorpus(benchmark::State& state, const Corpus& corpus, const char* counter,
                     Count count) {
  if (corpus.files.empty()) {
    state.SkipWithError("no D sources found");
    return;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& file : corpus.files) found += count(file);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
  state.counters[counter] = static_cast<double>(found);
}

void findImportsOverCorpus(benchmark::State& state, const Corpus& corpus) {
  countOverCorpus(state, corpus, "names",
                  [](const std::string& file) { return kestrum::findImports(file).size(); });
}

const kestrum::CompileConditions& ownTargetRun() {
  static const kestrum::CompileConditions conditions = [] {
    kestrum::TargetVersions target = kestrum::targetVersionsOf(kestrum::platform::ownSystem());
    return kestrum::conditionsOf({}, false, std::move(target.sure), std::move(target.possible));
  }();
  return conditions;
}

void findImportsUnderConditions(benchmark::State& state, const Corpus& corpus) {
  countOverCorpus(state, corpus, "names", [](const std::string& file) {
    return kestrum::findImports(file, ownTargetRun()).size();
  });
}

void inactiveRangesOverCorpus(benchmark::State& state, const Corpus& corpus) {
  countOverCorpus(state, corpus, "ranges", [](const std::string& file) {
    return kestrum::inactiveRanges(file, ownTargetRun()).size();
  });
}

void BM_MemchrSemicolons_Lf(benchmark::State& state) { memchrOverCorpus(state, lfCorpus()); }
void BM_FindImports_Lf(benchmark::State& state) { findImportsOverCorpus(state, lfCorpus()); }
void BM_MemchrSemicolons_CrLf(benchmark::State& state) { memchrOverCorpus(state, crLfCorpus()); }
void BM_FindImports_CrLf(benchmark::State& state) { findImportsOverCorpus(state, crLfCorpus()); }
BENCHMARK(BM_MemchrSemicolons_Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindImports_Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrSemicolons_CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindImports_CrLf)->Unit(benchmark::kMillisecond);

void BM_FindImportsUnderConditions_Lf(benchmark::State& state) {
  findImportsUnderConditions(state, lfCorpus());
}
void BM_FindImportsUnderConditions_CrLf(benchmark::State& state) {
  findImportsUnderConditions(state, crLfCorpus());
}
void BM_InactiveRanges_Lf(benchmark::State& state) { inactiveRangesOverCorpus(state, lfCorpus()); }
void BM_InactiveRanges_CrLf(benchmark::State& state) {
  inactiveRangesOverCorpus(state, crLfCorpus());
}
BENCHMARK(BM_FindImportsUnderConditions_Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindImportsUnderConditions_CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InactiveRanges_Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InactiveRanges_CrLf)->Unit(benchmark::kMillisecond);

// The yardstick for the single words: one memchr over 1 MiB that finds
// nothing.
void BM_Memchr1MiB(benchmark::State& state) {
  const std::string bytes(kMiB, 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(bytes.data(), ';', bytes.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Memchr1MiB)->Unit(benchmark::kMicrosecond);

// 1 MiB that spends the budget with its very last search: 99994 cuts of one
// failure each ('x//'), then a long tail that fails on all six separators.
std::string budgetWord() {
  std::string word = repeated("x//", 3 * (kestrum::kSplitWordBudget - 6));
  word.append(kMiB - word.size(), 'a');
  return word;
}

// The same, one cut fewer: the word keeps all its tokens.
std::string nearBudgetWord() {
  std::string word = repeated("x//", 3 * (kestrum::kSplitWordBudget - 7));
  word.append(kMiB - word.size(), 'a');
  return word;
}

void splitWordOf(benchmark::State& state, const std::string& word, std::size_t expectedTokens) {
  if (kestrum::splitWord(word).size() != expectedTokens) {
    state.SkipWithError("the word does not have the shape it was built for");
    return;
  }
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = kestrum::splitWord(word).size();
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * word.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_SplitWord_BudgetWord(benchmark::State& state) { splitWordOf(state, budgetWord(), 0); }
void BM_SplitWord_SlashSlashX(benchmark::State& state) {
  splitWordOf(state, repeated("//x", kMiB), 0);
}
void BM_SplitWord_NearBudgetWord(benchmark::State& state) {
  splitWordOf(state, nearBudgetWord(), 2 * (kestrum::kSplitWordBudget - 7) + 1);
}
void BM_SplitWord_SlashesWithoutSeparator(benchmark::State& state) {
  splitWordOf(state, repeated("a/", kMiB), 1);
}
void BM_SplitWord_LineBreaks(benchmark::State& state) {
  splitWordOf(state, repeated("\r\n", kMiB), kMiB / 2);
}
BENCHMARK(BM_SplitWord_BudgetWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitWord_SlashSlashX)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitWord_NearBudgetWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitWord_SlashesWithoutSeparator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitWord_LineBreaks)->Unit(benchmark::kMicrosecond);

// The quadratic walk on the largest word of its kind that keeps its tokens,
// beside the splitter on the same word.
void BM_ReferenceWalk_Abc181(benchmark::State& state) {
  const std::string word = repeated("abc//", 5 * 181);
  for (auto _ : state) benchmark::DoNotOptimize(kestrum::reference::splitWord(word).size());
}
void BM_SplitWord_Abc181(benchmark::State& state) {
  splitWordOf(state, repeated("abc//", 5 * 181), 362);
}
BENCHMARK(BM_ReferenceWalk_Abc181)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitWord_Abc181)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
