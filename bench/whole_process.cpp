// The whole run a user waits for, against the read floor: kestrum is
// started as a process on generated projects, with the command interpreter
// replaced by a program that does nothing, and timed beside read_floor
// reading exactly the files that kestrum reached. Prints kestrum ÷ floor for
// each workload, with peak memory, from runs taken alternately in one go.
//
//   whole_process --kestrum K --floor F --nothing N --data DIR [--brief]
//                 [--wine WINE64 --kestrum-exe K.exe --floor-exe F.exe]
//                 [--baseline K0] [--only NAME]...
// --baseline times an earlier kestrum beside this one on the worst cases,
// the chains and trees and the library tree.
// --examples adds the no-change runs with rebuild=changed on the example
// projects and a generated 4000-module project, against kestrum's
// discovery alone; --rdmd times `rdmd --build-only` beside them natively.
//
// Under Wine the interpreter comes from the prefix's registry, not from
// the environment; bench/whole_process.sh sets it in a prefix of its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process_environment.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultSettings = "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off";
const fs::path kLdcLibrary = "/usr/lib/ldc/x86_64-linux-gnu/include/d";

struct Options {
  fs::path kestrum, floor, nothing, data;
  fs::path wine, kestrumExe, floorExe;
  fs::path baseline;
  // The example projects, and rdmd built from dlang/tools, for the
  // no-change runs with rebuild=changed.
  fs::path examples, rdmd;
  bool brief = false;
  std::vector<std::string> only;
};

// ---------------------------------------------------------------- workloads

void writeFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string withLineEnds(std::string_view text, bool crlf) {
  if (!crlf) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A function of ordinary D code, with one comment in front of it.
std::string functionText(const std::string& self, int n) {
  const std::string name = self + "_" + std::to_string(n);
  return "// Sums the weights of the records that pass the filter.\n"
         "double total" +
         name +
         "(const Record[] records, bool delegate(const Record) keep)\n"
         "{\n"
         "    double sum = 0;\n"
         "    foreach (record; records)\n"
         "    {\n"
         "        if (keep(record))\n"
         "            sum += record.weight * " +
         std::to_string(n + 2) +
         ";\n"
         "    }\n"
         "    return sum;\n"
         "}\n\n";
}

// A module of about 2 KB with CR LF line ends: a documentation comment,
// its imports (one of them of the compiler's library, which names no local
// file), a nesting comment that hides one more, and ordinary code with a
// comment in front of each function.
std::string moduleText(int number, const std::vector<int>& imports) {
  const std::string self = number == 0 ? "main" : "m" + std::to_string(number);
  std::string text = "/**\n * " + self +
                     ": part of a generated project.\n *\n"
                     " * The imports below are what the build driver follows.\n */\n";
  text += "module " + self + ";\n\nimport std.stdio;\n";
  for (const int target : imports) text += "import m" + std::to_string(target) + ";\n";
  text += "\n/+ Kept for reference: import old.api; +/\n\n";
  text += "struct Record\n{\n    int id;\n    string name;\n    double weight;\n}\n\n";
  for (int n = 0; text.size() < 1850; ++n) text += functionText(self, n);
  if (number == 0) text += "void main() { writeln(\"done\"); }\n";
  return withLineEnds(text, true);
}

struct Workload {
  std::string name;
  std::string group;  // chain, tree, dense, exclude, library, big, word, nesting, words
  fs::path dir;       // the work directory; main.d is the source
  std::size_t modules = 0;
  std::uint64_t inputBytes = 0;
  std::function<void(const fs::path&)> make;
  std::string settings = std::string(kDefaultSettings);  // the work directory's kestrum.ini
  std::size_t configuredWords = 0;                       // the switch words it holds
};

// Each module imports the next, and two already listed ones.
void makeChain(const fs::path& dir, int modules) {
  for (int i = 0; i <= modules; ++i) {
    std::vector<int> imports;
    if (i + 1 <= modules) imports.push_back(i + 1);
    if (i >= 2) imports.push_back(i - 1);
    if (i >= 3) imports.push_back(i / 2);
    writeFile(dir / (i == 0 ? "main.d" : "m" + std::to_string(i) + ".d"), moduleText(i, imports));
  }
}

// Each module imports its two children, and the first module.
void makeTree(const fs::path& dir, int modules) {
  for (int i = 0; i <= modules; ++i) {
    std::vector<int> imports;
    for (const int child : {2 * i + 1, 2 * i + 2}) {
      if (child <= modules) imports.push_back(child);
    }
    if (i >= 2) imports.push_back(1);
    writeFile(dir / (i == 0 ? "main.d" : "m" + std::to_string(i) + ".d"), moduleText(i, imports));
  }
}

// The root imports every module, and each module imports forty others,
// all listed by then: a project whose files name many modules and few new
// ones, where what is read ahead must not be looked for again and again.
void makeDense(const fs::path& dir, int modules) {
  std::vector<int> all;
  for (int i = 1; i <= modules; ++i) all.push_back(i);
  writeFile(dir / "main.d", moduleText(0, all));
  constexpr int kImports = 40;
  for (int i = 1; i <= modules; ++i) {
    std::vector<int> imports;
    for (int k = 0; k < kImports; ++k) imports.push_back((i * 7 + k * 13) % modules + 1);
    writeFile(dir / ("m" + std::to_string(i) + ".d"), moduleText(i, imports));
  }
}

// The D library that ldc installs, copied in as local modules; main.d
// imports every one of them.
void makeLibrary(const fs::path& dir, bool crlf) {
  std::string main = "module main;\n";
  for (const auto& entry : fs::recursive_directory_iterator(kLdcLibrary)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".d") continue;
    const fs::path relative = fs::relative(entry.path(), kLdcLibrary);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string local = text;
    if (crlf) {
      local.clear();
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) local += '\r';
        local += text[i];
      }
    }
    writeFile(dir / relative, local);
    std::string name = fs::path(relative).replace_extension().string();
    std::replace(name.begin(), name.end(), '/', '.');
    main += "import " + name + ";\n";
  }
  main += "void main() {}\n";
  writeFile(dir / "main.d", withLineEnds(main, crlf));
}

// One module of ordinary code, as the generated projects hold, made big.
void makeBigFile(const fs::path& dir, std::size_t size) {
  std::string text = withLineEnds("module main;\n\nimport std.stdio;\nimport a;\n\n", true);
  text.reserve(size + 1024);
  for (int n = 0; text.size() < size; ++n) text += withLineEnds(functionText("big", n), true);
  text.resize(size);
  writeFile(dir / "main.d", text);
  writeFile(dir / "a.d", "");
}

// One word, "import" then "a/" again and again: every separator search of
// the word splitter runs over the whole word until its budget is spent.
void makeWord(const fs::path& dir, std::size_t size) {
  std::string text = "import";
  while (text.size() + 2 <= size - 3) text += "a/";
  text += " a;";
  writeFile(dir / "main.d", text);
  writeFile(dir / "a.d", "");
}

// Nesting markers `depth` deep around a hidden import, then a real one.
void makeNesting(const fs::path& dir, std::size_t depth) {
  std::string text;
  text.reserve(depth * 6 + 32);
  for (std::size_t i = 0; i < depth; ++i) text += "/+ ";
  text += "import b;\r\n";
  for (std::size_t i = 0; i < depth; ++i) text += "+/ ";
  text += "import a;\r\n";
  writeFile(dir / "main.d", text);
  for (const char* name : {"a.d", "b.d"}) writeFile(dir / name, "");
}

// Settings whose switches are `count` different words, each to be passed
// to the compiler once.
std::string settingsWithWords(std::size_t count) {
  std::string switches;
  for (std::size_t i = 0; i < count; ++i) {
    switches += (i == 0 ? "-version=W" : " -version=W") + std::to_string(i);
  }
  return "[CONFIG]\r\nswitches=" + switches + "\r\nimportpaths=\r\ndebug=off";
}

// Settings that exclude `count` modules no import names, in packages of
// their own beside the generated modules' names.
std::string settingsExcluding(std::size_t count) {
  std::string exclude;
  for (std::size_t i = 0; i < count; ++i) {
    exclude += (i == 0 ? "vendor.m" : ";vendor.m") + std::to_string(i) + ".tests";
  }
  return std::string(kDefaultSettings) + "\r\nexclude=" + exclude;
}

std::uint64_t bytesBelow(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".d") total += entry.file_size();
  }
  return total;
}

// Made once and kept: the stamp says that a directory is complete.
void prepare(Workload& workload) {
  const fs::path stamp = workload.dir / ".complete";
  if (!fs::exists(stamp)) {
    fs::remove_all(workload.dir);
    fs::create_directories(workload.dir);
    workload.make(workload.dir);
    writeFile(stamp, "");
  }
  writeFile(workload.dir / "kestrum.ini", workload.settings);
  workload.inputBytes = bytesBelow(workload.dir) + workload.settings.size();
}

std::vector<Workload> workloads(const Options& options) {
  std::vector<Workload> list;
  const auto add = [&](std::string name, std::string group, std::size_t modules,
                       std::function<void(const fs::path&)> make) {
    list.push_back({name, group, options.data / name, modules, 0, std::move(make),
                    std::string(kDefaultSettings)});
  };
  const std::vector<int> sizes = options.brief ? std::vector<int>{1000, 2000}
                                               : std::vector<int>{1000, 2000, 4000, 8000, 16000};
  for (const int n : sizes) {
    add("chain" + std::to_string(n), "chain", n, [n](const fs::path& d) { makeChain(d, n); });
  }
  for (const int n : sizes) {
    add("tree" + std::to_string(n), "tree", n, [n](const fs::path& d) { makeTree(d, n); });
  }
  for (const int n : {1000, 2000, 4000}) {
    if (options.brief && n > 2000) break;
    add("dense" + std::to_string(n), "dense", n, [n](const fs::path& d) { makeDense(d, n); });
  }
  // The tree again, with as many exclude entries as modules, none of which
  // matches: what looking a module name up among them costs.
  for (const int n : options.brief ? std::vector<int>{2000} : std::vector<int>{16000}) {
    add("exclude" + std::to_string(n), "exclude", n, [n](const fs::path& d) { makeTree(d, n); });
    list.back().settings = settingsExcluding(n);
  }
  if (fs::exists(kLdcLibrary)) {
    add("library-lf", "library", 0, [](const fs::path& d) { makeLibrary(d, false); });
    add("library-crlf", "library", 0, [](const fs::path& d) { makeLibrary(d, true); });
    // The same built in eight groups: eight batch files and a link's, each
    // run by the interpreter, beside the one call's.
    add("library-jobs8", "jobs", 0, [](const fs::path& d) { makeLibrary(d, false); });
    list.back().settings = std::string(kDefaultSettings) + "\r\njobs=8";
  }
  const std::size_t mib = std::size_t{1} << 20;
  const std::size_t big = options.brief ? 10 : 100;
  add("file" + std::to_string(big) + "MiB", "big", 1,
      [=](const fs::path& d) { makeBigFile(d, big * mib); });
  for (const std::size_t n : {std::size_t{5}, std::size_t{10}}) {
    add("word" + std::to_string(n) + "MiB", "word", 1,
        [=](const fs::path& d) { makeWord(d, n * mib); });
  }
  for (const std::size_t n : {std::size_t{500000}, std::size_t{1000000}}) {
    add("nesting" + std::to_string(n / 1000) + "k", "nesting", 1,
        [=](const fs::path& d) { makeNesting(d, n); });
  }
  for (const std::size_t n : {std::size_t{12500}, std::size_t{50000}, std::size_t{100000}}) {
    add("words" + std::to_string(n), "words", 1,
        [](const fs::path& d) { writeFile(d / "main.d", "module main;\r\n"); });
    list.back().settings = settingsWithWords(n);
    list.back().configuredWords = n;
  }
  if (!options.only.empty()) {
    std::erase_if(list, [&](const Workload& w) {
      return std::find(options.only.begin(), options.only.end(), w.name) == options.only.end();
    });
  }
  return list;
}

// ---------------------------------------------------------------- running

struct Sample {
  double seconds = 0;
  int status = -1;
};

using kestrum::support::environmentWith;
using kestrum::support::pointersTo;

Sample runOnce(std::vector<std::string> argv, const fs::path& dir,
               const std::vector<std::string>& environment) {
  std::vector<std::string> env = environment;
  auto args = pointersTo(argv);
  auto envs = pointersTo(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4");
  }
  Sample sample;
  sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return sample;
}

// The peak resident size of one run, in KB. getrusage's figure would carry
// over this process's own peak (a spawned child shares its address space
// until exec), so the run is traced and its peak read from /proc when it
// stops on its way out, before its memory is released.
long peakOfRun(std::vector<std::string> argv, const fs::path& dir,
               const std::vector<std::string>& environment) {
  std::vector<std::string> env = environment;
  auto args = pointersTo(argv);
  auto envs = pointersTo(env);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(args[0], args.data(), envs.data());
    _exit(127);
  }
  long peak = 0;
  bool optionsSet = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal = 0;
    if (!optionsSet) {
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      optionsSet = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  return peak;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The files that kestrum put on the compiler's line or into its response
// file, one a line, for the floor to read.
std::size_t writeFloorList(const fs::path& dir) {
  std::string words = readText(dir / "kst_autobuild.bat");
  if (fs::exists(dir / "kst_autobuild.rsp")) words += " " + readText(dir / "kst_autobuild.rsp");
  std::istringstream in(words);
  std::string word, list;
  std::size_t count = 0;
  while (in >> word) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
      word = word.substr(1, word.size() - 2);
    }
    if (word == "dmd" || word[0] == '-' || word[0] == '@') continue;
    list += word + "\n";
    ++count;
  }
  writeFile(dir / "floor.list", list);
  return count;
}

struct Side {
  std::string label;
  std::vector<std::string> kestrumArgv, floorArgv;
  std::vector<std::string> environment;
  // Wine's server traces its processes itself, so runs under Wine are not
  // traced and their peaks are not measured.
  bool tracePeaks = true;
  // An earlier kestrum, timed beside this one on the worst cases.
  std::vector<std::string> baselineArgv;
};

// The fastest run: what the machine gives when nothing else gets in the
// way, which other programs' load spoils far less than a mean or a median.
double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

struct Result {
  double kestrum = 0, floor = 0, baseline = 0;
  // The median of the ratios of runs taken one right after the other: a
  // second view of the ratio, which a load that changes during the
  // measurement spoils less.
  double pairRatio = 0;
  long kestrumPeakKb = 0, floorPeakKb = 0;
  std::size_t files = 0;
};

bool isWorstCase(const Workload& workload) {
  return workload.group == "word" || workload.group == "nesting";
}

// The workloads that an earlier kestrum is timed on beside this one.
bool comparedWithBaseline(const Workload& workload) {
  return isWorstCase(workload) || workload.group == "library" || workload.group == "chain" ||
         workload.group == "tree" || workload.group == "dense" || workload.group == "exclude";
}

Result measure(const Workload& workload, const Side& side, int repeats) {
  fs::remove(workload.dir / "kst_autobuild.rsp");
  fs::remove(workload.dir / "kst_autobuild.bat");
  const Sample first = runOnce(side.kestrumArgv, workload.dir, side.environment);
  if (first.status != 0) throw std::runtime_error(workload.name + ": kestrum failed");
  Result result;
  result.files = writeFloorList(workload.dir);
  runOnce(side.floorArgv, workload.dir, side.environment);
  const bool withBaseline = !side.baselineArgv.empty() && comparedWithBaseline(workload);
  std::vector<double> kestrum, floor, baseline;
  for (int i = 0; i < repeats; ++i) {
    const Sample k = runOnce(side.kestrumArgv, workload.dir, side.environment);
    const Sample f = runOnce(side.floorArgv, workload.dir, side.environment);
    if (k.status != 0 || f.status != 0) throw std::runtime_error(workload.name + ": a run failed");
    kestrum.push_back(k.seconds);
    floor.push_back(f.seconds);
    if (withBaseline) {
      baseline.push_back(runOnce(side.baselineArgv, workload.dir, side.environment).seconds);
    }
  }
  if (withBaseline) result.baseline = fastest(baseline);
  if (side.tracePeaks) {
    result.kestrumPeakKb = peakOfRun(side.kestrumArgv, workload.dir, side.environment);
    result.floorPeakKb = peakOfRun(side.floorArgv, workload.dir, side.environment);
  }
  result.kestrum = fastest(kestrum);
  result.floor = fastest(floor);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < kestrum.size(); ++i) ratios.push_back(kestrum[i] / floor[i]);
  std::sort(ratios.begin(), ratios.end());
  result.pairRatio = ratios[ratios.size() / 2];
  return result;
}

int repeatsFor(const Workload& workload, bool brief, bool wine) {
  if (brief) return 3;
  if (wine) return workload.modules >= 4000 ? 5 : 7;
  return workload.group == "big" || workload.modules >= 8000 ? 9 : 15;
}

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  return text;
}

// The goal of each workload as a ratio to the floor; 0 when none is set.
double ratioGoal(const Workload& workload, bool wine) {
  if (wine) return workload.name == "chain4000" ? 2.0 : 0;
  if (workload.name == "chain16000" || workload.name == "tree16000") return 1.5;
  if (workload.group == "library") return 2.0;
  if (workload.name == "file100MiB") return 1.3;
  return 0;
}

void report(const Side& side, const std::vector<Workload>& list, bool brief) {
  const bool wine = side.label != "native";
  std::printf(
      "\n%s: the fastest of alternate runs of kestrum and the floor and their ratio; the\n"
      "median ratio of run pairs; peak memory, and what it may reach: the floor's, the input\n"
      "and 1 KB per module or configured word\n",
      side.label.c_str());
  std::printf("%-14s %7s %11s %11s %7s %6s %6s %10s %10s %10s %s\n", "workload", "files", "kestrum",
              "floor", "ratio", "goal", "pairs", "peak K", "peak F", "budget", "");
  std::map<std::string, double> times, floorTimes, ownWork, before;
  for (const Workload& workload : list) {
    if (wine && workload.group != "chain" && workload.group != "tree" &&
        workload.group != "words") {
      continue;
    }
    if (wine && workload.modules > (brief ? 1000u : 4000u)) continue;
    const Result r = measure(workload, side, repeatsFor(workload, brief, wine));
    times[workload.name] = r.kestrum;
    floorTimes[workload.name] = r.floor;
    ownWork[workload.name] = r.kestrum - r.floor;
    if (r.baseline > 0) before[workload.name] = r.baseline;
    const double ratio = r.kestrum / r.floor;
    const double goal = ratioGoal(workload, wine);
    // Beyond what the floor itself holds: the input and 1 KB per module or
    // configured word.
    const long budgetKb =
        static_cast<long>(workload.inputBytes / 1024 + r.files + workload.configuredWords);
    const long extraKb = r.kestrumPeakKb - r.floorPeakKb;
    std::string verdict;
    if (goal > 0) verdict += ratio <= goal ? "ratio ok" : "RATIO OVER GOAL";
    if (!wine && extraKb > budgetKb) verdict += verdict.empty() ? "MEMORY OVER" : ", MEMORY OVER";
    char goalText[16] = "-";
    if (goal > 0) std::snprintf(goalText, sizeof goalText, "%.1fx", goal);
    const auto kb = [wine](long value) {
      return wine ? std::string("-") : std::to_string(value) + " K";
    };
    std::printf("%-14s %7zu %11s %11s %6.2fx %6s %5.2fx %10s %10s %10s %s\n", workload.name.c_str(),
                r.files, milliseconds(r.kestrum).c_str(), milliseconds(r.floor).c_str(), ratio,
                goalText, r.pairRatio, kb(r.kestrumPeakKb).c_str(), kb(r.floorPeakKb).c_str(),
                kb(budgetKb + r.floorPeakKb).c_str(), verdict.c_str());
    std::fflush(stdout);
  }
  // Growth per doubling of the module count, from the largest pair of
  // sizes measured for each shape.
  // The floor's own growth beside it: a file system slows down too as a
  // directory fills.
  for (const std::string shape : {"chain", "tree", "dense"}) {
    std::vector<std::pair<int, std::string>> sizes;
    for (const auto& [name, time] : times) {
      if (name.rfind(shape, 0) == 0) sizes.push_back({std::stoi(name.substr(shape.size())), name});
    }
    std::sort(sizes.begin(), sizes.end());
    for (std::size_t i = 1; i < sizes.size(); ++i) {
      const std::string& small = sizes[i - 1].second;
      const std::string& large = sizes[i].second;
      const double perDoubling = 1 / std::log2(double(sizes[i].first) / sizes[i - 1].first);
      const double growth = std::pow(times[large] / times[small], perDoubling);
      const double floorGrowth = std::pow(floorTimes[large] / floorTimes[small], perDoubling);
      std::printf("growth per doubling, %s %d -> %d: %.2fx (floor %.2fx) %s\n", shape.c_str(),
                  sizes[i - 1].first, sizes[i].first, growth, floorGrowth,
                  growth <= 2.1 ? "ok" : "OVER 2.1x");
    }
  }
  // Configured switch words: each is passed once, at the cost of one
  // look-up, so twice the words should take at most twice the time.
  if (times.count("words50000") != 0 && times.count("words100000") != 0) {
    const double growth = times["words100000"] / times["words50000"];
    std::printf(
        "configured words, 12500 / 50000 / 100000: %s / %s / %s; twice the words: "
        "%.2fx the time %s\n",
        milliseconds(times["words12500"]).c_str(), milliseconds(times["words50000"]).c_str(),
        milliseconds(times["words100000"]).c_str(), growth, growth <= 2.0 ? "ok" : "OVER 2x");
  }
  for (const auto& [name, time] : before) {
    if (name.rfind("word", 0) == 0 || name.rfind("nesting", 0) == 0) continue;
    std::printf("%s: %s now, %s with the baseline: %.2fx its time, the baseline %.2fx the floor\n",
                name.c_str(), milliseconds(times[name]).c_str(), milliseconds(time).c_str(),
                times[name] / time, time / floorTimes[name]);
  }
  // The worst cases: twice the size should take twice kestrum's own work
  // (its time beyond the floor's), and no more time than before.
  for (const std::string kind : {"word", "nesting"}) {
    std::vector<std::string> names;
    for (const auto& [name, time] : times) {
      if (name.rfind(kind, 0) == 0) names.push_back(name);
    }
    // The smaller case sorts second ("word10" < "word5", "nesting1000k" < "nesting500k").
    if (names.size() == 2) {
      std::printf("%s worst case, twice the size: %.2fx the time, %.2fx kestrum's own work\n",
                  kind.c_str(), times[names[0]] / times[names[1]],
                  ownWork[names[0]] / ownWork[names[1]]);
    }
    for (const std::string& name : names) {
      if (before.count(name) == 0) continue;
      std::printf("%s: %s now, %s with the baseline: %.2fx its time\n", name.c_str(),
                  milliseconds(times[name]).c_str(), milliseconds(before[name]).c_str(),
                  times[name] / before[name]);
    }
  }
}

// ---------------------------------------------------------------- no-change runs

// A project for the no-change runs: its settings, what it is built with,
// and what rdmd is given for the same build.
struct Project {
  std::string name;
  fs::path dir;
  std::string settings;  // kestrum.ini without the rebuild key
  std::string source;    // as kestrum gets it
  // Files the record stamps; the programs, the compilers that cmd finds in
  // the current directory under Wine (the native ones: nativeCompilers).
  std::vector<std::string> outputs, programs;
  std::vector<std::string> rdmdArgs;  // empty: no rdmd run
};

void copyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

std::vector<Project> rebuildProjects(const Options& options) {
  std::vector<Project> list;
  const fs::path root = options.data / "rebuild";
  const fs::path example = root / "example";
  copyTree(options.examples, example);
  fs::remove_all(example / "source-layout");
  list.push_back(
      {"example",
       example,
       readText(options.examples / "kestrum.ini"),
       "main.d",
       {"main.exe"},
       {"dmd.exe"},
       {"--build-only", "--compiler=ldmd2", "-O", "-version=KestrumExample", "-I.", "main.d"}});
  const fs::path layout = root / "source-layout";
  copyTree(options.examples / "source-layout", layout);
  list.push_back({"source-layout",
                  layout,
                  readText(options.examples / "source-layout" / "kestrum.ini"),
                  "source\\app.d",
                  {"app.exe"},
                  {"ldmd2.exe"},
                  {"--build-only", "--compiler=ldmd2", "-O", "-Isource", "source/app.d"}});
  const fs::path chain = root / "chain4000";
  if (!fs::exists(chain / ".complete")) {
    fs::remove_all(chain);
    makeChain(chain, 4000);
    writeFile(chain / ".complete", "");
  }
  list.push_back(
      {"chain4000", chain, std::string(kDefaultSettings), "main.d", {"main.exe"}, {"dmd.exe"}, {}});
  for (Project& project : list) {
    for (const std::string& file : project.outputs) writeFile(project.dir / file, "program");
    for (const std::string& file : project.programs) writeFile(project.dir / file, "compiler");
  }
  return list;
}

// The native build finds the compiler that the record stamps as the shell
// does, along PATH, by its name as called: stand-ins for the compilers the
// projects call, in a folder put first on the search path. Gives that path.
std::string nativeCompilers(const fs::path& data) {
  const fs::path folder = fs::absolute(data / "compilers");
  fs::create_directories(folder);
  for (const char* name : {"dmd", "ldmd2"}) {
    writeFile(folder / name, "#!/bin/sh\n");
    fs::permissions(folder / name, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  }
  const char* path = std::getenv("PATH");
  return folder.string() + (path != nullptr && *path != '\0' ? ":" + std::string(path) : "");
}

void useSettings(const Project& project, bool changedOnly) {
  writeFile(project.dir / "kestrum.ini",
            project.settings + (changedOnly ? "\r\nrebuild=changed" : ""));
}

void reportRebuild(const Side& side, const std::vector<Project>& projects, const Options& options,
                   bool wine) {
  std::printf(
      "\n%s, rebuild=changed: the fastest no-change run against the fastest run of discovery\n"
      "alone (rebuild=always, the interpreter doing nothing), alternately%s\n",
      side.label.c_str(), options.rdmd.empty() || wine ? "" : "; rdmd --build-only beside it");
  std::printf("%-14s %12s %12s %7s %6s %12s %s\n", "project", "no change", "discovery", "ratio",
              "goal", "rdmd", "");
  const int repeats = options.brief ? 5 : 15;
  for (const Project& project : projects) {
    std::vector<std::string> argv(side.kestrumArgv.begin(), side.kestrumArgv.end() - 1);
    argv.push_back(project.source);
    useSettings(project, true);
    fs::remove(project.dir / "kst_autobuild.dep");
    if (runOnce(argv, project.dir, side.environment).status != 0 ||
        !fs::exists(project.dir / "kst_autobuild.dep")) {
      throw std::runtime_error(project.name + ": the first run wrote no record");
    }
    const bool withRdmd = !wine && !options.rdmd.empty() && !project.rdmdArgs.empty();
    // An empty path has no absolute form: without rdmd there is no call.
    std::vector<std::string> rdmdArgv;
    if (withRdmd) {
      rdmdArgv.push_back(fs::absolute(options.rdmd).string());
      rdmdArgv.insert(rdmdArgv.end(), project.rdmdArgs.begin(), project.rdmdArgs.end());
    }
    if (withRdmd && runOnce(rdmdArgv, project.dir, side.environment).status != 0) {
      throw std::runtime_error(project.name + ": rdmd failed");
    }
    std::vector<double> unchanged, discovery, rdmd;
    for (int i = 0; i < repeats; ++i) {
      useSettings(project, false);
      const Sample d = runOnce(argv, project.dir, side.environment);
      useSettings(project, true);
      fs::remove(project.dir / "kst_autobuild.bat");
      const Sample u = runOnce(argv, project.dir, side.environment);
      // A run that skips writes no batch file.
      if (d.status != 0 || u.status != 0 || fs::exists(project.dir / "kst_autobuild.bat")) {
        throw std::runtime_error(project.name + ": the no-change run built");
      }
      discovery.push_back(d.seconds);
      unchanged.push_back(u.seconds);
      if (withRdmd) rdmd.push_back(runOnce(rdmdArgv, project.dir, side.environment).seconds);
    }
    const double ratio = fastest(unchanged) / fastest(discovery);
    std::string verdict = ratio <= 1.3 ? "ratio ok" : "RATIO OVER GOAL";
    if (withRdmd) {
      verdict +=
          fastest(unchanged) <= fastest(rdmd) ? ", no slower than rdmd" : ", SLOWER THAN RDMD";
    }
    std::printf("%-14s %12s %12s %6.2fx %6s %12s %s\n", project.name.c_str(),
                milliseconds(fastest(unchanged)).c_str(), milliseconds(fastest(discovery)).c_str(),
                ratio, "1.3x", withRdmd ? milliseconds(fastest(rdmd)).c_str() : "-",
                verdict.c_str());
    std::fflush(stdout);
  }
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--kestrum") {
      options.kestrum = value();
    } else if (arg == "--floor") {
      options.floor = value();
    } else if (arg == "--nothing") {
      options.nothing = value();
    } else if (arg == "--data") {
      options.data = value();
    } else if (arg == "--wine") {
      options.wine = value();
    } else if (arg == "--kestrum-exe") {
      options.kestrumExe = value();
    } else if (arg == "--floor-exe") {
      options.floorExe = value();
    } else if (arg == "--baseline") {
      options.baseline = value();
    } else if (arg == "--examples") {
      options.examples = value();
    } else if (arg == "--rdmd") {
      options.rdmd = value();
    } else if (arg == "--only") {
      options.only.push_back(value());
    } else if (arg == "--brief") {
      options.brief = true;
    } else {
      throw std::runtime_error("unknown option " + arg);
    }
  }
  if (options.kestrum.empty() || options.floor.empty() || options.nothing.empty() ||
      options.data.empty()) {
    throw std::runtime_error(
        "usage: whole_process --kestrum K --floor F --nothing N --data DIR [--brief] "
        "[--wine WINE64 --kestrum-exe K.exe --floor-exe F.exe] [--baseline K0] [--only NAME]... "
        "[--examples DIR [--rdmd RDMD]]");
  }
  return options;
}

// The program in a directory of its own, with its settings file beside it,
// so that no run writes a settings file.
fs::path installed(const fs::path& program, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path copy = dir / program.filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  writeFile(dir / "kestrum.ini", kDefaultSettings);
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    std::vector<Workload> list = workloads(options);
    for (Workload& workload : list) prepare(workload);

    const fs::path kestrum = installed(fs::absolute(options.kestrum), options.data / "prog");
    Side native{"native",
                {kestrum.string(), "main.d"},
                {fs::absolute(options.floor).string(), "floor.list"},
                environmentWith({{"COMSPEC", fs::absolute(options.nothing).string()},
                                 {"PATH", nativeCompilers(options.data)}}),
                true,
                {}};
    if (!options.baseline.empty()) {
      native.baselineArgv = {
          installed(fs::absolute(options.baseline), options.data / "prog-baseline").string(),
          "main.d"};
    }
    report(native, list, options.brief);
    std::vector<Project> projects;
    if (!options.examples.empty()) {
      projects = rebuildProjects(options);
      reportRebuild(native, projects, options, false);
    }

    if (!options.wine.empty()) {
      const fs::path exe = installed(fs::absolute(options.kestrumExe), options.data / "prog-win");
      Side wine{"Wine",
                {options.wine.string(), exe.string(), "main.d"},
                {options.wine.string(), fs::absolute(options.floorExe).string(), "floor.list"},
                environmentWith({{"WINEDEBUG", "-all"}}),
                false,
                {}};
      report(wine, list, options.brief);
      if (!projects.empty()) reportRebuild(wine, projects, options, true);
    }
  } catch (const std::exception& error) {
    std::cerr << "whole_process: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
