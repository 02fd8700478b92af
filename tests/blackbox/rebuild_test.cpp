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

TEST_F(Rebuild, CleanTwiceCompilesOnce) {
  EXPECT_EQ(run({"main.d", "-clean"}).out, cmdEcho(line));
  EXPECT_FALSE(exists(kBatchFile));
  EXPECT_EQ(run({"main.d", "-clean"}).out, upToDate);
  EXPECT_EQ(compilerCalls(), Strings{line});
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
