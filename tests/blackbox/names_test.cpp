// Names in any language under Wine: the program in a folder with letters
// outside ASCII, sources and modules named so, and what the compiler, the
// clean step and the console get of them. The harness hands Wine UTF-8
// arguments under a UTF-8 locale, which Wine turns into the exact letters
// of the wide command line; the ANSI form (code page 1252) has no Greek or
// Chinese letters at all.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string settingsText(const std::string& switches, const std::string& debugLine) {
  return "[CONFIG]\r\nswitches=" + switches + "\r\nimportpaths=\r\n" + debugLine;
}

class Names : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    writeSettings(kDefaultSettings);
    installCompiler();
  }

  // What the compiler parsed: its command line, with each "@file" replaced
  // by the words of the response file it read.
  Strings compilerArguments() const {
    const Strings calls = compilerCalls();
    if (calls.size() != 1) {
      ADD_FAILURE() << calls.size() << " compiler calls";
      return {};
    }
    Strings arguments;
    for (const std::string& word : splitCommandLine(calls[0])) {
      if (word.empty() || word[0] != '@') {
        arguments.push_back(word);
        continue;
      }
      Strings inside = splitCommandLine("x " + compilerResponseFiles());
      arguments.insert(arguments.end(), inside.begin() + 1, inside.end());
    }
    return arguments;
  }
};

// Given sources, found modules, an other file and a switch, with letters of
// the ANSI code page (é, ü), outside it (Greek, Chinese) and outside the
// Basic Multilingual Plane (U+20000), after an all-ASCII source; compiled
// only, so that each has an object for the clean step to delete.
TEST_F(Names, EveryNameReachesTheCompilerExactlyAndCleanDeletesTheirObjects) {
  writeFile("main.d", "import \xC3\xBC;\nvoid main() {}\n");
  writeFile("\xC3\xA9.d", "import \xE4\xB8\xAD\xE6\x96\x87;\nimport \xF0\xA0\x80\x80;\n");
  writeFile("\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.d", "");
  writeFile("\xC3\xBC.d", "");
  writeFile("\xE4\xB8\xAD\xE6\x96\x87.d", "");
  writeFile("\xF0\xA0\x80\x80.d", "");
  const Strings objects = {"main.obj",
                           "\xC3\xA9.obj",
                           "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.obj",
                           "\xC3\xBC.obj",
                           "\xE4\xB8\xAD\xE6\x96\x87.obj",
                           "\xF0\xA0\x80\x80.obj"};
  compilerMakes(objects);

  const RunResult result =
      run({"main.d", "\xC3\xA9.d", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.d", "caf\xC3\xA9.lib",
           "-J\xC3\xBC", "-c", "-clean"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerArguments(),
            (Strings{"dmd", "main.d", "\xC3\xA9.d", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.d",
                     ".\\\xC3\xBC.d", ".\\\xE4\xB8\xAD\xE6\x96\x87.d", ".\\\xF0\xA0\x80\x80.d",
                     "caf\xC3\xA9.lib", "-J\xC3\xBC", "-c", "-I"}));
  for (const std::string& object : objects) EXPECT_FALSE(exists(object)) << object;
  EXPECT_FALSE(exists(kBatchFile));
  EXPECT_FALSE(exists(kResponseFile));
}

// An entry whose "%" only cmd can expand stays on the batch line, and so
// does the compiler; cmd reads that line in the console's code page (437
// here). Written in that code page, letters it has (é, è) reach the
// compiler as they are.
TEST_F(Names, EntryForCmdToExpandKeepsItsLettersOnTheBatchLine) {
  const std::string compiler = windowsPath(root_ / "Jos\xC3\xA9" / "dmd");
  copyStandInTo(root_ / "Jos\xC3\xA9" / "dmd.exe");
  writeSettings(
      "[CONFIG]\r\nswitches=\r\nimportpaths=%OS%\\Biblioth\xC3\xA8que\r\ndebug=off\r\n"
      "compiler=" +
      compiler);
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerArguments(), (Strings{compiler, "a.d", "-IWindows_NT\\Biblioth\xC3\xA8que"}));
  EXPECT_FALSE(exists(kResponseFile));
}

// A letter that the console's code page lacks would reach cmd as a
// look-alike: the Ł of Łukasz as an L, which names another program. An
// entry on the batch line holding one ends the run before anything is
// written, and the look-alike's program stays unrun.
TEST_F(Names, EntryOnTheBatchLineWithALetterTheConsoleLacksEndsTheRun) {
  const fs::path lookAlike = root_ / "Lukasz";
  fs::create_directory(lookAlike);
  writeBytes(lookAlike / "ldmd2.bat",
             "@echo ran>\"" + windowsPath(lookAlike / "ran.txt") + "\"\r\n");
  fs::create_directory(root_ / "\xC5\x81ukasz");
  const std::string compiler = windowsPath(root_ / "\xC5\x81ukasz" / "ldmd2");
  const std::string importPath = "-I%CD%\\\xC5\x81\xC3\xB3\x64\xC5\xBA";  // Łódź, not Lodz
  struct Case {
    std::string compilerLine;
    Strings arguments;
    std::string entry;
  };
  const Case cases[] = {
      {"compiler=" + compiler, {"a.d"}, compiler},
      {"", {"a.d", importPath, "\xC3\xA9.d"}, importPath},
  };
  for (const Case& c : cases) {
    writeSettings("[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off\r\n" + c.compilerLine);
    expectEndedBeforeTheBuild(run(c.arguments),
                              "\"" + c.entry + "\"" + std::string(kNotInConsoleCodePage));
    EXPECT_FALSE(exists(kResponseFile)) << c.entry;
  }
  EXPECT_FALSE(fs::exists(lookAlike / "ran.txt"));
}

// The program in a folder whose name holds letters outside ASCII: the
// settings file beside it is found and written, and its path is printed as
// UTF-8 into a pipe.
class ProgramFolder : public Names, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Names::SetUp();
    const fs::path dir = root_ / GetParam();
    fs::create_directory(dir);
    fs::rename(exe_, dir / "kestrum.exe");
    exe_ = dir / "kestrum.exe";
  }

  fs::path programSettings() const { return exe_.parent_path() / "kestrum.ini"; }
};

TEST_P(ProgramFolder, SettingsBesideTheProgramLoadAndTheBannerShowsItsPath) {
  writeSettingsHere(settingsText("", "debug=on"));
  writeBytes(programSettings(), settingsText("-O", "debug=on"));
  const RunResult result = run({"\xC3\xA9.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "Load Ini File: " + windowsPath(programSettings()) +
                            "\r\n"
                            "------------------- BUILD ----------------------\r\n"
                            "Args: \r\n"
                            "\t" +
                            windowsPath(exe_) +
                            "\r\n"
                            "\t\xC3\xA9.d\r\n"
                            "Config: \r\n"
                            "\t-I\r\n"
                            "\t-O\r\n"
                            "\t-I\r\n"
                            "Compiler: \r\n"
                            "\tdmd\r\n"
                            "Import-Paths: \r\n"
                            "\t.\r\n"
                            "Special-Imports: \r\n"
                            "------------------------------------------------\r\n" +
                            cmdEcho("dmd @kst_autobuild.rsp -I -O"));
  EXPECT_EQ(compilerArguments(), (Strings{"dmd", "\xC3\xA9.d", "-I", "-O"}));
}

TEST_P(ProgramFolder, MissingSettingsBesideTheProgramAreWrittenThere) {
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kFailedLoading + cmdEcho("dmd a.d -I"));
  EXPECT_EQ(readBytes(programSettings()), kDefaultSettings);
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramFolder,
                         ::testing::Values("Jos\xC3\xA9",
                                           "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
                                           "\xE4\xB8\xAD\xE6\x96\x87"),
                         [](const auto& info) {
                           return std::string(info.index == 0   ? "CodePageLetter"
                                              : info.index == 1 ? "Greek"
                                                                : "Chinese");
                         });

// On a console the letters show as they are, on standard output and on
// standard error alike; written as UTF-8 bytes, the console's code page
// (437) would show 'é' as '├⌐'.
TEST_F(Names, ConsoleShowsTheLetters) {
  writeSettings(settingsText("", "debug=on"));
  const RunResult result = runOnConsole({"\xC3\xA9.d", "\xE4\xB8\xAD\xE6\x96\x87.d"});
  EXPECT_EQ(result.status, 0);
  for (const char* shown : {"Args:", " \xC3\xA9.d", " \xE4\xB8\xAD\xE6\x96\x87.d"}) {
    EXPECT_NE(result.out.find(shown), std::string::npos) << shown << " in " << result.out;
  }
}

// The object file cannot be deleted (a directory of that name), so the
// clean step fails with the name in its message.
TEST_F(Names, ConsoleShowsTheLettersOfAnError) {
  makeDirectory("\xCE\xA9.obj");
  const RunResult result = runOnConsole({"\xCE\xA9.d", "-clean"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find(errorOutput("\xCE\xA9.obj: ")), std::string::npos) << result.out;
}

// The command interpreter in a folder named with letters that the ANSI code
// page lacks. Read through the ANSI calls, its path came with "?" or
// look-alikes in their place and named no file.
class InterpreterFolder : public Names {
 protected:
  void SetUp() override {
    Names::SetUp();
    writeFile("a.d", "void main() {}\n");
    compilerExitsWith(3);
  }
  const std::string greek_ = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";
};

// A copy of the system's cmd runs the batch file, and the compiler's status
// comes through it.
TEST_F(InterpreterFolder, CmdThereRunsTheBuild) {
  const fs::path cmd = root_ / greek_ / "cmd.exe";
  fs::create_directories(cmd.parent_path());
  ASSERT_EQ(runCmd({"copy", "C:\\windows\\system32\\cmd.exe", windowsPath(cmd)}).status, 0);
  ASSERT_TRUE(fs::exists(cmd));
  const RunResult result = runWithComspec(windowsPath(cmd));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerCalls(), Strings{"dmd a.d -I"});
}

// The stand-in as the interpreter records the exact path it was started
// by, from COMSPEC or, with COMSPEC unset, from the search path.
TEST_F(InterpreterFolder, IsStartedByItsExactPath) {
  const fs::path shell = root_ / greek_ / "shell.exe";
  copyStandInTo(shell);
  const RunResult result = runWithComspec(windowsPath(shell));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerCalls(), Strings{windowsPath(shell) + " /c kst_autobuild.bat"});
}

TEST_F(InterpreterFolder, IsFoundAlongTheSearchPathByItsExactPath) {
  const fs::path cmd = root_ / "\xE4\xB8\xAD\xE6\x96\x87" / "cmd.exe";
  copyStandInTo(cmd);
  makeDirectory("../" + greek_);
  const RunResult result = runWithVariables(
      {{"COMSPEC", ""},
       {"PATH", windowsPath(root_ / greek_) + ";" + windowsPath(cmd.parent_path())}},
      {"a.d"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerCalls(), Strings{windowsPath(cmd) + " /d /v:off /c kst_autobuild.bat"});
}

TEST_F(InterpreterFolder, MissingThereIsNamedExactly) {
  const fs::path cmd = root_ / greek_ / "cmd.exe";
  makeDirectory("../" + greek_);
  const RunResult result = runWithComspec(windowsPath(cmd));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, errorOutput(windowsPath(cmd) + ": File not found."));
  EXPECT_EQ(compilerCalls(), Strings{});
  EXPECT_TRUE(exists(kBatchFile));
}

}  // namespace
}  // namespace kestrum::blackbox
