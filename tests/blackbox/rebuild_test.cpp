// rebuild=changed under Wine, with the stand-in compiler: a run with
// nothing changed starts no interpreter, a changed module builds, and two
// runs at once each build or skip soundly.

#include <filesystem>
#include <string>
#include <vector>

#include "driver/rebuild_record.h"
#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class Rebuild : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    writeSettingsHere(std::string(kDefaultSettings) + "\r\nrebuild=changed");
    writeProgramSettings(kDefaultSettings);
    installCompiler();
    compilerMakes({"main.exe"});
    writeFile("main.d", "import util;\nvoid main() {}\n");
    writeFile("util.d", "module util;\n");
  }

  const std::string line = "dmd main.d .\\util.d -I";
  const std::string upToDate = printed({"main.exe is up to date"});
};

TEST_F(Rebuild, SecondRunWithNothingChangedStartsNoInterpreter) {
  const fs::path shell = root_ / "tools" / "shell.exe";
  copyStandInTo(shell);
  RunOptions options;
  options.cmdSetup = {"set COMSPEC=" + windowsPath(shell)};
  const RunResult first = run({"main.d"}, options);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  const Strings started{windowsPath(shell) + " /c kst_autobuild.bat"};
  EXPECT_EQ(compilerCalls(), started);
  ASSERT_TRUE(exists(kRecordFileName));

  const RunResult second = run({"main.d"}, options);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, upToDate);
  EXPECT_EQ(compilerCalls(), started);
}

TEST_F(Rebuild, ChangedModuleBuildsAndTheNextRunSkips) {
  EXPECT_EQ(run({"main.d"}).out, cmdEcho(line));
  EXPECT_EQ(run({"main.d"}).out, upToDate);
  // Same length, one byte changed.
  writeFile("util.d", "module utiL;\n");
  const RunResult changed = run({"main.d"});
  EXPECT_EQ(changed.status, 0);
  EXPECT_EQ(changed.out, cmdEcho(line));
  EXPECT_EQ(run({"main.d"}).out, upToDate);
  EXPECT_EQ(compilerCalls(), (Strings{line, line}));
}

// An excluded module is left off the line, but the compiler may still read
// its file: a change of it builds.
TEST_F(Rebuild, ExcludedModuleStaysOffTheLineAndItsChangeBuilds) {
  writeSettingsHere(std::string(kDefaultSettings) + "\r\nrebuild=changed\r\nexclude=util");
  const std::string alone = "dmd main.d -I";
  EXPECT_EQ(run({"main.d"}).out, cmdEcho(alone));
  EXPECT_EQ(run({"main.d"}).out, upToDate);
  writeFile("util.d", "module utiL;\n");
  EXPECT_EQ(run({"main.d"}).out, cmdEcho(alone));
  EXPECT_EQ(run({"main.d"}).out, upToDate);
  EXPECT_EQ(compilerCalls(), (Strings{alone, alone}));
}

TEST_F(Rebuild, CleanTwiceCompilesOnce) {
  EXPECT_EQ(run({"main.d", "-clean"}).out, cmdEcho(line));
  EXPECT_FALSE(exists(kBatchFile));
  EXPECT_EQ(run({"main.d", "-clean"}).out, upToDate);
  EXPECT_EQ(compilerCalls(), Strings{line});
}

// A library the linker reads, named by -L or by pragma(lib): a changed one
// builds, and so does one that turns up where the linker looks after a run
// that found it nowhere. Each round: the run builds, the next one skips.
struct Library {
  const char* name;
  const char* mainText;
  std::vector<std::string> arguments;
  const char* library;  // under the work directory; "sdk/" is on LIB
  bool there;           // before the first run
};

class LinkedLibrary : public Rebuild, public ::testing::WithParamInterface<Library> {};

TEST_P(LinkedLibrary, ChangedOrNewBuilds) {
  const Library& l = GetParam();
  writeFile("main.d", std::string(l.mainText) + "\nimport util;\nvoid main() {}\n");
  makeDirectory("sdk");
  if (l.there) writeFile(l.library, "library");
  RunOptions options;
  options.environment["LIB"] = windowsPath(work_ / "none") + ";" + windowsPath(work_ / "sdk");
  std::vector<std::string> arguments{"main.d"};
  arguments.insert(arguments.end(), l.arguments.begin(), l.arguments.end());
  std::string compilerLine = "dmd main.d .\\util.d";
  for (const std::string& argument : l.arguments) compilerLine += " " + argument;
  compilerLine += " -I";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RunResult built = run(arguments, options);
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(built.out, cmdEcho(compilerLine));
    const RunResult skipped = run(arguments, options);
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.out, upToDate);
    // Same length, one byte changed; or there for the first time.
    writeFile(l.library, round == 0 && !l.there ? "library" : "librarY");
  }
  EXPECT_EQ(compilerCalls(), (Strings{compilerLine, compilerLine}));
}

INSTANTIATE_TEST_SUITE_P(
    Rebuild, LinkedLibrary,
    ::testing::Values(
        Library{"LinkerItem", "", {"-Lmy.lib"}, "my.lib", true},
        Library{"LinkerItemAlongLib", "", {"-Lsqlite3"}, "sdk/sqlite3.lib", true},
        Library{"LinkerItemAbsentThenPresent", "", {"-Llate.lib"}, "sdk/late.lib", false},
        Library{"PragmaLib", "pragma(lib, \"sqlite3\");", {}, "sdk/sqlite3.lib", true},
        Library{"PragmaLibAbsentThenPresent", "pragma(lib, \"late.lib\");", {}, "late.lib", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The stand-in moves a module away while it runs, as an editor saving it
// would, and the test puts it back before the next run: the run after the
// build must not skip, as the compiler may have read the other text.
TEST_F(Rebuild, ModuleWrittenDuringTheBuildAndPutBackBuildsAgain) {
  writeSettingsHere(std::string(kDefaultSettings) + "\r\nrebuild=changed\r\ndebug=on");
  writeProgramSettings(std::string(kDefaultSettings) + "\r\ndebug=on");
  compilerRenames("util.d", "util.saved");
  const RunResult during = run({"main.d"});
  EXPECT_EQ(during.status, 0);
  EXPECT_EQ(during.err, "");
  EXPECT_NE(during.out.find(cmdEcho(line)), std::string::npos) << during.out;
  EXPECT_TRUE(during.out.ends_with(
      printed({"Rebuild: .\\util.d changed during the build: no record was written"})))
      << during.out;
  EXPECT_FALSE(exists(kRecordFileName));

  fs::remove(work_ / "dmd_move.txt");
  fs::rename(work_ / "util.saved", work_ / "util.d");
  const RunResult after = run({"main.d"});
  EXPECT_EQ(after.status, 0);
  EXPECT_NE(after.out.find(cmdEcho(line)), std::string::npos) << after.out;
  EXPECT_TRUE(exists(kRecordFileName));
  EXPECT_TRUE(run({"main.d"}).out.ends_with(upToDate));
  EXPECT_EQ(compilerCalls(), (Strings{line, line}));
}

TEST_F(Rebuild, CleanOnAnUpToDateRunDeletesWhatAnEarlierBuildLeft) {
  compilerMakes({"main.exe", "main.obj"});
  EXPECT_EQ(run({"main.d"}).out, cmdEcho(line));
  ASSERT_TRUE(exists("main.obj"));
  ASSERT_TRUE(exists(kBatchFile));
  const RunResult cleaned = run({"main.d", "-clean"});
  EXPECT_EQ(cleaned.status, 0);
  EXPECT_EQ(cleaned.err, "");
  EXPECT_EQ(cleaned.out, upToDate);
  EXPECT_EQ(compilerCalls(), Strings{line});
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_FALSE(exists(kBatchFile));
  EXPECT_TRUE(exists("main.exe"));
  EXPECT_EQ(run({"main.d"}).out, upToDate);
}

// Two runs started together, the compiler taking long enough that they
// meet, every other round after a change of a module. A run builds, skips,
// or fails on the batch file the other one holds; it skips a changed
// module only once the other run has built it, and after the last round a
// run alone skips.
TEST_F(Rebuild, RunsAtOnceEachBuildOrSkipSoundly) {
  compilerTakes(1000);
  const std::string sharingViolation = errorOutput("kst_autobuild.bat: Sharing violation.");
  bool skipped = false, met = false;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool changed = round % 2 == 0;
    if (changed) writeFile("util.d", "module util; // " + std::to_string(round) + "\n");
    const std::size_t callsBefore = compilerCalls().size();
    const auto [a, b] = runTogether({"main.d"}, {"main.d"});
    int built = 0, skips = 0;
    for (const RunResult* result : {&a, &b}) {
      if (result->status == 0 && result->out == cmdEcho(line)) {
        ++built;
      } else if (result->status == 0 && result->out == upToDate) {
        ++skips;
      } else {
        EXPECT_EQ(result->status, 1);
        EXPECT_EQ(result->err, sharingViolation);
        met = true;
      }
    }
    EXPECT_EQ(compilerCalls().size(), callsBefore + static_cast<std::size_t>(built));
    if (changed) {
      EXPECT_GE(built, 1) << "a changed module was never compiled";
    }
    skipped = skipped || skips > 0;
  }
  EXPECT_EQ(run({"main.d"}).out, upToDate);
  EXPECT_TRUE(skipped) << "no run skipped";
  EXPECT_TRUE(met) << "the runs never met";
}

}  // namespace
}  // namespace kestrum::blackbox
