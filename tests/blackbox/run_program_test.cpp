// kestrum's own requests under Wine: -run builds and starts the program,
// --help and --version answer without building; and a compiler that cmd
// cannot find is named.

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class RunProgram : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    writeSettings(kDefaultSettings);
    installCompiler();
    writeFile("main.d", "void main() {}\n");
    // The program the build makes, there before the build as the stand-in
    // compiler makes nothing.
    fs::copy_file(SHOW_ARGS_EXE, work_ / "main.exe");
  }

  // What the program prints for these arguments.
  static std::string shown(const Strings& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += "<" + argument + ">\r\n";
    return text;
  }
  bool programRan() const { return exists("program_ran.txt"); }
};

// Each argument reaches the program whole, whatever it holds; the program
// runs in the current directory after the build's output, and kestrum
// ends with its status.
TEST_F(RunProgram, ArgumentsArriveWholeAndTheStatusIsThePrograms) {
  const Strings arguments = {"hello",  "two words", "say \"hi\"",          "a&b|c>d", "100%",
                             "%PATH%", "C:\\dir\\", "C:\\my dir\\",        "-clean",  "--help",
                             "-run",   "",          "caf\xC3\xA9 \xCE\xB1"};
  for (const int status : {0, 7}) {
    SCOPED_TRACE(status);
    writeFile("program_exit.txt", std::to_string(status));
    Strings items = {"-O", "-run", "main.d"};
    items.insert(items.end(), arguments.begin(), arguments.end());
    const RunResult result = run(items);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, cmdEcho("dmd main.d -O -I") + shown(arguments));
    EXPECT_EQ(readFile("program_ran.txt"), windowsPath(work_));
  }
  EXPECT_EQ(compilerCalls(), (Strings{"dmd main.d -O -I", "dmd main.d -O -I"}));
}

TEST_F(RunProgram, FailedBuildRunsNothingAndEndsWithItsStatus) {
  compilerExitsWith(3);
  const RunResult result = run({"-run", "main.d", "x"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, cmdEcho("dmd main.d -I"));
  EXPECT_FALSE(programRan());
}

// With rebuild=changed the second run finds the build done, builds
// nothing and starts the program all the same.
TEST_F(RunProgram, DoneBuildIsNotRedone) {
  writeSettingsHere(std::string(kDefaultSettings) + "\r\nrebuild=changed");
  const RunResult first = run({"-run", "main.d", "one"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, cmdEcho("dmd main.d -I") + shown({"one"}));
  const RunResult second = run({"-run", "main.d", "two"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, printed({"main.exe is up to date"}) + shown({"two"}));
  EXPECT_EQ(compilerCalls(), Strings{"dmd main.d -I"});
}

// A build whose program kestrum cannot name is refused before anything is
// written or run, settings files included.
TEST_F(RunProgram, OutputThatCannotBeNamedIsAnErrorBeforeAnythingIsWritten) {
  fs::remove(work_ / "kestrum.ini");
  fs::remove(prog_ / "kestrum.ini");
  const Strings before = workFiles();
  for (const Strings& items : {Strings{"-c", "-run", "main.d"}, Strings{"-o-", "-run", "main.d"},
                               Strings{"-lib", "-run", "main.d"},
                               Strings{"@more.rsp", "-run", "main.d"}, Strings{"main.d", "-run"}}) {
    SCOPED_TRACE(items.front());
    const RunResult result = run(items);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with(std::string(kErrorPrefix) + "-run ")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(workFiles(), before);
    EXPECT_EQ(programFiles(), Strings{"kestrum.exe"});
  }
}

// Killed while the program runs, kestrum takes it along: the program never
// wakes to leave its marker.
TEST_F(RunProgram, KilledRunLeavesNoProgramRunning) {
  writeFile("program_sleep.txt", "2000");
  const RunResult killed = runKilledOnce("program_ran.txt", {"-run", "main.d"});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_TRUE(programRan());
  EXPECT_FALSE(exists("program_woke.txt"));
}

class OwnRequests : public KestrumRun {};

// --help and --version answer on standard output and write nothing, not
// even the settings files a fresh setup gets; other spellings stay
// switches for the compiler.
TEST_F(OwnRequests, HelpAndVersionWriteNoFile) {
  struct Case {
    Strings items;
    std::string startOfOutput;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: kestrum [items]"},
      {{"main.d", "-O", "--help"}, "Usage: kestrum [items]"},
      {{"--version"}, "kestrum " KESTRUM_VERSION "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items.front());
    const RunResult result = run(c.items);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with(c.startOfOutput)) << result.out;
    EXPECT_EQ(workFiles(), Strings{});
    EXPECT_EQ(programFiles(), Strings{"kestrum.exe"});
  }
  const RunResult help = run({"--help"});
  for (const char* part : {"-clean", "-utf16", "-run SOURCE.d", "--version", "kestrum.ini",
                           "switches, importpaths, compiler, sourcepaths, exclude, rebuild, jobs, "
                           "debug",
                           "README.md"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
}

TEST_F(OwnRequests, OtherSpellingsStaySwitches) {
  writeSettings(kDefaultSettings);
  installCompiler();
  const RunResult result = run({"-Run", "main.d", "-HELP", "--Version", "-help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(compilerCalls(), Strings{"dmd main.d -Run -HELP --Version -help -I"});
}

class MissingCompiler : public KestrumRun {
 protected:
  // Through cmd, which shows all 32 bits of the status.
  RunResult runShowingTheStatus(const Strings& items) {
    RunOptions options;
    options.cmdAfter = {"echo status %ERRORLEVEL%"};
    return run(items, options);
  }
};

// cmd's 9009 for a compiler that is neither in the current directory nor
// along PATH gets one more line naming both; the status stays cmd's and
// standard output is as before.
TEST_F(MissingCompiler, NamedWithThePlacesLookedIn) {
  writeSettings("[CONFIG]\r\ncompiler=ldmd3\r\n");
  const RunResult result = runShowingTheStatus({"main.d"});
  EXPECT_EQ(result.out, cmdEcho("ldmd3 main.d") + "status 9009\r\n");
  const std::string line =
      "The compiler ldmd3 was not found, neither in the current directory "
      "nor along PATH (";
  const std::size_t at = result.err.find(line);
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_TRUE(result.err.ends_with(")\r\n")) << result.err;
  EXPECT_EQ(result.err.find('\n', at), result.err.size() - 1) << result.err;
}

// A compiler that is there and ends with 9009 itself gets no such line.
TEST_F(MissingCompiler, CompilerThatIsThereIsNotNamed) {
  writeSettings(kDefaultSettings);
  installCompiler();
  compilerExitsWith(9009);
  const RunResult result = runShowingTheStatus({"main.d"});
  EXPECT_EQ(result.out, cmdEcho("dmd main.d -I") + "status 9009\r\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace kestrum::blackbox
