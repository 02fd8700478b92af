// The program's entry under Wine: the argument check, the argument list
// built from the command line, classification as it shows on the batch
// line, and the top-level error handler.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class Entry : public KestrumRun {};

TEST_F(Entry, NoArgumentsPrintsNoFilesAndTouchesNothing) {
  const RunResult result = run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, printed({std::string(kNoFilesText)}));
  EXPECT_EQ(result.err, "");
  // Not even the settings files: the settings phase never ran.
  EXPECT_EQ(workFiles(), Strings{});
  EXPECT_EQ(programFiles(), Strings{"kestrum.exe"});
}

// A settings word saved in the ANSI code page: 'x.' + 0xE9 + 'z' has an
// extension that is no well-formed UTF-8, and lower-casing it fails.
constexpr std::string_view kCodePageWordSettings =
    "[CONFIG]\r\nswitches=x.\xE9z\r\nimportpaths=\r\ndebug=off";

TEST_F(Entry, NonUtf8ExtensionEndsWithTheEncodingError) {
  writeSettings(kCodePageWordSettings);
  installCompiler();
  const RunResult result = run({"a.d"});
  // The word is named by its file and key before it is classified.
  expectEndedBeforeTheBuild(result, std::string("kestrum.ini, key switches: ") + kInvalidUtf8);
}

// The error ends the process after the settings phase printed: what it
// printed must not be lost in the buffer.
TEST_F(Entry, ErrorExitStillFlushesStandardOutput) {
  writeSettingsHere(kCodePageWordSettings);
  installCompiler();
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kFailedLoading);
  EXPECT_EQ(result.err, errorOutput(std::string("kestrum.ini, key switches: ") + kInvalidUtf8));
  EXPECT_EQ(programFiles(), (Strings{"kestrum.exe", "kestrum.ini"}));
}

struct ClassificationCase {
  const char* name;
  Strings args;
  const char* switches;  // the "switches" value of the current directory's
                         // settings file
  std::string batchLine;
};

void PrintTo(const ClassificationCase& c, std::ostream* os) { *os << c.name; }

class Classification : public KestrumRun,
                       public ::testing::WithParamInterface<ClassificationCase> {};

// None of the named sources exists, so the closure adds nothing and the
// batch line shows the classification alone. Both settings files load and
// give one bare "-I" each; the compiler switch list keeps one.
TEST_P(Classification, ShowsOnTheBatchLine) {
  const ClassificationCase& c = GetParam();
  writeSettingsHere(std::string("[CONFIG]\r\nswitches=") + c.switches +
                    "\r\nimportpaths=\r\ndebug=off");
  writeProgramSettings(kDefaultSettings);
  installCompiler();
  const RunResult result = run(c.args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(c.batchLine));
  EXPECT_EQ(readFile(kBatchFile), c.batchLine);
  EXPECT_EQ(compilerCalls(), Strings{c.batchLine});
}

INSTANTIATE_TEST_SUITE_P(
    Entry, Classification,
    ::testing::Values(
        ClassificationCase{"GroupsKeepTheirOrder",
                           {"b.d", "-O", "a.d", "x.lib", "-O", "x.lib", "Main.D", "x.Di"},
                           "",
                           "dmd b.d a.d Main.D x.Di x.lib x.lib -O -I"},
        ClassificationCase{
            "SourcesAreComparedExactly", {"a.d", "a.d", ".\\a.d"}, "", "dmd a.d .\\a.d -I"},
        ClassificationCase{"DotInADirectoryIsNoExtension",
                           {"dir.d\\main", "x.lib"},
                           "",
                           "dmd dir.d\\main x.lib -I"},
        ClassificationCase{"WildcardsAreNotExpanded", {"*.d"}, "", "dmd *.d -I"},
        ClassificationCase{
            "OwnFlagsAreExactWords", {"a.d", "-UTF16", "-utf16"}, "", "dmd a.d -UTF16 -I"},
        ClassificationCase{
            "EmptyArgumentIsAnOtherFile", {"a.d", "", "x.lib"}, "", "dmd a.d  x.lib -I"},
        ClassificationCase{"ConfiguredWordsFollowTheArguments",
                           {"a.d", "-g", "y.lib"},
                           "-O x.lib c.d -g -O",
                           "dmd a.d c.d y.lib x.lib -g -O -I"}),
    [](const auto& info) { return std::string(info.param.name); });

// '-CLEAN' is passed on as a compiler switch and, spelt in any case, also
// turns cleaning on: the batch file is gone afterwards.
TEST_F(Entry, CleanInOtherLettersIsPassedOnAndCleans) {
  writeSettings(kDefaultSettings);
  installCompiler();
  const std::string line = "dmd b.d a.d Main.D x.lib x.lib -O -CLEAN -I";
  const RunResult result = run({"b.d", "-O", "a.d", "x.lib", "-O", "x.lib", "Main.D", "-CLEAN"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, cmdEcho(line));
  EXPECT_EQ(compilerCalls(), Strings{line});
  EXPECT_FALSE(exists(kBatchFile));
}

// Run in its own directory, kestrum reads the same settings file twice:
// configured sources and switches reach their lists once, other files twice.
TEST_F(Entry, SettingsFileReadTwiceInTheProgramDirectory) {
  fs::rename(exe_, work_ / "kestrum.exe");
  exe_ = work_ / "kestrum.exe";
  writeSettingsHere("[CONFIG]\r\nswitches=x.lib c.d -O\r\nimportpaths=\r\ndebug=off");
  installCompiler();
  const std::string line = "dmd a.d c.d x.lib x.lib -O -I";
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(line));
  EXPECT_EQ(readFile(kBatchFile), line);
}

struct TypedTail {
  const char* name;
  std::string tail;  // typed after the program name at the prompt
  std::string batchLine;
};

void PrintTo(const TypedTail& c, std::ostream* os) { *os << c.name; }

class CommandLineSplitting : public KestrumRun, public ::testing::WithParamInterface<TypedTail> {};

// The tail is typed at cmd, so kestrum gets exactly these bytes from
// GetCommandLineA and must split them as the C runtime would.
TEST_P(CommandLineSplitting, SplitsLikeTheCRuntime) {
  writeSettings(kDefaultSettings);
  installCompiler();
  RunOptions typed;
  typed.atPrompt = true;
  const RunResult result = run({GetParam().tail}, typed);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(kBatchFile), GetParam().batchLine);
}

INSTANTIATE_TEST_SUITE_P(
    Entry, CommandLineSplitting,
    ::testing::Values(
        TypedTail{"QuotesGroupABlank", "a.d \"my dir\\b.d\" -O", "dmd a.d \"my dir\\b.d\" -O -I"},
        TypedTail{"RunsOfBlanksAndTabsSeparateOnce", "  a.d \t\t b.d   ", "dmd a.d b.d -I"},
        TypedTail{"QuotesAreRemoved", "\"a.d\" \"x\".lib", "dmd a.d x.lib -I"},
        TypedTail{"QuotedPartsJoinTheirNeighbours", "a\"b c\"d.lib", "dmd \"ab cd.lib\" -I"},
        TypedTail{"EvenBackslashesBeforeAQuoteAreHalved", "a\\\\\"b c\".lib",
                  "dmd \"a\\b c.lib\" -I"},
        TypedTail{"OddBackslashesBeforeAQuoteGiveALiteralQuote", "x\\\"y\\\".lib",
                  "dmd x\"y\".lib -I"},
        TypedTail{"BackslashesElsewhereAreLiteral", "C:\\src\\\\a.d", "dmd C:\\src\\\\a.d -I"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartForm {
  const char* name;
  const char* directory;  // of the executable, under the test's root
  // What the user types to start it, given its full Windows path.
  std::string (*typed)(const std::string& fullPath);
  bool onSearchPath;
};

void PrintTo(const StartForm& c, std::ostream* os) { *os << c.name; }

class ProgramPath : public KestrumRun, public ::testing::WithParamInterface<StartForm> {};

// However the program is started, argument 0 is its full path and the
// settings file beside it is the one that is read: its debug=on turns on
// the banner, which shows argument 0 first.
TEST_P(ProgramPath, ArgumentZeroIsTheFullPathOfTheExecutable) {
  const StartForm& form = GetParam();
  const fs::path dir = root_ / form.directory;
  fs::create_directories(dir);
  if (dir != prog_) fs::rename(exe_, dir / "kestrum.exe");
  const std::string fullPath = windowsPath(dir / "kestrum.exe");
  writeSettingsHere(kDefaultSettings);
  writeBytes(dir / "kestrum.ini", "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=on");
  installCompiler();
  RunOptions options;
  options.program = form.typed(fullPath);
  if (form.onSearchPath) options.environment["WINEPATH"] = windowsPath(dir);

  const RunResult result = run({"a.d"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            printed(support::bannerLines({fullPath, "a.d"}, {"-I", "-I"})) + cmdEcho("dmd a.d -I"));
}

INSTANTIATE_TEST_SUITE_P(
    Entry, ProgramPath,
    ::testing::Values(
        StartForm{"ByFullPath", "prog", [](const std::string& path) { return path; }, false},
        StartForm{"ByBareNameAlongThePath", "prog",
                  [](const std::string&) { return std::string("kestrum"); }, true},
        StartForm{"ByRelativePath", "prog",
                  [](const std::string&) { return std::string("..\\prog\\kestrum.exe"); }, false},
        StartForm{"ByQuotedPathWithABlank", "my prog",
                  [](const std::string& path) { return "\"" + path + "\""; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum::blackbox
