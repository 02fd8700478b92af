// The dependency closure under Wine, as it shows on the batch line and in
// the command line the compiler receives: which module files are found,
// in which order, under which encodings, and that one file reached under
// two spellings reaches the compiler once.

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

using Strings = std::vector<std::string>;

// ASCII text as UTF-16 code units, two bytes each, in the given order,
// optionally behind a byte-order mark.
std::string utf16(std::string_view ascii, bool littleEndian, bool withMark) {
  std::string bytes;
  auto unit = [&](unsigned char low, unsigned char high) {
    bytes += static_cast<char>(littleEndian ? low : high);
    bytes += static_cast<char>(littleEndian ? high : low);
  };
  if (withMark) unit(0xFF, 0xFE);
  for (char c : ascii) unit(static_cast<unsigned char>(c), 0);
  return bytes;
}

std::string utf16le(std::string_view ascii, bool withMark) { return utf16(ascii, true, withMark); }

std::string utf16be(std::string_view ascii, bool withMark) { return utf16(ascii, false, withMark); }

// Wine's file system ignores case and ".\" names the current directory, so
// these are the names of one file.
std::string fileKey(std::string entry) {
  if (entry.rfind(".\\", 0) == 0) entry.erase(0, 2);
  std::transform(entry.begin(), entry.end(), entry.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return entry;
}

struct ClosureCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // work-relative path, bytes
  Strings directories;
  Strings args;
  std::string line;  // the batch line, which the compiler receives as well
};

void PrintTo(const ClosureCase& c, std::ostream* os) { *os << c.name; }

// Both settings files hold the default text, so the only switch is one bare
// "-I" and nothing is printed but cmd's echo of the batch line.
class ClosureRun : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    writeSettings(kDefaultSettings);
    installCompiler();
  }
};

class Closure : public ClosureRun, public ::testing::WithParamInterface<ClosureCase> {};

TEST_P(Closure, ReachesTheBatchLineAndTheCompiler) {
  const ClosureCase& c = GetParam();
  for (const auto& [path, bytes] : c.files) writeFile(path, bytes);
  for (const auto& dir : c.directories) makeDirectory(dir);

  const RunResult result = run(c.args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(c.line));
  EXPECT_EQ(readFile(kBatchFile), c.line);
  const Strings calls = compilerCalls();
  ASSERT_EQ(calls, Strings{c.line});

  std::set<std::string> seen;
  for (const std::string& arg : splitCommandLine(calls[0])) {
    EXPECT_TRUE(seen.insert(fileKey(arg)).second) << arg << " reaches the compiler twice";
  }
}

// A project as written on any system: LF line ends, a comment header that
// mentions imports, comments holding "//" and "import", a package, and
// import lists with glued colons and commas and an alias. Files named like
// the words in comments, symbols and aliases are there to be left out.
constexpr std::string_view kLfProjectMain =
    "// main.d: the entry point; import nothing here.\n"
    "// The parts below are imported as a package and as single modules.\n"
    "/* See http://example.org/guide for the layout;\n"
    "   import hidden; */\n"
    "/+ An old version: /+ import hidden; +/ import hidden; +/\n"
    "module main;\n"
    "\n"
    "import app;\n"
    "import app.config: Config, load;\n"
    "import util.text,util.io;\n"
    "import io = util.log;\n"
    "import lib;\n"
    "\n"
    "void main() {}\n";

// A lone CP1252 letter in a comment makes the text ill-formed UTF-8; the
// cases below take it at an even size and, with one more byte, an odd one.
constexpr std::string_view kCodePageComment = "// caf\xE9\nimport a;\n";
static_assert(kCodePageComment.size() % 2 == 0);

INSTANTIATE_TEST_SUITE_P(
    Closure, Closure,
    ::testing::Values(
        ClosureCase{"ChainIsFollowedToTheEnd",
                    {{"main.d", "import a;\n"},
                     {"a.d", "import b;\n"},
                     {"b.d", "import c;\n"},
                     {"c.d", "module c;\n"}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        ClosureCase{"ImportsOfALaterFileComeAfterThoseOfAnEarlierOne",
                    {{"main.d", "import a;\nimport b;\n"},
                     {"a.d", "import c;\n"},
                     {"b.d", ""},
                     {"c.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        ClosureCase{"ModuleImportedTwiceIsListedOnce",
                    {{"main.d", "import a , b;\n"},
                     {"a.d", "import c;\n"},
                     {"b.d", "import c;\n"},
                     {"c.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        // One file, one entry: 'main.d' and '.\main.d' are one file, and
        // the compiler refuses a module given twice.
        ClosureCase{"SelfImportAddsNothing",
                    {{"main.d", "import main;\n"}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        ClosureCase{"RootImportedBackIsListedOnce",
                    {{"main.d", "import util;\n"}, {"util.d", "import main;\n"}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\util.d -I"},
        ClosureCase{"SecondSpellingOfAModuleIsNotAdded",
                    {{"main.d", "import a;\nimport b;\n"},
                     {"a.d", "import Util;\n"},
                     {"b.d", "import util;\n"},
                     {"util.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d .\\b.d .\\Util.d -I"},
        // Entries of the user's that name one file are listed once, under
        // the first spelling.
        ClosureCase{"UserSpellingsOfOneFileAreListedOnce",
                    {{"main.d", "import main;\n"}},
                    {},
                    {"main.d", ".\\main.d", "MAIN.d"},
                    "dmd main.d -I"},
        ClosureCase{"LfProjectWithPackagesAndImportLists",
                    {{"main.d", std::string(kLfProjectMain)},
                     {"app/package.d", "module app;\npublic import app.config;\n"},
                     {"app/config.d", "module app.config;\nimport util.text : strip;\n"},
                     {"util/text.d", "module util.text;\n"},
                     {"util/io.d", "module util.io;\n"},
                     {"util/log.d", "module util.log;\n"},
                     {"lib.d", "module lib;\n"},
                     {"lib/package.d", "module lib;\n"},
                     {"nothing.d", ""},
                     {"hidden.d", ""},
                     {"Config.d", ""},
                     {"io.d", ""},
                     {"strip.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\app\\package.d .\\app\\config.d .\\util\\text.d "
                    ".\\util\\io.d .\\util\\log.d .\\lib.d -I"},
        ClosureCase{"PackageModuleIsLookedUpInItsDirectory",
                    {{"main.d", "import pkg.mod;\n"}, {"pkg/mod.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\pkg\\mod.d -I"},
        ClosureCase{"InterfaceFileIsNoModuleFile",
                    {{"main.d", "import pkg.mod;\n"}, {"pkg/mod.di", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        // It exists, so it is listed; reading it then fails silently.
        ClosureCase{"DirectoryNamedLikeAModuleFileIsListed",
                    {{"main.d", "import x;\n"}, {"x.d/inner.d", "import a;\n"}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\x.d -I"},
        ClosureCase{"CompilerLibraryModuleAddsNothing",
                    {{"main.d", "import std.stdio;\nvoid main() {}\n"}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        ClosureCase{"MissingListedFileStaysAndOthersAreScanned",
                    {{"main.d", "import a;\n"}, {"a.d", ""}},
                    {},
                    {"gone.d", "main.d"},
                    "dmd gone.d main.d .\\a.d -I"},
        ClosureCase{"Utf8WithAByteOrderMark",
                    {{"main.d", "\xEF\xBB\xBFimport a;\n"}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d -I"},
        ClosureCase{"Utf16LittleEndianWithAMark",
                    {{"main.d", utf16le("import a;\r\nvoid main() {}\r\n", true)}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d -I"},
        ClosureCase{"Utf16LittleEndianWithoutAMark",
                    {{"main.d", utf16le("import a;\r\n", false)}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d .\\a.d -I"},
        ClosureCase{"Utf16LittleEndianWithoutImportGivesNothing",
                    {{"main.d", utf16le("module a; void main() {}\r\n", false)}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        ClosureCase{"EightBitCodePageOfOddSizeGivesNothing",
                    {{"main.d", std::string(kCodePageComment) + "x"}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        ClosureCase{"EightBitCodePageOfEvenSizeGivesNothing",
                    {{"main.d", std::string(kCodePageComment)}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        // 10 and 11 bytes.
        ClosureCase{"Utf16FlagOnUtf8OfEvenSizeGivesNothing",
                    {{"main.d", "import a;\n"}, {"a.d", ""}},
                    {},
                    {"main.d", "-utf16"},
                    "dmd main.d -I"},
        ClosureCase{"Utf16FlagOnUtf8OfOddSizeGivesNothing",
                    {{"main.d", "import a; \n"}, {"a.d", ""}},
                    {},
                    {"main.d", "-utf16"},
                    "dmd main.d -I"},
        ClosureCase{"Utf16FlagOnUtf16FindsItsImports",
                    {{"main.d", utf16le("import a;\r\n", false)},
                     {"a.d", utf16le("import b;\r\n", true)},
                     {"b.d", ""}},
                    {},
                    {"main.d", "-utf16"},
                    "dmd main.d .\\a.d .\\b.d -I"},
        ClosureCase{"Utf16BigEndianWithAMarkGivesNothing",
                    {{"main.d", utf16be("import a;\r\n", true)}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"},
        ClosureCase{"Utf16BigEndianWithoutAMarkGivesNothing",
                    {{"main.d", utf16be("import a;\r\n", false)}, {"a.d", ""}},
                    {},
                    {"main.d"},
                    "dmd main.d -I"}),
    [](const auto& info) { return std::string(info.param.name); });

// Device names open a device, whatever their case and extension: reading
// 'con.d' would read the console or standard input. None is read, none is
// found as a module, and a listed one stays listed.
TEST_F(ClosureRun, DeviceNamesAreNeitherReadNorFound) {
  writeFile("main.d",
            "import con; import aux; import nul; import COM1; import lpt1;\n"
            "import prn; import con.sub; import a;\n");
  writeFile("a.d", "");
  for (const bool atPrompt : {false, true}) {
    SCOPED_TRACE(atPrompt ? "started by cmd" : "started directly");
    RunOptions options;
    options.atPrompt = atPrompt;
    options.stdinOpenPipe = true;
    const RunResult result = run({"main.d", "Con.d"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(kBatchFile), "dmd main.d Con.d .\\a.d -I");
  }
  EXPECT_EQ(compilerCalls().size(), 2u);
}

// A root that imports hundreds of modules: discovery reads and scans them
// on several threads, and the line is still the one that reading them in
// list order gives. Some modules are package files, some of the modules
// they import are missing, and each imports two that are listed already.
TEST_F(ClosureRun, WideProjectIsListedInListOrder) {
  constexpr int kModules = 300;
  std::string main = "module main;\n";
  std::string line = "dmd main.d";
  std::string secondTier;
  for (int i = 1; i <= kModules; ++i) {
    const std::string name = "a" + std::to_string(i);
    main += "import " + name + ";\n";
    const bool package = i % 10 == 0;
    writeFile(package ? name + "/package.d" : name + ".d",
              "module " + name + ";\nimport b" + std::to_string(i) + ";\nimport a" +
                  std::to_string(i * 7 % kModules + 1) + ", a" +
                  std::to_string(i * 13 % kModules + 1) + ";\n");
    line += package ? " .\\" + name + "\\package.d" : " .\\" + name + ".d";
    if (i % 7 != 0) {
      writeFile("b" + std::to_string(i) + ".d", "void f() {}\n");
      secondTier += " .\\b" + std::to_string(i) + ".d";
    }
  }
  writeFile("main.d", main);
  line += secondTier + " -I";

  const RunResult result = run({"main.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(kBatchFile), line);
  EXPECT_EQ(compilerCalls(), Strings{line});
}

}  // namespace
}  // namespace kestrum::blackbox
