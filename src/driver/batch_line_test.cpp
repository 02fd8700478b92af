#include "driver/batch_line.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/case_name.h"
#include "support/failure.h"
#include "support/long_lines.h"

namespace kestrum {
namespace {

using support::numberedSources;
using support::versionSwitches;

struct LineCase {
  const char* what;
  StringList sources;
  StringList found;  // module files that discovery found
  StringList others;
  StringList switches;
  std::string line;
};

BuildScript composed(const LineCase& c, std::string_view compiler = "dmd") {
  return composeBuildScript(compiler, lineEntries(c.sources, c.found, c.others, c.switches));
}

BuildScript composed(const StringList& sources, const StringList& others,
                     const StringList& switches, std::string_view compiler = "dmd") {
  return composeBuildScript(compiler, lineEntries(sources, {}, others, switches));
}

TEST(LineEntries, AreTheListsInLineOrderWithTheirKinds) {
  const LineEntries entries = lineEntries({"a.d"}, {".\\b.d"}, {"x.lib"}, {"-O"});
  ASSERT_EQ(entries.size(), 4u);
  const std::tuple<std::string, EntryKind> expected[] = {{"a.d", EntryKind::kSource},
                                                         {".\\b.d", EntryKind::kFoundModule},
                                                         {"x.lib", EntryKind::kOtherFile},
                                                         {"-O", EntryKind::kSwitch}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(std::tie(entries[i].text, entries[i].kind), expected[i]) << i;
  }
}

class BatchLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(BatchLine, IsTheCompilerCallInSafeForm) {
  const LineCase& c = GetParam();
  const BuildScript script = composed(c);
  EXPECT_EQ(script.batchLine, c.line);
  EXPECT_FALSE(script.usesResponseFile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchLine,
    ::testing::Values(
        LineCase{"example",
                 {"main.d"},
                 {".\\util\\strings.d"},
                 {"gui.lib"},
                 {"-O", "-I"},
                 "dmd main.d .\\util\\strings.d gui.lib -O -I"},
        LineCase{"sources only", {"a.d", "b.d"}, {}, {}, {}, "dmd a.d b.d"},
        LineCase{"nothing", {}, {}, {}, {}, "dmd"},
        LineCase{"other files twice", {"a.d"}, {}, {"x.lib", "x.lib"}, {}, "dmd a.d x.lib x.lib"},
        LineCase{"blank in a name", {"my file.d"}, {}, {}, {}, "dmd \"my file.d\""},
        LineCase{"tab in a name", {"a\tb.d"}, {}, {}, {}, "dmd \"a\tb.d\""},
        LineCase{"cmd operators",
                 {"a.d"},
                 {},
                 {"R&D.lib", "a|b", "a<b", "a>b", "a^b"},
                 {},
                 "dmd a.d \"R&D.lib\" \"a|b\" \"a<b\" \"a>b\" \"a^b\""},
        LineCase{"backslashes before the closing quote",
                 {"a.d"},
                 {},
                 {},
                 {"-IC:\\Program Files\\D\\"},
                 "dmd a.d \"-IC:\\Program Files\\D\\\\\""},
        LineCase{"own quotes kept",
                 {"a.d"},
                 {},
                 {"\"my lib.lib\""},
                 {"-I\"x y\""},
                 "dmd a.d \"my lib.lib\" -I\"x y\""},
        LineCase{"operators outside the own quotes escaped",
                 {"a.d"},
                 {},
                 {"\"R&D\".lib&x", "a^b\"c^d\"|e"},
                 {"-I\"a<b\">c"},
                 "dmd a.d \"R&D\".lib^&x a^^b\"c^d\"^|e -I\"a<b\"^>c"},
        LineCase{"percent typed by the user quoted for cmd",
                 {"a%b%.d"},
                 {},
                 {"%LIB%\\x.lib"},
                 {"-I%VAR%\\", "-I\"%Q%\""},
                 "dmd \"a%b%.d\" \"%LIB%\\x.lib\" \"-I%VAR%\\\\\" -I\"%Q%\""},
        LineCase{"blanks around an entry alone make no quotes",
                 {" a.d"},
                 {},
                 {"x.lib\t"},
                 {"-Isrc ", "-O"},
                 "dmd  a.d x.lib\t -Isrc  -O"},
        LineCase{"quoted entries lose the blanks around them",
                 {" my file.d "},
                 {},
                 {"\tR&D.lib "},
                 {"-I%VAR% "},
                 "dmd \"my file.d\" \"R&D.lib\" \"-I%VAR%\""},
        LineCase{"percent in a found module",
                 {"main.d"},
                 {".\\p%PATH%q.d"},
                 {},
                 {},
                 "dmd main.d .\\p%%PATH%%q.d"},
        LineCase{"found module with operator and percent",
                 {"main.d"},
                 {".\\x&echo %A%.d"},
                 {},
                 {},
                 "dmd main.d \".\\x&echo %%A%%.d\""},
        LineCase{"found module read as a response file or a switch",
                 {"@main.d"},
                 {"@scope\\m2.d", "-x\\n.d", "-my dir\\%p%.d", "a@b\\c.d"},
                 {"-ofx\\n.d"},
                 {},
                 "dmd @main.d .\\@scope\\m2.d .\\-x\\n.d \".\\-my dir\\%%p%%.d\" "
                 "a@b\\c.d -ofx\\n.d"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      return support::caseName(info.param.what);
    });

TEST(BatchLine, LongestLineThatCmdReadsWhole) {
  // "dmd", 818 names of 9 bytes each after a blank, then " -" and the pad.
  StringList sources = numberedSources(818, 9);
  const std::size_t fixed = std::string("dmd").size() + 818 * 10;
  const std::string pad(8190 - fixed - 2, 'x');
  const BuildScript fits = composed(sources, {}, {"-" + pad});
  EXPECT_EQ(fits.batchLine.size(), 8190u);
  EXPECT_FALSE(fits.usesResponseFile);

  const BuildScript over = composed(sources, {}, {"-" + pad + "y"});
  EXPECT_TRUE(over.usesResponseFile);
  EXPECT_EQ(over.batchLine, "dmd @kst_autobuild.rsp -" + pad + "y");
  EXPECT_EQ(over.responseFile, joinWithSeparator(sources, " "));
}

// Nothing expands the response file: a found name keeps its single "%",
// and only what would split an argument or start dmd's "#" comment is
// quoted.
TEST(BatchLine, ResponseFileHoldsTheFormsThatCompilersRead) {
  const StringList sources = numberedSources(1000, 12);
  const BuildScript script =
      composeBuildScript("dmd", lineEntries(sources, {".\\p%PATH%q.d", ".\\my dir\\x.d", "#x.d"},
                                            {"R&D.lib", " \"a b\".lib", "#\"c d\".lib"}, {}));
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
  const BuildScript script = composed(sources, {"%LIB%\\x.lib", "y.lib"}, {"-O", "-I%INC%"});
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd @kst_autobuild.rsp \"%LIB%\\x.lib\" -O \"-I%INC%\"");
  EXPECT_EQ(script.responseFile, joinWithSeparator(sources, " ") + " y.lib");
}

TEST(BatchLine, SwitchesFollowTheFilesWhenTheLineIsStillTooLong) {
  const StringList switches = versionSwitches(600);
  const BuildScript script = composed({"a.d", "my b.d"}, {"x.lib"}, switches);
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd @kst_autobuild.rsp");
  EXPECT_EQ(script.responseFile, "a.d \"my b.d\" x.lib " + joinWithSeparator(switches, " "));

  // Only the switches after the call would pass cmd's limit, so that cmd
  // ran "pw" as a command of its own.
  const std::string path(8168, 'p');
  const BuildScript longPath = composed({"a.d", "b.d", "c.d"}, {}, {"-I" + path + "pw", "-I"});
  EXPECT_EQ(longPath.batchLine, "dmd @kst_autobuild.rsp");
  EXPECT_EQ(longPath.responseFile, "a.d b.d c.d -I" + path + "pw -I");
}

// The 600 switches take 8290 bytes on the line, after the call's 22.
TEST(BatchLine, TooLongWithAnEntryForCmdToExpandFails) {
  const StringList switches = versionSwitches(600);
  for (const auto& [files, extra, message] :
       {std::tuple{StringList{"%LIB%\\x.lib"}, "-O",
                   "the compiler line is too long for cmd (8329 bytes, at most 8190) and "
                   "%LIB%\\x.lib must stay on it for cmd to expand its \"%\", so it cannot go "
                   "into the response file"},
        std::tuple{StringList{}, "-I%INC%",
                   "the compiler line is too long for cmd (8322 bytes, at most 8190) and "
                   "-I%INC% must stay on it for cmd to expand its \"%\", so it cannot go into "
                   "the response file"}}) {
    StringList withExtra = switches;
    withExtra.push_back(extra);
    const StringList& others = files;
    EXPECT_EQ(support::failureMessage([&] { composed({"a.d"}, others, withExtra); }), message);
  }
}

// cmd reads the batch file in the console's code page, so entries with
// letters beyond ASCII go into the response file with every entry before
// them; the compiler reads it in place of the call and gets the entries in
// their order. Entries whose "%" only cmd can expand stay on the line.
class NonAsciiEntries : public ::testing::TestWithParam<LineCase> {};

TEST_P(NonAsciiEntries, GoIntoTheResponseFileWithTheEntriesBeforeThem) {
  const LineCase& c = GetParam();
  const BuildScript script = composed(c);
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
                               {"main.d"},
                               {".\\\xC3\xBC.d", ".\\b.d"},
                               {},
                               {"-O"},
                               "main.d .\\\xC3\xBC.d|dmd @kst_autobuild.rsp .\\b.d -O"},
                      LineCase{"first source",
                               {"\xC3\xA9.d", "a.d"},
                               {},
                               {},
                               {},
                               "\xC3\xA9.d|dmd @kst_autobuild.rsp a.d"},
                      LineCase{"switch",
                               {"a.d"},
                               {},
                               {"x.lib"},
                               {"-O", "-J\xCE\xA9", "-g"},
                               "a.d x.lib -O -J\xCE\xA9|dmd @kst_autobuild.rsp -g"},
                      LineCase{"quoted, beyond the BMP",
                               {"a.d"},
                               {},
                               {"my \xF0\xA0\x80\x80.lib"},
                               {"-O"},
                               "a.d \"my \xF0\xA0\x80\x80.lib\"|dmd @kst_autobuild.rsp -O"},
                      LineCase{"found name keeps its single %",
                               {"a.d"},
                               {".\\p%q\xC3\xBC.d"},
                               {},
                               {},
                               "a.d .\\p%q\xC3\xBC.d|dmd @kst_autobuild.rsp"},
                      LineCase{"typed % before it stays on the line",
                               {"a.d"},
                               {},
                               {"%LIB%\\x.lib", "caf\xC3\xA9.lib"},
                               {"-O"},
                               "a.d caf\xC3\xA9.lib|dmd @kst_autobuild.rsp \"%LIB%\\x.lib\" -O"}),
    [](const auto& info) { return support::caseName(info.param.what); });

TEST(BatchLine, EntryForCmdToExpandKeepsItsLettersOnTheLine) {
  const BuildScript script = composed({"a.d"}, {}, {"-I%OS%\\\xC3\xA8"});
  EXPECT_FALSE(script.usesResponseFile);
  EXPECT_EQ(script.batchLine, "dmd a.d \"-I%OS%\\\xC3\xA8\"");
}

// The response file names a found module from the current folder as the
// batch line does.
TEST(BatchLine, ResponseFileNamesFoundModulesFromTheCurrentFolder) {
  const BuildScript script = composeBuildScript(
      "dmd", lineEntries({"main.d"}, {"-x\\my n.d", "@scope\\caf\xC3\xA9.d"}, {}, {}));
  ASSERT_TRUE(script.usesResponseFile);
  EXPECT_EQ(script.responseFile, "main.d \".\\-x\\my n.d\" .\\@scope\\caf\xC3\xA9.d");
}

// The call cannot go into the response file: a compiler value that leaves
// no room beside "@kst_autobuild.rsp" ends the run once the files need
// that file, and one of 8191 bytes or more ends every run.
TEST(BatchLine, CompilerTooLongForCmdFails) {
  const std::string longest(8190 - std::string(" @kst_autobuild.rsp").size(), 'c');
  const StringList sources = numberedSources(1000, 12);
  EXPECT_EQ(composed(sources, {}, {}, longest).batchLine, longest + " @kst_autobuild.rsp");
  EXPECT_EQ(composed({"a.d"}, {}, {}, longest + "c").batchLine, longest + "c a.d");
  const auto expectTooLong = [](const StringList& files, const std::string& compiler) {
    EXPECT_EQ(support::failureMessage([&] { composed(files, {}, {"-O"}, compiler); }),
              "the compiler line is too long for cmd (" +
                  std::to_string(compiler.size() + std::string(" @kst_autobuild.rsp").size()) +
                  " bytes, at most 8190) and the compiler " + compiler +
                  " must stay on it, so it cannot go into the response file");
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

TEST(BatchLine, ConfiguredCompilerLeadsTheLineInSafeForm) {
  const std::string ldc = "C:\\Program Files\\LDC\\bin\\ldmd2.exe";
  EXPECT_EQ(composed({"a.d"}, {"x.lib"}, {"-O"}, ldc).batchLine,
            "\"C:\\Program Files\\LDC\\bin\\ldmd2.exe\" a.d x.lib -O");
  EXPECT_EQ(composed({"a.d"}, {}, {}, "ldmd2").batchLine, "ldmd2 a.d");
  EXPECT_EQ(composed({"a.d"}, {}, {}, "%LDC%\\bin\\ldmd2").batchLine, "\"%LDC%\\bin\\ldmd2\" a.d");

  // The compiler's length counts towards cmd's limit, and the response
  // file takes the files as before.
  StringList sources = numberedSources(818, 9);
  const std::size_t fixed = std::string("dmd").size() + 818 * 10;
  const BuildScript over = composed(sources, {}, {"-" + std::string(8190 - fixed - 2, 'x')}, ldc);
  ASSERT_TRUE(over.usesResponseFile);
  EXPECT_EQ(
      over.batchLine.rfind("\"C:\\Program Files\\LDC\\bin\\ldmd2.exe\" @kst_autobuild.rsp -x", 0),
      0u)
      << over.batchLine;
  EXPECT_EQ(over.responseFile, joinWithSeparator(sources, " "));
}

}  // namespace
}  // namespace kestrum
