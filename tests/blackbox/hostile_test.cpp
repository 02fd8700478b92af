// Hostile and careless use under Wine, one row a case: what the work
// directory holds before the run, the arguments, and what must hold after
// it: the exit status, the bytes of standard output and standard error, the
// command lines the compiler received and every file left behind, so that
// a file an injected command made shows too. A row may start several runs
// at once, as a user's scripts or a build farm do, and repeat that to meet
// a race in both orders.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

struct HostileCase {
  const char* name = "";
  Files files;  // work-relative path and bytes, in every work directory
  // The text of both settings files; none when empty (a backup among the
  // files then restores them).
  std::optional<std::string> settings = std::string(kDefaultSettings);
  Strings args;

  int status = 0;
  std::string printed;  // standard output before cmd's echo of the line
  std::string err;
  std::string line;  // the batch line the compiler receives; empty: no build
  Strings after;     // every file of a work directory after the run
  Files afterBytes;  // and the bytes of some of them
  Strings programAfter = {"kestrum.exe", "kestrum.ini"};
  std::optional<std::string> programSettingsAfter;

  // Runs started at once, each `apartMs` after the one before: all in the
  // work directory, or each in a work directory of its own beside it. Runs
  // in one directory share its batch file: a run that finds it held by
  // another fails on writing it and builds nothing, which is no fault.
  int together = 1;
  bool ownDirectories = false;
  int apartMs = 0;
  int rounds = 1;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// A row's set-up; its expectations are filled in after.
HostileCase given(const char* name, Files files, std::optional<std::string> settings,
                  Strings args) {
  HostileCase c;
  c.name = name;
  c.files = std::move(files);
  c.settings = std::move(settings);
  c.args = std::move(args);
  return c;
}

class Hostile : public KestrumRun, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // The work directory of each run, as a user leaves it before the runs.
  std::vector<fs::path> prepare(const HostileCase& c) {
    for (const auto& entry : fs::directory_iterator(prog_)) {
      if (entry.path() != exe_) fs::remove_all(entry.path());
    }
    std::vector<fs::path> dirs;
    for (int i = 0; i < c.together; ++i) {
      dirs.push_back(c.ownDirectories && i > 0 ? root_ / ("work" + std::to_string(i)) : work_);
    }
    for (const fs::path& dir : std::set<fs::path>(dirs.begin(), dirs.end())) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      copyStandInTo(dir / "dmd.exe");
      for (const auto& [path, bytes] : c.files) {
        if (path.ends_with("/")) {
          fs::create_directories(dir / path);
        } else {
          fs::create_directories((dir / path).parent_path());
          writeBytes(dir / path, bytes);
        }
      }
      if (c.settings) writeBytes(dir / "kestrum.ini", *c.settings);
    }
    if (c.settings) writeProgramSettings(*c.settings);
    return dirs;
  }

  static std::string echoIn(const fs::path& dir, const std::string& line) {
    return "\r\n" + windowsPath(dir) + ">" + line + " \r\n";
  }

  static Strings callsIn(const fs::path& dir) {
    Strings calls;
    if (!fs::exists(dir / "dmd_received.txt")) return calls;
    const std::string text = readBytes(dir / "dmd_received.txt");
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      calls.push_back(text.substr(at, end - at));
    }
    return calls;
  }
};

// With many processes started at once, Wine now and then fails on its
// own: its loader fails an assertion as a process exits, after the program
// in it has ended (status 127, its message on standard error), or cmd does
// not find the stand-in compiler that is in the directory (status 9009, cut
// to 49), or a run ends with a failing status having printed nothing at
// all, which kestrum never does. Such a round says nothing about kestrum
// and is run again, a few times at most, so that a fault of kestrum's still
// fails the test.
bool wineFailed(const std::vector<RunResult>& results) {
  return std::any_of(results.begin(), results.end(), [](const RunResult& result) {
    return result.err.find("Inconsistency detected by ld.so") != std::string::npos ||
           result.err.starts_with("Can't recognize 'dmd ") ||
           (result.status != 0 && result.out.empty() && result.err.empty());
  });
}
constexpr int kRoundsRunAgain = 3;

TEST_P(Hostile, EndsSoundly) {
  const HostileCase& c = GetParam();
  const bool shareABatchFile = c.together > 1 && !c.ownDirectories;
  const std::string batchFileHeld = errorOutput(std::string(kBatchFile) + ": Sharing violation.");
  int runAgain = kRoundsRunAgain;
  for (int round = 0; round < c.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<fs::path> dirs = prepare(c);
    const std::vector<RunResult> results =
        runStaggered(dirs, c.args, std::chrono::milliseconds(c.apartMs));
    if (wineFailed(results) && runAgain-- > 0) {
      --round;
      continue;
    }

    std::map<fs::path, std::size_t> built;
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      const RunResult& result = results[i];
      if (shareABatchFile && result.err == batchFileHeld) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.printed);
        continue;
      }
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.out, c.printed + (c.line.empty() ? "" : echoIn(dirs[i], c.line)));
      if (!c.line.empty()) ++built[dirs[i]];
    }
    for (const fs::path& dir : std::set<fs::path>(dirs.begin(), dirs.end())) {
      SCOPED_TRACE(dir.filename().string());
      EXPECT_EQ(callsIn(dir), Strings(built[dir], c.line));
      EXPECT_EQ(listFiles(dir), c.after);
      for (const auto& [path, bytes] : c.afterBytes)
        EXPECT_EQ(readBytes(dir / path), bytes) << path;
    }
    EXPECT_EQ(programFiles(), c.programAfter);
    if (c.programSettingsAfter) {
      EXPECT_EQ(readBytes(prog_ / "kestrum.ini"), *c.programSettingsAfter);
    }
  }
  RecordProperty("rounds_run_again", kRoundsRunAgain - std::max(runAgain, 0));
}

// The backup that the runs below restore both settings files from.
const std::string kBackup =
    "[CONFIG]\r\nswitches=-O -version=Restored\r\nimportpaths=imp\r\ndebug=off\r\n";
// What every run that starts while the others restore must build: the
// backup's switches, each once.
const std::string kRestoredLine = "dmd a.d -O -version=Restored -Iimp";

HostileCase restoreRace(const char* name, int together, bool ownDirectories, int apartMs,
                        int rounds) {
  HostileCase c = given(name, {{"a.d", ""}, {"inibackup", kBackup}}, std::nullopt, {"a.d"});
  c.line = kRestoredLine;
  c.after = {"a.d", "dmd.exe", "dmd_received.txt", "inibackup", "kestrum.ini", "kst_autobuild.bat"};
  c.afterBytes = {{"kestrum.ini", kBackup}, {"inibackup", kBackup}};
  c.programSettingsAfter = kBackup;
  c.together = together;
  c.ownDirectories = ownDirectories;
  c.apartMs = apartMs;
  c.rounds = rounds;
  return c;
}

// A main module that imports util.
const Files kTwoModules = {{"main.d", "import util;\n"}, {"util.d", ""}};

HostileCase respelled(const char* name, Strings args, std::string line) {
  HostileCase c = given(name, kTwoModules, std::string(kDefaultSettings), std::move(args));
  c.line = std::move(line);
  c.after = {"dmd.exe", "dmd_received.txt", "kestrum.ini", "kst_autobuild.bat", "main.d", "util.d"};
  return c;
}

HostileCase respelledAndCleaned() {
  Files files = kTwoModules;
  files.emplace_back("dmd_make.txt", "main.obj\nutil.obj\n");
  HostileCase c = given("SourceUnderTwoSpellingsIsCleanedOnce", std::move(files),
                        std::string(kDefaultSettings), {".\\MAIN.D", "main.d", "-c", "-clean"});
  // With -c the compiler writes an object per source, each deleted once.
  c.line = "dmd .\\MAIN.D .\\util.d -c -I";
  c.after = {"dmd.exe", "dmd_make.txt", "dmd_received.txt", "kestrum.ini", "main.d", "util.d"};
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, Hostile,
    ::testing::Values(
        // One file given under several spellings reaches the compiler once,
        // under the first; a given file that is also found is not listed
        // again.
        respelled("SourceUnderThreeSpellingsIsPassedOnce", {"main.d", "MAIN.D", ".\\main.d"},
                  "dmd main.d .\\util.d -I"),
        respelled("GivenSourceThatIsAlsoFoundIsPassedOnce", {"main.d", "UTIL.D"},
                  "dmd main.d UTIL.D -I"),
        respelledAndCleaned(),
        // Runs that find the settings files missing and restore them from
        // the backup at the same moment: every run builds with the backup's
        // switches, none says "Failed loading ini", and both settings files
        // end up whole, with no copy left beside them.
        restoreRace("RunsAtOnceInOneDirectoryAllLoadTheRestoredSettings", 8, false, 0, 10),
        restoreRace("StaggeredRunsInOneDirectoryAllLoadTheRestoredSettings", 8, false, 4, 10),
        restoreRace("ProjectsAtOnceAllLoadTheSettingsRestoredBesideTheProgram", 8, true, 0, 10)),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum::blackbox
