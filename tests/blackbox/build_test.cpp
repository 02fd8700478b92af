// The build script under Wine: the batch file's exact bytes, the compiler
// run through cmd, the clean step, the failures that end a run, the forms
// that keep every entry whole through cmd, and the interpreter lookup.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

std::string joined(const Strings& entries) {
  std::string line;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) line += ' ';
    line += entries[i];
  }
  return line;
}

// Both settings files load and add one bare "-I" each, which the compiler
// switch list keeps once; nothing is printed before the compiler runs.
class Build : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    writeSettings(kDefaultSettings);
    installCompiler();
  }

  std::string batch() const { return readFile(kBatchFile); }

  // The run finished and the compiler got exactly the batch line, which
  // cmd echoed; nothing else was printed.
  void expectBuilt(const RunResult& result, const std::string& line) const {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, cmdEcho(line));
    EXPECT_EQ(compilerCalls(), Strings{line});
  }

  void expectCompilerArguments(const Strings& argv) const {
    const Strings calls = compilerCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(splitCommandLine(calls[0]), argv);
  }
};

TEST_F(Build, BatchFileHoldsExactlyTheCommandLine) {
  writeFile("main.d", "void main() {}\n");
  writeFile("util/strings.d", "module util.strings;\n");
  const std::string line = "dmd main.d .\\util\\strings.d gui.lib -O -I";
  const RunResult result = run({"main.d", ".\\util\\strings.d", "gui.lib", "-O"});
  expectBuilt(result, line);
  EXPECT_EQ(batch(), line);
  expectCompilerArguments({"dmd", "main.d", ".\\util\\strings.d", "gui.lib", "-O", "-I"});
  // Without cleaning the batch file stays.
  EXPECT_EQ(workFiles(), (Strings{"dmd.exe", "dmd_received.txt", "kestrum.ini", "kst_autobuild.bat",
                                  "main.d", "util/", "util/strings.d"}));
}

TEST_F(Build, ModuleFilesFoundThroughImportsFollowTheNamedSources) {
  writeFile("main.d", "import util;\nvoid main() {}\n");
  writeFile("util.d", "module util;\n");
  const std::string line = "dmd main.d .\\util.d x.lib -O -I";
  expectBuilt(run({"main.d", "-O", "x.lib"}), line);
  EXPECT_EQ(batch(), line);
}

// Fresh settings: both loads fail, so no "-I" is configured. The settings
// lines also show that standard output is flushed before cmd starts: in a
// pipe they would otherwise come after cmd's echo.
TEST_F(Build, OnlySourcesGiveALineWithoutATrailingBlank) {
  fs::remove(work_ / "kestrum.ini");
  fs::remove(prog_ / "kestrum.ini");
  const RunResult result = run({"a.d", "b.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kFailedLoading + kFailedLoading + cmdEcho("dmd a.d b.d"));
  EXPECT_EQ(batch(), "dmd a.d b.d");
  EXPECT_EQ(compilerCalls(), Strings{"dmd a.d b.d"});
  EXPECT_EQ(readFile("kestrum.ini"), kDefaultSettings);
  EXPECT_EQ(readBytes(prog_ / "kestrum.ini"), kDefaultSettings);
}

TEST_F(Build, SecondRunReplacesTheBatchFile) {
  expectBuilt(run({"first.d", "second.d", "-O"}), "dmd first.d second.d -O -I");
  const RunResult second = run({"x.d"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(batch(), "dmd x.d -I");
  EXPECT_EQ(compilerCalls(), (Strings{"dmd first.d second.d -O -I", "dmd x.d -I"}));
}

struct CleanCase {
  const char* name;
  Strings args;
  const char* switches;  // configured in the current directory's settings
  std::string line;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class Cleaning : public Build, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(Cleaning, DeletesTheObjectFileAndTheBatchFile) {
  const CleanCase& c = GetParam();
  writeSettingsHere(std::string("[CONFIG]\r\nswitches=") + c.switches +
                    "\r\nimportpaths=\r\ndebug=off");
  compilerMakes({"a.obj"});
  expectBuilt(run(c.args), c.line);
  EXPECT_EQ(workFiles(), (Strings{"dmd.exe", "dmd_make.txt", "dmd_received.txt", "kestrum.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    Build, Cleaning,
    ::testing::Values(
        CleanCase{"ExactFlagIsNotPassedOn", {"a.d", "-clean"}, "", "dmd a.d -I"},
        CleanCase{"OtherLetterCaseIsPassedOnAndCleans", {"a.d", "-Clean"}, "", "dmd a.d -Clean -I"},
        CleanCase{"UpperCaseIsPassedOnAndCleans", {"a.d", "-CLEAN"}, "", "dmd a.d -CLEAN -I"},
        CleanCase{"ConfiguredFlagCleans", {"a.d"}, "-clean", "dmd a.d -I"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Build, CleanWithoutObjectFilesStillDeletesTheBatchFile) {
  expectBuilt(run({"a.d", "-clean"}), "dmd a.d -I");
  EXPECT_EQ(workFiles(), (Strings{"dmd.exe", "dmd_received.txt", "kestrum.ini"}));
}

// A compiler that gave a held build file another name and made a new file
// under the old one: the clean step deletes the held file, never what the
// name leads to by then, so the compiler's file stays. (Wine cannot delete
// the held file under its new name: there it stays, unchanged.)
struct RenamedCase {
  const char* name;
  const char* file;  // the one the compiler renames
  int sources;       // "s0000.d", ...: more than 1000 fill a response file
};

void PrintTo(const RenamedCase& c, std::ostream* os) { *os << c.name; }

class RenamedBuildFile : public Build, public ::testing::WithParamInterface<RenamedCase> {};

TEST_P(RenamedBuildFile, CleanLeavesTheFileMadeUnderItsName) {
  const RenamedCase& c = GetParam();
  Strings sources;
  for (int i = 0; i < c.sources; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%04d.d", i);
    sources.push_back(name);
  }
  Strings args = sources;
  args.push_back("-clean");
  compilerRenames(c.file, "moved.tmp");
  compilerMakes({c.file});
  const RunResult result = run(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerCalls().size(), 1u);
  ASSERT_TRUE(exists(c.file));
  EXPECT_EQ(readFile(c.file), "");
  if (exists("moved.tmp")) {
    EXPECT_EQ(readFile("moved.tmp"), c.sources == 1 ? "dmd s0000.d -I" : joined(sources));
  }
}

INSTANTIATE_TEST_SUITE_P(Build, RenamedBuildFile,
                         ::testing::Values(RenamedCase{"BatchFile", "kst_autobuild.bat", 1},
                                           RenamedCase{"ResponseFile", "kst_autobuild.rsp", 1100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Linking, the compiler writes the one object main.obj after the first
// source; sub\main.obj is nobody's object file.
TEST_F(Build, SourcesWithTheSameBaseNameShareOneObjectFile) {
  compilerMakes({"main.obj"});
  writeFile("sub/main.obj", "keep");
  expectBuilt(run({"main.d", "sub\\main.d", "-clean"}), "dmd main.d sub\\main.d -I");
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_EQ(readFile("sub/main.obj"), "keep");
  EXPECT_FALSE(exists(kBatchFile));
}

// Compiling only, the compiler writes every object file into the current
// directory, under the source's file name, wherever the source lies and
// whichever separator its name holds; files of those names elsewhere are
// nobody's objects.
TEST_F(Build, CleanDeletesObjectFilesNamedAfterTheSourcesFileNames) {
  writeFile("sub/a.d", "import pkg.mod;\n");
  writeFile("pkg/mod.d", "module pkg.mod;\n");
  writeFile("sub/a.obj", "keep");
  writeFile("pkg/mod.obj", "keep");
  compilerMakes({"a.obj", "mod.obj"});
  expectBuilt(run({"sub/a.d", "-c", "-clean"}), "dmd sub/a.d .\\pkg\\mod.d -c -I");
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_FALSE(exists("mod.obj"));
  EXPECT_EQ(readFile("sub/a.obj"), "keep");
  EXPECT_EQ(readFile("pkg/mod.obj"), "keep");
  EXPECT_FALSE(exists(kBatchFile));
}

TEST_F(Build, OtherFilesAreNeverDeleted) {
  writeFile("extra.obj", "x");
  compilerMakes({"a.obj"});
  expectBuilt(run({"a.d", "extra.obj", "-clean"}), "dmd a.d extra.obj -I");
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_EQ(readFile("extra.obj"), "x");
}

// A found binding module's object and an interface file's object, both
// named as inputs (one in another spelling): the clean step leaves them.
TEST_F(Build, ObjectFilesNamedAsInputsAreNeverDeleted) {
  writeFile("main.d", "import sqlite3;\nimport foo;\n");
  writeFile("sqlite3.d", "module sqlite3;\n");
  writeFile("foo.di", "module foo;\n");
  writeFile("sqlite3.obj", "prebuilt C object");
  writeFile("foo.obj", "prebuilt D object");
  compilerMakes({"main.obj"});
  expectBuilt(run({"main.d", "foo.di", ".\\SQLITE3.OBJ", "foo.obj", "-clean"}),
              "dmd main.d foo.di .\\sqlite3.d .\\SQLITE3.OBJ foo.obj -I");
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_EQ(readFile("sqlite3.obj"), "prebuilt C object");
  EXPECT_EQ(readFile("foo.obj"), "prebuilt D object");
  EXPECT_FALSE(exists(kBatchFile));
}

// A source under a device name has a device as its object name: compiling
// only, the clean step leaves it and deletes the real objects. Standard input stays open,
// so that opening 'con' and reading it would wait.
TEST_F(Build, CleanPassesOverObjectNamesThatNameADevice) {
  compilerMakes({"a.obj"});
  RunOptions options;
  options.stdinOpenPipe = true;
  expectBuilt(run({"con.d", "AUX.d", "nul.d", "com1.d", "a.d", "-c", "-clean"}, options),
              "dmd con.d AUX.d nul.d com1.d a.d -c -I");
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_FALSE(exists(kBatchFile));
}

// The batch file's status becomes the run's, after the clean step; cmd's
// ERRORLEVEL shows all 32 bits of it, where Wine gives Unix only 8.
class CompilerStatus : public Build, public ::testing::WithParamInterface<int> {
 protected:
  static RunOptions showingTheStatus() {
    RunOptions options;
    options.cmdAfter = {"echo status %ERRORLEVEL%"};
    return options;
  }
  static std::string statusLine(int status) { return "status " + std::to_string(status) + "\r\n"; }
};

TEST_P(CompilerStatus, IsTheRunsStatusAfterTheCleanStep) {
  compilerExitsWith(GetParam());
  compilerMakes({"a.obj"});
  const RunResult result = run({"a.d", "-clean"}, showingTheStatus());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho("dmd a.d -I") + statusLine(GetParam()));
  EXPECT_EQ(compilerCalls(), Strings{"dmd a.d -I"});
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_FALSE(exists(kBatchFile));
}

INSTANTIATE_TEST_SUITE_P(Build, CompilerStatus, ::testing::Values(0, 1, 70000, -1));

TEST_F(CompilerStatus, ReachesUnixCutTo8Bits) {
  compilerExitsWith(1);
  EXPECT_EQ(run({"a.d"}).status, 1);
  compilerExitsWith(258);
  EXPECT_EQ(run({"a.d"}).status, 2);
}

// cmd reports a command that it cannot find with 9009.
TEST_F(CompilerStatus, CompilerThatCmdCannotFindGives9009) {
  fs::remove(work_ / "dmd.exe");
  const RunResult result = run({"a.d"}, showingTheStatus());
  EXPECT_TRUE(result.out.ends_with(statusLine(9009))) << result.out;
  EXPECT_EQ(result.err.find(kErrorPrefix), std::string::npos) << result.err;
  EXPECT_EQ(batch(), "dmd a.d -I");
}

// A directory of that name can be neither created nor opened for writing.
TEST_F(Build, UnwritableBatchFileEndsTheRunBeforeTheCompiler) {
  makeDirectory("kst_autobuild.bat");
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, errorOutput("kst_autobuild.bat: Access denied."));
  EXPECT_EQ(compilerCalls(), Strings{});
}

class UndeletableObject : public Build, public ::testing::WithParamInterface<bool> {};

// a.obj cannot be deleted: the run ends there, so b.obj, which compiling
// only wrote too, and the batch file stay.
TEST_P(UndeletableObject, EndsTheRunAndStopsTheCleanStep) {
  const bool asDirectory = GetParam();
  if (asDirectory) {
    writeFile("a.obj/inside", "");
  } else {
    writeFile("a.obj", "");
    setReadOnly("a.obj");
  }
  compilerMakes({"b.obj"});
  const RunResult result = run({"a.d", "b.d", "-c", "-clean"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, cmdEcho("dmd a.d b.d -c -I"));
  EXPECT_EQ(result.err, errorOutput("a.obj: Access denied."));
  EXPECT_TRUE(exists("a.obj"));
  EXPECT_TRUE(exists("b.obj"));
  EXPECT_TRUE(exists(kBatchFile));
}

INSTANTIATE_TEST_SUITE_P(Build, UndeletableObject, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Directory" : "ReadOnlyFile");
});

// An import path saved in the ANSI code page: 0xE9 makes the switch
// ill-formed UTF-8, which the late clean detection cannot lower-case.
TEST_F(Build, NonUtf8SwitchEndsTheRunBeforeTheBatchFile) {
  writeSettings("[CONFIG]\r\nswitches=\r\nimportpaths=caf\xE9\r\ndebug=off");
  const RunResult result = run({"a.d"});
  expectEndedBeforeTheBuild(result, std::string("kestrum.ini, key importpaths: ") + kInvalidUtf8);
}

// Entries that cmd would split, run as a second command or expand are
// written in cmd's safe form, so the compiler gets each one whole.

// Only module names are followed, so a found file never holds a character
// that cmd reads: a name with "&" (unquoted, it would end the compiler's
// command and run 'echo\INJECTED.d -I') or with "%" (cmd would expand
// %PATH%) reaches no file, even when a file of that name is there.
TEST_F(Build, NamesWithCmdCharactersAreNoModuleNames) {
  writeFile("main.d", "import x&echo.INJECTED;\nimport p%PATH%q;\n");
  writeFile("x&echo/INJECTED.d", "");
  writeFile("p%PATH%q.d", "");
  const std::string line = "dmd main.d -I";
  expectBuilt(run({"main.d"}), line);
  EXPECT_EQ(batch(), line);
}

// What the user typed or configured keeps its "%": naming an environment
// variable there is deliberate. Quoted, the value stays one argument, and
// its operators stay characters: pw.bat, which an unquoted "&pw" would run,
// leaves no marker.
TEST_F(Build, PercentFromTheCommandLineAndTheSettingsIsExpandedByCmd) {
  writeSettingsHere("[CONFIG]\r\nswitches=\r\nimportpaths=%KST_IMPORTS%\r\ndebug=off");
  writeFile("pw.bat", "@echo ran>pw_ran.txt");
  RunOptions options;
  options.environment = {{"KST_IMPORTS", "imports&pw"}, {"KST_LIB", "C:\\Users\\John Smith"}};
  const RunResult result = run({"a.d", "%KST_LIB%\\gui.lib"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(batch(), "dmd a.d \"%KST_LIB%\\gui.lib\" \"-I%KST_IMPORTS%\" -I");
  EXPECT_EQ(result.out, cmdEcho("dmd a.d \"C:\\Users\\John Smith\\gui.lib\" \"-Iimports&pw\" -I"));
  expectCompilerArguments({"dmd", "a.d", "C:\\Users\\John Smith\\gui.lib", "-Iimports&pw", "-I"});
  EXPECT_FALSE(exists("pw_ran.txt"));
}

struct QuotedCase {
  const char* name;
  Strings args;
  const char* importPaths;  // configured in the current directory
  std::string line;
  Strings argv;  // as the compiler splits its command line
};

void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class SafeForm : public Build, public ::testing::WithParamInterface<QuotedCase> {};

TEST_P(SafeForm, CompilerGetsEveryEntryWhole) {
  const QuotedCase& c = GetParam();
  writeSettingsHere(std::string("[CONFIG]\r\nswitches=\r\nimportpaths=") + c.importPaths +
                    "\r\ndebug=off");
  expectBuilt(run(c.args), c.line);
  EXPECT_EQ(batch(), c.line);
  expectCompilerArguments(c.argv);
}

INSTANTIATE_TEST_SUITE_P(
    Build, SafeForm,
    ::testing::Values(QuotedCase{"BlankInASource",
                                 {"my file.d"},
                                 "",
                                 "dmd \"my file.d\" -I",
                                 {"dmd", "my file.d", "-I"}},
                      QuotedCase{"AmpersandInAnOtherFile",
                                 {"a.d", "R&D.lib"},
                                 "",
                                 "dmd a.d \"R&D.lib\" -I",
                                 {"dmd", "a.d", "R&D.lib", "-I"}},
                      QuotedCase{
                          "EveryCharacterCmdWouldTakeApart",
                          {"a|b.lib", "a<b.lib", "a>b.lib", "a^b.lib", "a\tb.lib"},
                          "",
                          "dmd \"a|b.lib\" \"a<b.lib\" \"a>b.lib\" \"a^b.lib\" "
                          "\"a\tb.lib\" -I",
                          {"dmd", "a|b.lib", "a<b.lib", "a>b.lib", "a^b.lib", "a\tb.lib", "-I"}},
                      QuotedCase{"ImportPathWithABlankAndATrailingBackslash",
                                 {"a.d"},
                                 "C:\\Program Files\\D\\src\\",
                                 "dmd a.d \"-IC:\\Program Files\\D\\src\\\\\" -I",
                                 {"dmd", "a.d", "-IC:\\Program Files\\D\\src\\", "-I"}},
                      QuotedCase{"EntryWithAQuoteCarriesItsOwnQuoting",
                                 {"a.d"},
                                 "\"C:\\Program Files\\D\"",
                                 "dmd a.d -I\"C:\\Program Files\\D\" -I",
                                 {"dmd", "a.d", "-IC:\\Program Files\\D", "-I"}},
                      // A documented case: the comment leaves "src " with its
                      // blank, which cmd and the C runtime drop.
                      QuotedCase{"BlankLeftByACommentIsDropped",
                                 {"a.d"},
                                 "src // main tree",
                                 "dmd a.d -Isrc  -I",
                                 {"dmd", "a.d", "-Isrc", "-I"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The "&" outside the entry's own quotes gets cmd's escape: the compiler
// receives it, and pw.bat is not run.
TEST_F(Build, OperatorOutsideTheOwnQuotesReachesTheCompiler) {
  writeSettingsHere("[CONFIG]\r\nswitches=-I\"my&dir\"&pw\r\nimportpaths=\r\ndebug=off");
  writeFile("pw.bat", "@echo ran>pw_ran.txt");
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(batch(), "dmd a.d -I\"my&dir\"^&pw -I");
  expectCompilerArguments({"dmd", "a.d", "-Imy&dir&pw", "-I"});
  EXPECT_FALSE(exists("pw_ran.txt"));
}

// cmd reads at most 8191 bytes of a batch line. Sources that name no file
// fill the line to an exact length; an other file and a switch show that
// the response file keeps the entries' order and form.
class LongLine : public Build {
 protected:
  static constexpr const char* kOther = "\"R&D.lib\"";  // as written
  static constexpr const char* kSwitches = "-O -I";

  struct Line {
    Strings sources;
    std::string text;
  };

  // Sources "m0000.d", "m0001.d", ... and one padding source fill the line
  // to exactly the given length.
  static Line lineOfLength(std::size_t length) {
    Line line;
    // Each source adds its own length and one blank to this.
    std::size_t size =
        std::string("dmd ").size() + std::string(kOther).size() + 1 + std::string(kSwitches).size();
    for (int i = 0; size + 100 < length; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "m%04d.d", i);
      line.sources.push_back(name);
      size += line.sources.back().size() + 1;
    }
    const std::size_t padding = length - size - 1;
    line.sources.push_back(std::string(padding - 2, 'p') + ".d");
    line.text = "dmd " + joined(line.sources) + " " + kOther + " " + kSwitches;
    return line;
  }

  RunResult runWith(const Line& line, const Strings& extra = {}) {
    Strings args = line.sources;
    args.push_back("R&D.lib");
    args.push_back("-O");
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
};

TEST_F(LongLine, JustBelowTheLimitStaysOnTheBatchLine) {
  const Line line = lineOfLength(8190);
  ASSERT_EQ(line.text.size(), 8190u);
  expectBuilt(runWith(line), line.text);
  EXPECT_EQ(batch(), line.text);
  EXPECT_FALSE(exists(kResponseFile));
}

class LongLineAtLimit : public LongLine, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongLineAtLimit, MovesTheFilesToAResponseFile) {
  const Line line = lineOfLength(GetParam());
  ASSERT_EQ(line.text.size(), GetParam());
  const std::string batchLine = "dmd @kst_autobuild.rsp -O -I";
  expectBuilt(runWith(line), batchLine);
  EXPECT_EQ(batch(), batchLine);
  EXPECT_EQ(readFile(kResponseFile), joined(line.sources) + " R&D.lib");
}

INSTANTIATE_TEST_SUITE_P(Build, LongLineAtLimit, ::testing::Values(8191u, 8192u, 20000u));

TEST_F(LongLine, CleanDeletesTheResponseFileToo) {
  const Line line = lineOfLength(9000);
  compilerMakes({"m0000.obj"});
  expectBuilt(runWith(line, {"-clean"}), "dmd @kst_autobuild.rsp -O -I");
  EXPECT_EQ(compilerResponseFiles(), joined(line.sources) + " R&D.lib");
  EXPECT_EQ(workFiles(), (Strings{"dmd.exe", "dmd_make.txt", "dmd_received.txt", "dmd_response.txt",
                                  "kestrum.ini"}));
}

// Switches that would pass cmd's limit after the call follow the files into
// the response file: the compiler gets each one whole and in order, and
// nothing of them runs as a command (pw.bat leaves no marker).
class LongSwitchList : public Build {
 protected:
  void SetUp() override {
    Build::SetUp();
    writeFile("pw.bat", "@echo ran>pw_ran.txt");
  }

  void expectAllInTheResponseFile(const RunResult& result, const Strings& arguments) {
    expectBuilt(result, "dmd @kst_autobuild.rsp");
    Strings expected = {"dmd"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(splitCommandLine("dmd " + readFile(kResponseFile)), expected);
    EXPECT_FALSE(exists("pw_ran.txt"));
  }
};

TEST_F(LongSwitchList, SixHundredConfiguredSwitches) {
  Strings switches;
  for (int i = 0; i < 600; ++i) switches.push_back("-version=Feature" + std::to_string(i));
  writeSettingsHere("[CONFIG]\r\nswitches=" + joined(switches) + "\r\nimportpaths=\r\ndebug=off");
  Strings arguments = {"a.d"};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  arguments.push_back("-I");
  expectAllInTheResponseFile(run({"a.d"}), arguments);
}

// The files alone make the line too long; after the call, the import path
// would reach just past cmd's limit, leaving "pw" for cmd to run.
TEST_F(LongSwitchList, ImportPathReachingPastTheLimit) {
  const std::string path = std::string(8168, 'p') + "pw";
  writeSettingsHere("[CONFIG]\r\nswitches=\r\nimportpaths=" + path + "\r\ndebug=off");
  expectAllInTheResponseFile(run({"a.d", "b.d", "c.d"}), {"a.d", "b.d", "c.d", "-I" + path, "-I"});
}

// A "%" that only cmd can expand keeps its entry on the line, which then
// stays too long: the run ends before anything is written.
TEST_F(LongSwitchList, EntryForCmdToExpandOnALineTooLongEndsTheRun) {
  Strings switches;
  for (int i = 0; i < 600; ++i) switches.push_back("-version=Feature" + std::to_string(i));
  writeSettingsHere("[CONFIG]\r\nswitches=" + joined(switches) +
                    "\r\nimportpaths=%KST_IMPORTS%\r\ndebug=off");
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind(errorOutput("the compiler line is too long for cmd"), 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find(" -I%KST_IMPORTS% "), std::string::npos) << result.err;
  EXPECT_FALSE(exists(kBatchFile));
  EXPECT_FALSE(exists(kResponseFile));
  EXPECT_EQ(compilerCalls(), Strings{});
}

// The interpreter is found through COMSPEC, which a test sets in the cmd
// that starts kestrum; the stand-in as interpreter records its command line.
class Interpreter : public Build {
 protected:
  // The text with each "{root}" replaced by the test root's Windows path.
  std::string underRoot(std::string text) const {
    const std::string root = windowsPath(root_);
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
      text.replace(at, 6, root);
    }
    return text;
  }
};

struct InterpreterCase {
  const char* name;
  const char* installedAt;  // the stand-in, below the test's root directory
  const char* comspec;      // below the test's root directory
  const char* started;      // the command line it was started with
};

void PrintTo(const InterpreterCase& c, std::ostream* os) { *os << c.name; }

class InterpreterStart : public Interpreter,
                         public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(InterpreterStart, GetsTheBatchFileNameAfterItsOptions) {
  const InterpreterCase& c = GetParam();
  copyStandInTo(root_ / c.installedAt);
  const RunResult result = runWithComspec(underRoot(std::string("{root}\\") + c.comspec));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(compilerCalls(), Strings{underRoot(c.started)});
}

// cmd.exe, in any case, is told /d and /v:off, so that no AutoRun command
// of the registry runs before the batch file and no "!" in it is expanded;
// other interpreters get /c alone.
INSTANTIATE_TEST_SUITE_P(
    Build, InterpreterStart,
    ::testing::Values(
        InterpreterCase{"OtherInterpreterGetsSlashC", "tools/shell.exe", "tools\\shell.exe",
                        "{root}\\tools\\shell.exe /c kst_autobuild.bat"},
        InterpreterCase{"CmdGetsSlashDAndSlashVOff", "tools/CMD.EXE", "tools\\CMD.EXE",
                        "{root}\\tools\\CMD.EXE /d /v:off /c kst_autobuild.bat"},
        InterpreterCase{"PathWithABlankIsQuoted", "my tools/shell.exe", "my tools\\shell.exe",
                        "\"{root}\\my tools\\shell.exe\" /c kst_autobuild.bat"},
        InterpreterCase{"NameWithoutExtensionIsTriedWithExe", "tools/shell.exe", "tools\\shell",
                        "{root}\\tools\\shell.exe /c kst_autobuild.bat"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenInterpreterCase {
  const char* name;
  const char* path;  // below the test's root directory
  const char* text;  // the system's, for what starting it met
};

void PrintTo(const BrokenInterpreterCase& c, std::ostream* os) { *os << c.name; }

class BrokenInterpreter : public Interpreter,
                          public ::testing::WithParamInterface<BrokenInterpreterCase> {};

// Nothing was built: the run ends with the error before the clean step, and
// the batch file stays for the user to run by hand.
TEST_P(BrokenInterpreter, EndsTheRunWithAnErrorAndKeepsTheBatchFile) {
  makeDirectory("../tools/shell.exe");
  writeBytes(root_ / "tools" / "notes.exe", "echo this is no program\r\n");
  writeFile("a.obj", "");
  const std::string comspec = windowsPath(root_ / GetParam().path);
  const RunResult result = runWithComspec(comspec, {"a.d", "-clean"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, errorOutput(comspec + ": " + GetParam().text));
  EXPECT_EQ(compilerCalls(), Strings{});
  EXPECT_TRUE(exists("a.obj"));
  EXPECT_EQ(batch(), "dmd a.d -I");
}

INSTANTIATE_TEST_SUITE_P(
    Build, BrokenInterpreter,
    ::testing::Values(BrokenInterpreterCase{"MissingFile", "nowhere/cmd.exe", "File not found."},
                      BrokenInterpreterCase{"Directory", "tools/shell.exe", "File not found."},
                      BrokenInterpreterCase{"TextFile", "tools/notes.exe",
                                            "Bad EXE format for %1."}),
    [](const auto& info) { return std::string(info.param.name); });

// Without COMSPEC, "cmd.exe" comes from the search path, never from the
// build tree: a cmd.exe planted there would record its start.
TEST_F(Interpreter, UnsetComspecFindsCmdAlongThePathOnly) {
  copyStandInTo(work_ / "cmd.exe");
  const RunResult result = runWithComspec("");
  expectBuilt(result, "dmd a.d -I");
}

// A line end would start a command of its own in the batch file, here the
// marker batch file beside it; a zero byte makes cmd stop reading. Such an
// entry ends the run before anything is written or run. (A command line
// cannot hold a zero byte, so that one comes from the settings only.)
struct ControlByteCase {
  const char* name;
  Strings args;
  std::string switches;  // configured in the current directory
  const char* shown;     // the entry as the message shows it
};

void PrintTo(const ControlByteCase& c, std::ostream* os) { *os << c.name; }

class ControlByte : public Build, public ::testing::WithParamInterface<ControlByteCase> {};

TEST_P(ControlByte, EndsTheRunBeforeTheBatchFile) {
  const ControlByteCase& c = GetParam();
  writeSettingsHere(std::string("[CONFIG]\r\nswitches=") + c.switches +
                    std::string("\r\nimportpaths=\r\ndebug=off"));
  writeFile("marker.bat", "echo ran>marker_ran.txt\r\n");
  const RunResult result = run(c.args);
  expectEndedBeforeTheBuild(result,
                            "\"" + std::string(c.shown) + "\"" + std::string(kNotCarriedByCmd));
  EXPECT_FALSE(exists("marker_ran.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Build, ControlByte,
    ::testing::Values(
        ControlByteCase{"LineFeedInAnArgument", {"a.d", "x.lib\nmarker"}, "", "x.lib\\nmarker"},
        ControlByteCase{"CarriageReturnInAnArgument", {"a.d\rmarker"}, "", "a.d\\rmarker"},
        ControlByteCase{"ZeroByteInASettingsWord", {"a.d"}, "-O -x\0&marker"s, "-x\\x00&marker"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two runs started together in one directory, each with its own line: the
// compiler takes long enough that they meet. A run either builds its own
// line or, while the other holds the batch file, fails on writing it; it
// never runs the other's line. Repeated until each has lost once.
TEST_F(Build, RunsAtOnceInOneDirectoryNeverShareABatchFile) {
  compilerTakes(1500);
  const std::string sharingViolation = errorOutput("kst_autobuild.bat: Sharing violation.");
  const std::string lines[2] = {"dmd a.d -I", "dmd b.d -I"};
  bool lost[2] = {false, false};
  std::size_t built[2] = {0, 0};
  for (int round = 0; round < 20 && !(lost[0] && lost[1]); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Strings first = {"a.d"}, second = {"b.d"};
    // Every other round cleans, so that deleting meets the other run too.
    if (round % 2 == 1) first.push_back("-clean"), second.push_back("-clean");
    const auto [a, b] = runTogether(first, second);
    const RunResult* results[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      const RunResult& result = *results[i];
      if (result.status == 0) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, cmdEcho(lines[i]));
        ++built[i];
      } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, sharingViolation);
        EXPECT_EQ(result.out, "");
        lost[i] = true;
      }
    }
    // The compiler got the line of each run that built, once, and nothing
    // else.
    const Strings calls = compilerCalls();
    EXPECT_EQ(calls.size(), built[0] + built[1]);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), lines[i])),
                built[i]);
    }
  }
  EXPECT_TRUE(lost[0] && lost[1]) << "the race never showed both orders";
}

// Started inside a job, as by a build service: the build runs and cleans
// as it does outside one, whether or not kestrum can join a job of its own
// there (Windows 8 and later nest jobs, earlier ones do not).
TEST_F(Build, RunStartedInsideAJobBuildsAsOutside) {
  compilerMakes({"a.obj"});
  expectBuilt(runInJob({"a.d", "-clean"}), "dmd a.d -I");
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_FALSE(exists(kBatchFile));
}

// A killed run takes the interpreter and the compiler with it: killed
// while it waits, the stand-in never wakes to leave its marker, so no
// compiler of the killed run goes on beside the next one.
TEST_F(Build, KilledRunLeavesNoCompilerRunning) {
  compilerTakes(2000);
  const RunResult killed = runKilledOnce("dmd_received.txt", {"a.d"});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(compilerCalls(), Strings{"dmd a.d -I"});
  EXPECT_FALSE(exists("dmd_woke.txt"));
}

}  // namespace
}  // namespace kestrum::blackbox
