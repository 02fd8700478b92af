#include "driver/build_script.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "driver/quote_parity.h"
#include "support/case_name.h"
#include "support/failure.h"
#include "support/memory_files.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

struct LineCase {
  const char* what;
  StringList sources;
  std::size_t given;
  StringList others;
  StringList switches;
  std::string line;
};

class BatchLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(BatchLine, IsTheCompilerCallInSafeForm) {
  const LineCase& c = GetParam();
  const BuildScript script = composeBuildScript(c.sources, c.given, c.others, c.switches);
  EXPECT_EQ(script.batchLine, c.line);
  EXPECT_FALSE(script.usesResponseFile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchLine,
    ::testing::Values(
        LineCase{"example",
                 {"main.d", ".\\util\\strings.d"},
                 1,
                 {"gui.lib"},
                 {"-O", "-I"},
                 "dmd main.d .\\util\\strings.d gui.lib -O -I"},
        LineCase{"sources only", {"a.d", "b.d"}, 2, {}, {}, "dmd a.d b.d"},
        LineCase{"nothing", {}, 0, {}, {}, "dmd"},
        LineCase{"other files twice", {"a.d"}, 1, {"x.lib", "x.lib"}, {}, "dmd a.d x.lib x.lib"},
        LineCase{"blank in a name", {"my file.d"}, 1, {}, {}, "dmd \"my file.d\""},
        LineCase{"tab in a name", {"a\tb.d"}, 1, {}, {}, "dmd \"a\tb.d\""},
        LineCase{"cmd operators",
                 {"a.d"},
                 1,
                 {"R&D.lib", "a|b", "a<b", "a>b", "a^b"},
                 {},
                 "dmd a.d \"R&D.lib\" \"a|b\" \"a<b\" \"a>b\" \"a^b\""},
        LineCase{"backslashes before the closing quote",
                 {"a.d"},
                 1,
                 {},
                 {"-IC:\\Program Files\\D\\"},
                 "dmd a.d \"-IC:\\Program Files\\D\\\\\""},
        LineCase{"own quotes kept",
                 {"a.d"},
                 1,
                 {"\"my lib.lib\""},
                 {"-I\"x y\""},
                 "dmd a.d \"my lib.lib\" -I\"x y\""},
        LineCase{"operators outside the own quotes escaped",
                 {"a.d"},
                 1,
                 {"\"R&D\".lib&x", "a^b\"c^d\"|e"},
                 {"-I\"a<b\">c"},
                 "dmd a.d \"R&D\".lib^&x a^^b\"c^d\"^|e -I\"a<b\"^>c"},
        LineCase{"percent typed by the user quoted for cmd",
                 {"a%b%.d"},
                 1,
                 {"%LIB%\\x.lib"},
                 {"-I%VAR%\\", "-I\"%Q%\""},
                 "dmd \"a%b%.d\" \"%LIB%\\x.lib\" \"-I%VAR%\\\\\" -I\"%Q%\""},
        LineCase{"blanks around an entry alone make no quotes",
                 {" a.d"},
                 1,
                 {"x.lib\t"},
                 {"-Isrc ", "-O"},
                 "dmd  a.d x.lib\t -Isrc  -O"},
        LineCase{"quoted entries lose the blanks around them",
                 {" my file.d "},
                 1,
                 {"\tR&D.lib "},
                 {"-I%VAR% "},
                 "dmd \"my file.d\" \"R&D.lib\" \"-I%VAR%\""},
        LineCase{"percent in a found module",
                 {"main.d", ".\\p%PATH%q.d"},
                 1,
                 {},
                 {},
                 "dmd main.d .\\p%%PATH%%q.d"},
        LineCase{"found module with operator and percent",
                 {"main.d", ".\\x&echo %A%.d"},
                 1,
                 {},
                 {},
                 "dmd main.d \".\\x&echo %%A%%.d\""},
        LineCase{"found module read as a response file or a switch",
                 {"@main.d", "@scope\\m2.d", "-x\\n.d", "-my dir\\%p%.d", "a@b\\c.d"},
                 1,
                 {"-ofx\\n.d"},
                 {},
                 "dmd @main.d .\\@scope\\m2.d .\\-x\\n.d \".\\-my dir\\%%p%%.d\" "
                 "a@b\\c.d -ofx\\n.d"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      return support::caseName(info.param.what);
    });

StringList numberedSources(std::size_t count, std::size_t width) {
  StringList sources;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, width - name.size() - 2, 'm');
    sources.push_back(name + ".d");
  }
  return sources;
}

TEST(BatchLine, LongestLineThatCmdReadsWhole) {
  // "dmd", 818 names of 9 bytes each after a blank, then " -" and the pad.
  StringList sources = numberedSources(818, 9);
  const std::size_t fixed = std::string("dmd").size() + 818 * 10;
  const std::string pad(8190 - fixed - 2, 'x');
  const BuildScript fits = composeBuildScript(sources, sources.size(), {}, {"-" + pad});
  EXPECT_EQ(fits.batchLine.size(), 8190u);
  EXPECT_FALSE(fits.usesResponseFile);

  const BuildScript over = composeBuildScript(sources, sources.size(), {}, {"-" + pad + "y"});
  EXPECT_TRUE(over.usesResponseFile);
  EXPECT_EQ(over.batchLine, "dmd @kst_autobuild.rsp -" + pad + "y");
  EXPECT_EQ(over.responseFile, joinWithSeparator(sources, " "));
}

// Nothing expands the response file: a found name keeps its single "%",
// and only what would split an argument or start dmd's "#" comment is
// quoted.
TEST(BatchLine, ResponseFileHoldsTheFormsThatCompilersRead) {
  StringList sources = numberedSources(1000, 12);
  sources.push_back(".\\p%PATH%q.d");
  sources.push_back(".\\my dir\\x.d");
  sources.push_back("#x.d");
  const BuildScript script =
      composeBuildScript(sources, 1000, {"R&D.lib", " \"a b\".lib", "#\"c d\".lib"}, {});
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd @kst_autobuild.rsp");
  const std::string tail =
      " .\\p%PATH%q.d \".\\my dir\\x.d\" \"#x.d\" R&D.lib  \"a b\".lib \"\"#\"c d\".lib";
  ASSERT_GE(script.responseFile.size(), tail.size());
  EXPECT_EQ(script.responseFile.substr(script.responseFile.size() - tail.size()), tail);
}

// Typed or configured entries with a "%" stay on the line for cmd; the
// other files go into the response file.
TEST(BatchLine, EntriesForCmdToExpandStayOnTheLine) {
  const StringList sources = numberedSources(1000, 12);
  const BuildScript script =
      composeBuildScript(sources, sources.size(), {"%LIB%\\x.lib", "y.lib"}, {"-O", "-I%INC%"});
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd @kst_autobuild.rsp \"%LIB%\\x.lib\" -O \"-I%INC%\"");
  EXPECT_EQ(script.responseFile, joinWithSeparator(sources, " ") + " y.lib");
}

StringList versionSwitches(std::size_t count) {
  StringList switches;
  for (std::size_t i = 0; i < count; ++i) switches.push_back("-version=V" + std::to_string(i));
  return switches;
}

TEST(BatchLine, SwitchesFollowTheFilesWhenTheLineIsStillTooLong) {
  const StringList switches = versionSwitches(600);
  const BuildScript script = composeBuildScript({"a.d", "my b.d"}, 2, {"x.lib"}, switches);
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd @kst_autobuild.rsp");
  EXPECT_EQ(script.responseFile, "a.d \"my b.d\" x.lib " + joinWithSeparator(switches, " "));

  // Only the switches after the call would pass cmd's limit, so that cmd
  // ran "pw" as a command of its own.
  const std::string path(8168, 'p');
  const BuildScript longPath =
      composeBuildScript({"a.d", "b.d", "c.d"}, 3, {}, {"-I" + path + "pw", "-I"});
  EXPECT_EQ(longPath.batchLine, "dmd @kst_autobuild.rsp");
  EXPECT_EQ(longPath.responseFile, "a.d b.d c.d -I" + path + "pw -I");
}

TEST(BatchLine, TooLongWithAnEntryForCmdToExpandFails) {
  StringList switches = versionSwitches(600);
  for (const auto& [files, extra, named] :
       {std::tuple{StringList{"%LIB%\\x.lib"}, "-O", "%LIB%\\x.lib"},
        std::tuple{StringList{}, "-I%INC%", "-I%INC%"}}) {
    StringList withExtra = switches;
    withExtra.push_back(extra);
    try {
      composeBuildScript({"a.d"}, 1, files, withExtra);
      ADD_FAILURE() << "no failure for " << named;
    } catch (const Failure& failure) {
      EXPECT_NE(failure.message().find("too long for cmd"), std::string::npos) << failure.message();
      EXPECT_NE(failure.message().find(std::string(" ") + named + " "), std::string::npos)
          << failure.message();
    }
  }
}

// cmd reads the batch file in the console's code page, so entries with
// letters beyond ASCII go into the response file with every entry before
// them; the compiler reads it in place of the call and gets the entries in
// their order. Entries whose "%" only cmd can expand stay on the line.
class NonAsciiEntries : public ::testing::TestWithParam<LineCase> {};

TEST_P(NonAsciiEntries, GoIntoTheResponseFileWithTheEntriesBeforeThem) {
  const LineCase& c = GetParam();
  const BuildScript script = composeBuildScript(c.sources, c.given, c.others, c.switches);
  ASSERT_TRUE(script.usesResponseFile);
  const std::size_t split = c.line.find('|');
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(script.responseFile, c.line.substr(0, split));
  EXPECT_EQ(script.batchLine, c.line.substr(split + 1));
}

// In each line: the response file, "|", the batch line.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonAsciiEntries,
    ::testing::Values(LineCase{"found module",
                               {"main.d", ".\\\xC3\xBC.d", ".\\b.d"},
                               1,
                               {},
                               {"-O"},
                               "main.d .\\\xC3\xBC.d|dmd @kst_autobuild.rsp .\\b.d -O"},
                      LineCase{"first source",
                               {"\xC3\xA9.d", "a.d"},
                               2,
                               {},
                               {},
                               "\xC3\xA9.d|dmd @kst_autobuild.rsp a.d"},
                      LineCase{"switch",
                               {"a.d"},
                               1,
                               {"x.lib"},
                               {"-O", "-J\xCE\xA9", "-g"},
                               "a.d x.lib -O -J\xCE\xA9|dmd @kst_autobuild.rsp -g"},
                      LineCase{"quoted, beyond the BMP",
                               {"a.d"},
                               1,
                               {"my \xF0\xA0\x80\x80.lib"},
                               {"-O"},
                               "a.d \"my \xF0\xA0\x80\x80.lib\"|dmd @kst_autobuild.rsp -O"},
                      LineCase{"found name keeps its single %",
                               {"a.d", ".\\p%q\xC3\xBC.d"},
                               1,
                               {},
                               {},
                               "a.d .\\p%q\xC3\xBC.d|dmd @kst_autobuild.rsp"},
                      LineCase{"typed % before it stays on the line",
                               {"a.d"},
                               1,
                               {"%LIB%\\x.lib", "caf\xC3\xA9.lib"},
                               {"-O"},
                               "a.d caf\xC3\xA9.lib|dmd @kst_autobuild.rsp \"%LIB%\\x.lib\" -O"}),
    [](const auto& info) { return support::caseName(info.param.what); });

TEST(BatchLine, EntryForCmdToExpandKeepsItsLettersOnTheLine) {
  const BuildScript script = composeBuildScript({"a.d"}, 1, {}, {"-I%OS%\\\xC3\xA8"});
  EXPECT_FALSE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd a.d \"-I%OS%\\\xC3\xA8\"");
}

struct EntryCase {
  const char* what;
  std::string entry;
  std::string shown;  // empty: cmd carries the entry
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class CarriedByCmd : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CarriedByCmd, RefusesControlBytesOtherThanTab) {
  const EntryCase& c = GetParam();
  const StringList entries{"a.d", c.entry};
  if (c.shown.empty()) {
    EXPECT_NO_THROW(checkCarriedByCmd(entries));
    return;
  }
  try {
    checkCarriedByCmd(entries);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "\"" + c.shown + "\"" + std::string(kNotCarriedByCmd));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriedByCmd,
    ::testing::Values(EntryCase{"plain", "-O", ""}, EntryCase{"tab", "a\tb.lib", ""},
                      EntryCase{"blank and DEL", "my\x7F file.d", ""},
                      EntryCase{"ANSI letter", "caf\xE9.d", ""},
                      EntryCase{"line feed", "a.d\nmarker", "a.d\\nmarker"},
                      EntryCase{"carriage return", "\rmarker", "\\rmarker"},
                      EntryCase{"zero byte", std::string("-x\0y", 4), "-x\\x00y"},
                      EntryCase{"escape with a tab beside it", "\x1B[1m\t\x1F",
                                "\\x1B[1m\\t\\x1F"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
      return support::caseName(info.param.what);
    });

TEST(BatchLine, ConfiguredCompilerLeadsTheLineInSafeForm) {
  const std::string ldc = "C:\\Program Files\\LDC\\bin\\ldmd2.exe";
  const std::string quotedLdc = "\"" + ldc + "\"";
  EXPECT_EQ(composeBuildScript({"a.d"}, 1, {"x.lib"}, {"-O"}, ldc).batchLine,
            quotedLdc + " a.d x.lib -O");
  EXPECT_EQ(composeBuildScript({"a.d"}, 1, {}, {}, "ldmd2").batchLine, "ldmd2 a.d");
  EXPECT_EQ(composeBuildScript({"a.d"}, 1, {}, {}, "%LDC%\\bin\\ldmd2").batchLine,
            "\"%LDC%\\bin\\ldmd2\" a.d");

  // The compiler's length counts towards cmd's limit, and the response
  // file takes the files as before.
  StringList sources = numberedSources(818, 9);
  const std::size_t fixed = std::string("dmd").size() + 818 * 10;
  const BuildScript over = composeBuildScript(sources, sources.size(), {},
                                              {"-" + std::string(8190 - fixed - 2, 'x')}, ldc);
  ASSERT_TRUE(over.usesResponseFile);
  EXPECT_EQ(over.batchLine.rfind(quotedLdc + " @kst_autobuild.rsp -x", 0), 0u) << over.batchLine;
  EXPECT_EQ(over.responseFile, joinWithSeparator(sources, " "));
}

// The response file names a found module from the current folder as the
// batch line does.
TEST(BatchLine, ResponseFileNamesFoundModulesFromTheCurrentFolder) {
  const BuildScript script =
      composeBuildScript({"main.d", "-x\\my n.d", "@scope\\caf\xC3\xA9.d"}, 1, {}, {});
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.responseFile, "main.d \".\\-x\\my n.d\" .\\@scope\\caf\xC3\xA9.d");
}

// The call cannot go into the response file: a compiler value that leaves
// no room beside "@kst_autobuild.rsp" ends the run once the files need
// that file, and one of 8191 bytes or more ends every run.
TEST(BatchLine, CompilerTooLongForCmdFails) {
  const std::string longest(8190 - std::string(" @kst_autobuild.rsp").size(), 'c');
  const StringList sources = numberedSources(1000, 12);
  EXPECT_EQ(composeBuildScript(sources, sources.size(), {}, {}, longest).batchLine,
            longest + " @kst_autobuild.rsp");
  EXPECT_EQ(composeBuildScript({"a.d"}, 1, {}, {}, longest + "c").batchLine, longest + "c a.d");
  const auto expectTooLong = [](const StringList& files, const std::string& compiler) {
    const std::string message =
        support::failureMessage([&] { composeBuildScript(files, 1, {}, {"-O"}, compiler); });
    EXPECT_EQ(message.rfind("the compiler line is too long for cmd (", 0), 0u) << message;
    EXPECT_NE(message.find(") and the compiler " + compiler + " must stay on it, so it"),
              std::string::npos)
        << message;
  };
  for (const StringList& files : {sources, StringList{"caf\xC3\xA9.d"}}) {
    expectTooLong(files, longest + "c");
  }
  for (const std::string& compiler : {std::string(8191, 'c'), std::string(9000, 'c')}) {
    for (const StringList& files : {StringList{}, StringList{"a.d"}, sources}) {
      expectTooLong(files, compiler);
    }
  }
}

TEST(SwitchEncoding, EverySwitchIsChecked) {
  const std::string bad = "-I\xE9x";
  EXPECT_NO_THROW(checkSwitchEncoding({}));
  EXPECT_NO_THROW(checkSwitchEncoding({"-O", "-Icaf\xC3\xA9", "-clean"}));
  for (const StringList& switches : {StringList{bad, "-O"}, StringList{"-O", bad, "-g"},
                                     StringList{"-O", "-g", bad}, StringList{"-a\xC3"}}) {
    EXPECT_EQ(support::failureMessage([&] { checkSwitchEncoding(switches); }), kInvalidUtf8)
        << ::testing::PrintToString(switches);
  }
}

// The build on the in-memory platform: what it writes, runs and deletes.
class RunBuild : public support::MemoryFiles {
 protected:
  static bool nothingWritten() { return system().files().empty(); }
  static StringList runs() { return system().callsOf(support::MemoryPlatform::Call::kRun); }
};

TEST_F(RunBuild, EntryThatCmdCannotCarryFailsBeforeAnythingIsWritten) {
  for (const StringList& lists : {StringList{"a.d\n", "", ""}, StringList{"a.d", "x\r", ""},
                                  StringList{"a.d", "", std::string("-\0", 2)}}) {
    const auto only = [](const std::string& entry) {
      return entry.empty() ? StringList{} : StringList{entry};
    };
    EXPECT_THROW(runBuild(only(lists[0]), 1, only(lists[1]), only(lists[2]), true), Failure);
    EXPECT_TRUE(nothingWritten());
  }
}

// An odd number of double quotes in any list, the compiler's value
// included, ends the run before anything is written.
TEST_F(RunBuild, EntryWithUnpairedQuoteFailsBeforeAnythingIsWritten) {
  struct Lists {
    StringList sources, others, switches;
    const char* compiler;
  };
  const StringList odd{"a\"b"};
  for (const Lists& lists :
       {Lists{odd, {}, {}, "dmd"}, Lists{{"main.d"}, odd, {}, "dmd"},
        Lists{{"main.d"}, {}, odd, "dmd"}, Lists{{"main.d"}, {}, {}, "ld\"c"}}) {
    const std::string message = support::failureMessage([&] {
      runBuild(lists.sources, lists.sources.size(), lists.others, lists.switches, true,
               lists.compiler);
    });
    EXPECT_NE(message.find(kUnpairedQuote), std::string::npos) << message;
    EXPECT_TRUE(nothingWritten());
    EXPECT_EQ(runs(), StringList{});
  }
}

// Another run holds the batch file: this one fails on writing it and
// changes nothing.
TEST_F(RunBuild, BatchFileThatAnotherRunHoldsFailsTheRun) {
  const platform::HeldFile other =
      platform::holdWrittenFile("kst_autobuild.bat", "dmd other.d", platform::Hold::whileWriting);
  const StringList sources = numberedSources(1000, 12);
  try {
    runBuild(sources, sources.size(), {}, {}, true);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message().rfind("kst_autobuild.bat: ", 0), 0u) << failure.message();
  }
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd other.d");
  EXPECT_FALSE(exists("kst_autobuild.rsp"));
}

TEST_F(RunBuild, WritesTheBatchFileAndKeepsItWithoutCleaning) {
  put("a.obj", "x");
  runBuild({"a.d"}, 1, {"gui.lib"}, {"-O"}, false);
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd a.d gui.lib -O");
  EXPECT_TRUE(exists("a.obj"));
  runBuild({"b.d"}, 1, {}, {}, false);
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd b.d");
  EXPECT_EQ(runs(), (StringList{"kst_autobuild.bat", "kst_autobuild.bat"}));
}

// A linking compiler writes one object, named after the first source or
// -of, in the -od folder: that one goes, and a same-named object of
// another source stays.
TEST_F(RunBuild, CleaningDeletesTheOneObjectOfALinkingCompiler) {
  for (const auto& [switches, written] :
       {std::pair{StringList{}, "main.obj"},
        std::pair{StringList{"-ofbin\\prog.exe"}, "bin\\prog.obj"},
        std::pair{StringList{"-odobj", "-ofprog"}, "obj\\prog.obj"},
        std::pair{StringList{"-odobj"}, "obj\\main.obj"}}) {
    system().reset();
    for (const char* name :
         {"main.obj", "util.obj", "bin\\prog.obj", "obj\\prog.obj", "obj\\main.obj"}) {
      put(name, "x");
    }
    runBuild({"src\\main.d", ".\\util.d"}, 1, {}, switches, true);
    EXPECT_EQ(system().callsOf(support::MemoryPlatform::Call::kDelete),
              (StringList{written, "kst_autobuild.bat"}))
        << ::testing::PrintToString(switches);
  }
}

// With -c every source gets its object, named after its file name, in the
// current directory whatever separator or drive the source name holds; an
// interface file gets none.
TEST_F(RunBuild, CleaningDeletesTheObjectOfEverySourceCompiledOnly) {
  for (const char* name :
       {"main.obj", "a.obj", "b.obj", "c.obj", "util.obj", "extra.obj", "src/a.obj", "sub/b.obj"}) {
    put(name, "x");
  }
  runBuild({"main.d", "sub\\main.d", "src/a.d", "x\\sub/b.d", "C:c.d", ".\\util.di"}, 6,
           {"extra.obj"}, {"-c"}, true);
  for (const char* gone : {"main.obj", "a.obj", "b.obj", "c.obj"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  for (const char* kept : {"util.obj", "extra.obj", "src/a.obj", "sub/b.obj"})
    EXPECT_TRUE(exists(kept)) << kept;
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

// A binding module beside its prebuilt C object, an interface file beside
// its object: the user named those objects as inputs, under any spelling
// of the same file. An object name that names a source stays too.
TEST_F(RunBuild, CleaningKeepsObjectFilesNamedAsInputs) {
  for (const char* name : {"main.obj", "sqlite3.obj", "foo.obj", "zlib.obj", "app.obj"}) {
    put(name, "x");
  }
  runBuild({"main.d", "foo.di", "sub\\app.d", "sqlite3.d", "zlib.d"}, 3,
           {".\\SQLITE3.OBJ", "foo.obj", "sub/../zlib.obj", "app.lib"}, {"-c"}, true);
  for (const char* kept : {"sqlite3.obj", "foo.obj", "zlib.obj"}) {
    EXPECT_EQ(contents(kept), "x") << kept;
  }
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_FALSE(exists("app.obj"));
  EXPECT_EQ(system().callsOf(support::MemoryPlatform::Call::kDelete),
            (StringList{"main.obj", "app.obj", "kst_autobuild.bat"}));

  put("util.d", "import main;");
  runBuild({"main.d", "util.d"}, 1, {}, {"-c", "-ofUTIL.D"}, true);
  EXPECT_EQ(contents("util.d"), "import main;");
}

// Switches in a response file may name the objects otherwise: none goes.
TEST_F(RunBuild, CleaningDeletesNoObjectWhoseNameTheCallDoesNotTell) {
  put("main.obj", "x");
  runBuild({"main.d"}, 1, {}, {"@opts.rsp"}, true);
  EXPECT_TRUE(exists("main.obj"));
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

TEST_F(RunBuild, CallsTheConfiguredCompiler) {
  EXPECT_THROW(runBuild({"a.d"}, 1, {}, {}, false, "ldmd2\x1B"), Failure);
  EXPECT_TRUE(nothingWritten());
  runBuild({"a.d"}, 1, {}, {"-O"}, false, "ldmd2");
  EXPECT_EQ(contents("kst_autobuild.bat"), "ldmd2 a.d -O");
}

TEST_F(RunBuild, SwitchSpellingCleanInAnyCaseCleansAndIsPassedOn) {
  runBuild({"a.d"}, 1, {}, {"-Clean"}, false);
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

TEST_F(RunBuild, MalformedSwitchFailsBeforeAnythingIsWritten) {
  EXPECT_THROW(runBuild({"a.d"}, 1, {}, {"-I\xE9x"}, false), Failure);
  EXPECT_TRUE(nothingWritten());
  EXPECT_EQ(runs(), StringList{});
}

// The compilers read the response file as UTF-8: bytes that are none (a
// settings value in an 8-bit code page) fail like a malformed switch.
TEST_F(RunBuild, MalformedResponseFileEntryFailsBeforeAnythingIsWritten) {
  EXPECT_THROW(runBuild({"a.d"}, 1, {"caf\xE9.lib"}, {}, false), Failure);
  EXPECT_TRUE(nothingWritten());
}

TEST_F(RunBuild, LineTooLongForCmdFailsBeforeAnythingIsWritten) {
  StringList switches = versionSwitches(600);
  switches.push_back("-I%INC%");
  EXPECT_THROW(runBuild({"a.d"}, 1, {}, switches, false), Failure);
  EXPECT_TRUE(nothingWritten());
}

TEST_F(RunBuild, UnwritableBatchFileFails) {
  system().makeDirectory("kst_autobuild.bat");
  try {
    runBuild({"a.d"}, 1, {}, {}, false);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message().rfind("kst_autobuild.bat: ", 0), 0u) << failure.message();
  }
}

TEST_F(RunBuild, CleaningRemovesTheResponseFileToo) {
  StringList sources = numberedSources(1000, 12);
  runBuild(sources, sources.size(), {}, {}, false);
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd @kst_autobuild.rsp");
  EXPECT_EQ(contents("kst_autobuild.rsp"), joinWithSeparator(sources, " "));
  runBuild(sources, sources.size(), {}, {}, true);
  EXPECT_FALSE(exists("kst_autobuild.rsp"));
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

}  // namespace
}  // namespace kestrum
