#include "deps/sources.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "deps/content_hash.h"
#include "support/case_name.h"
#include "support/memory_files.h"
#include "support/utf16.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

const StringList kRoots{"."};

std::string utf16be(std::string_view ascii, bool withMark) {
  std::string out = withMark ? std::string("\xFE\xFF", 2) : std::string();
  for (char c : ascii) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

StringList listedOf(const StringList& given, bool utf16, const StringList& roots,
                    const DiscoveryRules& rules = {}) {
  return listedNames(collectSources(given, utf16, roots, rules));
}

class CollectSources : public support::MemoryFiles {};

TEST_F(CollectSources, FollowsImportsToModuleFilesInDiscoveryOrder) {
  put("main.d", "import a;\r\nimport b;");
  put("a.d", "module a; import c;");
  put("b.d", "import std.stdio;");
  put("c.d", "");
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots),
            (StringList{"main.d", ".\\a.d", ".\\b.d", ".\\c.d"}));
}

TEST_F(CollectSources, PackagesMapToDirectoriesAndOnlyDotDIsTried) {
  put("main.d", "import pkg.mod; import pkg.iface;");
  put("pkg/mod.d", "");
  put("pkg/iface.di", "");
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots), (StringList{"main.d", ".\\pkg\\mod.d"}));
}

TEST_F(CollectSources, PackageImportFindsPackageFileUnlessAModuleFileIsBesideIt) {
  put("main.d", "import pkg; import both; import pkg.package; import bare; import iface;");
  put("pkg/package.d", "import pkg.sub;");
  put("pkg/sub.d", "");
  put("both.d", "");
  put("both/package.d", "");
  put("bare/x.d", "");
  put("iface/package.di", "");
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots),
            (StringList{"main.d", ".\\pkg\\package.d", ".\\both.d", ".\\pkg\\sub.d"}));
}

TEST_F(CollectSources, ExcludedModulesAndTheirPackagesAreNeverListed) {
  put("main.d", "import vendor.lib; import vendorx; import keep;");
  put("keep.d", "import vendor.lib.part; import vendor;");
  put("vendor.d", "");
  put("vendorx.d", "");
  put("vendor/lib.d", "");
  put("vendor/lib/part.d", "");
  DiscoveryRules rules;
  rules.excludedModules = {"vendor.lib"};
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots, rules),
            (StringList{"main.d", ".\\vendorx.d", ".\\keep.d", ".\\vendor.d"}));
  // A source named on the line stays, whatever its module.
  EXPECT_EQ(listedOf({"vendor/lib.d"}, false, kRoots, rules), StringList{"vendor/lib.d"});
}

// The compiler still finds an excluded module's file where an import
// would, so with digests it is hashed, once, without being listed or
// scanned: its module file or package file under the first root that has
// one, unless the list holds that file already.
TEST_F(CollectSources, ExcludedModulesFilesAreHashedWithoutBeingListed) {
  put("main.d", "import vendor.lib; import vendor.lib.part; import gone.x; import keep;");
  put("keep.d", "import vendor.lib; import vendor.lib.more;");
  put("vendor/lib.d", "import hidden;");
  put("vendor/lib/part/package.d", "part");
  put("lib/vendor/lib/more.d", "more");
  put("hidden.d", "");
  DiscoveryRules rules;
  rules.excludedModules = {"vendor.lib", "gone"};
  rules.withDigests = true;
  const SourceList list = collectSources({"main.d"}, false, {".", "lib"}, rules);
  EXPECT_EQ(listedNames(list), (StringList{"main.d", ".\\keep.d"}));
  const std::vector<std::pair<std::string, std::string>> expected{
      {".\\vendor\\lib.d", "import hidden;"},
      {".\\vendor\\lib\\part\\package.d", "part"},
      {"lib\\vendor\\lib\\more.d", "more"}};
  ASSERT_EQ(list.excluded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list.excluded[i].name, expected[i].first);
    EXPECT_EQ(list.excluded[i].hash, contentHash(expected[i].second)) << expected[i].first;
  }
  // Listed as a source, it is hashed there; without digests nothing is read.
  EXPECT_EQ(collectSources({"main.d", "vendor/lib.d"}, false, {"."}, rules).excluded.size(), 1u);
  rules.withDigests = false;
  EXPECT_TRUE(collectSources({"main.d"}, false, {".", "lib"}, rules).excluded.empty());
}

// Each entry says whether it was given, how many bytes were read, and which
// entries its imports gave: each once, in import order, without itself, a
// module that names no file or one that is excluded left out, and the
// entry a module resolved to found again when another file imports it.
TEST_F(CollectSources, EachEntryCarriesItsSizeAndTheEntriesItImports) {
  put("main.d", "import a; import b; import std.stdio; import a; import main; import util;");
  put("a.d", "import b; import c; import skip;");
  put("b.d", "import a;");
  put("c.d", "");
  put("skip.d", "");
  put("util.d", "import main;");
  DiscoveryRules rules;
  rules.excludedModules = {"skip"};
  rules.withDigests = true;
  const SourceList list = collectSources({"main.d", "UTIL.D"}, false, kRoots, rules);
  ASSERT_EQ(listedNames(list), (StringList{"main.d", "UTIL.D", ".\\a.d", ".\\b.d", ".\\c.d"}));
  const std::vector<std::vector<std::size_t>> imports{{2, 3, 1}, {0}, {3, 4}, {2}, {}};
  const std::string files[] = {"main.d", "util.d", "a.d", "b.d", "c.d"};
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    const ListedFile& file = list.files[i];
    EXPECT_EQ(file.given, i < 2) << file.name;
    EXPECT_EQ(file.bytes, contents(files[i]).size()) << file.name;
    EXPECT_EQ(file.digest.hash, contentHash(contents(files[i]))) << file.name;
    EXPECT_EQ(file.imports, imports[i]) << file.name;
  }
  rules.withDigests = false;
  const SourceList withoutDigests = collectSources({"main.d", "UTIL.D"}, false, kRoots, rules);
  ASSERT_EQ(withoutDigests.files.size(), list.files.size());
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    EXPECT_FALSE(withoutDigests.files[i].digest.hash) << files[i];
    EXPECT_EQ(withoutDigests.files[i].bytes, contents(files[i]).size()) << files[i];
  }
}

TEST_F(CollectSources, ImportsInRegionsThatAreNotCompiledAreNotFollowed) {
  put("main.d", "version (Windows) import winimpl; else import posiximpl;");
  put("winimpl.d", "");
  put("posiximpl.d", "");
  DiscoveryRules rules;
  rules.conditions = conditionsOf({}, false, {"Windows"}, {});
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots, rules), (StringList{"main.d", ".\\winimpl.d"}));
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots),
            (StringList{"main.d", ".\\winimpl.d", ".\\posiximpl.d"}));
}

TEST_F(CollectSources, OneFileUnderTwoSpellingsIsListedOnce) {
  put("main.d", "import util;");
  put("util.d", "import main;");
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots), (StringList{"main.d", ".\\util.d"}));
  put("self.d", "import self;");
  EXPECT_EQ(listedOf({"self.d"}, false, kRoots), (StringList{"self.d"}));
}

// The given entries keep their order and spelling; one file given under
// several spellings is listed once, under the first, as a found module is;
// a module file given by the user is not listed again when found. Names of
// nothing cannot be told apart and stay as given.
struct GivenCase {
  const char* what;
  StringList given;
  StringList listed;
  std::size_t givenListed;  // entries marked as given
};

class GivenSources : public support::MemoryFiles,
                     public ::testing::WithParamInterface<GivenCase> {};

TEST_P(GivenSources, EachFileIsListedOnce) {
  put("main.d", "import util;");
  put("util.d", "");
  system().makeDirectory("sub");
  const SourceList list = collectSources(GetParam().given, false, kRoots);
  EXPECT_EQ(listedNames(list), GetParam().listed);
  EXPECT_EQ(givenNames(list).size(), GetParam().givenListed);
}

INSTANTIATE_TEST_SUITE_P(
    CollectSources, GivenSources,
    ::testing::Values(GivenCase{"SeveralSpellingsOfOneFile",
                                {"main.d", "MAIN.D", ".\\main.d", "sub\\..\\Main.d"},
                                {"main.d", ".\\util.d"},
                                1},
                      GivenCase{"RespellingsAmongOtherFiles",
                                {"missing.d", "util.d", "main.d", ".\\UTIL.D", "./main.d"},
                                {"missing.d", "util.d", "main.d"},
                                3},
                      GivenCase{"FoundModuleGivenUnderItsOwnSpelling",
                                {"main.d", ".\\util.d"},
                                {"main.d", ".\\util.d"},
                                2},
                      GivenCase{"NamesOfNothingStayAsGiven",
                                {"missing.d", ".\\missing.d", "MISSING.D"},
                                {"missing.d", ".\\missing.d", "MISSING.D"},
                                3}),
    [](const ::testing::TestParamInfo<GivenCase>& info) {
      return support::caseName(info.param.what);
    });

TEST_F(CollectSources, DirectoryNamedLikeAModuleIsListedButContributesNothing) {
  put("main.d", "import x;");
  system().makeDirectory("x.d");
  EXPECT_EQ(listedOf({"main.d"}, false, kRoots), (StringList{"main.d", ".\\x.d"}));
}

struct EncodingCase {
  const char* what;
  std::string bytes;
  bool utf16Flag;
  bool found;
};

class Encodings : public support::MemoryFiles,
                  public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encodings, DecideWhetherImportsAreFound) {
  put("a.d", "");
  put("main.d", GetParam().bytes);
  const StringList expected =
      GetParam().found ? StringList{"main.d", ".\\a.d"} : StringList{"main.d"};
  EXPECT_EQ(listedOf({"main.d"}, GetParam().utf16Flag, kRoots), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Encodings,
    ::testing::Values(
        EncodingCase{"utf8", "import a;", false, true},
        EncodingCase{"utf8 with mark", "\xEF\xBB\xBFimport a;", false, true},
        EncodingCase{"utf8 mark glued to a word", "\xEF\xBB\xBFstatic import a;", false, true},
        EncodingCase{"utf16le with mark", support::utf16le("import a;", true), false, true},
        EncodingCase{"utf16le without mark", support::utf16le("import a;", false), false, true},
        EncodingCase{"utf16le without import", support::utf16le("module a; int x;", false), false,
                     false},
        EncodingCase{"utf16be with mark", utf16be("import a;", true), false, false},
        EncodingCase{"utf16be without mark", utf16be("import a;", false), false, false},
        EncodingCase{"code page byte, even size", "// caf\xE9\r\nimport a;", false, false},
        EncodingCase{"code page byte, odd size", "// caf\xE9!\r\nimport a;", false, false},
        EncodingCase{"flag on a utf8 file, odd", "import a;", true, false},
        EncodingCase{"flag on a utf8 file, even", "import a; ", true, false},
        EncodingCase{"flag on a utf16 file", support::utf16le("import a;", false), true, true},
        EncodingCase{"ill-formed utf16",
                     support::utf16le("import a;", false) + std::string("\x00\xDC", 2), false,
                     false},
        EncodingCase{"empty", "", false, false},
        // Large files are checked piece by piece as they are read: a
        // sequence across two pieces is whole, a bad byte or a cut sequence
        // at the end of one is not.
        EncodingCase{"sequence across read pieces",
                     std::string(platform::kReadPiece - 1, 'a') + "\xF0\x9F\x98\x80\r\nimport a;",
                     false, true},
        EncodingCase{"bad byte ending a read piece",
                     "import a;" + std::string(platform::kReadPiece - 10, 'a') + "\xC3(", false,
                     false},
        EncodingCase{"sequence cut by the end of the file",
                     "import a;" + std::string(platform::kReadPiece, 'a') + "\xE2\x82", false,
                     false},
        EncodingCase{
            "utf16 probe in a later read piece",
            std::string(platform::kReadPiece, 'a') + support::utf16le("\r\nimport a;", false),
            false, true}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
      return support::caseName(info.param.what);
    });

TEST_F(CollectSources, ModuleNameBeyondAsciiThatNamesNoFileAddsNothing) {
  put("a.d", "");
  put("main.d", "import a; import b\xC3\xA9;");
  EXPECT_EQ(listedOf({"main.d", "nothing.d"}, false, kRoots),
            (StringList{"main.d", "nothing.d", ".\\a.d"}));
}

// A failure part-way through one file's imports takes back what that file
// added, its module files and the names it resolved, so that another file
// importing them resolves them afresh. Here "b" is no module under ".", so
// the next root is tried, and its name cannot be converted.
TEST_F(CollectSources, FailureInOneFilesImportsTakesBackWhatItAdded) {
  put("main.d", "import a; import b;");
  put("c.d", "import a;");
  put("a.d", "");
  const SourceList list = collectSources({"main.d", "c.d"}, false, {".", "bad\xE9"});
  EXPECT_EQ(listedNames(list), (StringList{"main.d", "c.d", ".\\a.d"}));
  EXPECT_TRUE(list.files[0].imports.empty());
  EXPECT_EQ(list.files[1].imports, std::vector<std::size_t>{2});
}

TEST_F(CollectSources, MalformedListedNameEndsTheClosure) {
  EXPECT_THROW(listedOf({"caf\xE9.d"}, false, kRoots), Failure);
}

TEST_F(CollectSources, FirstRootHoldingTheModuleDecides) {
  put("main.d", "import m; import n;");
  put("one/m.d", "");
  put("two/m.d", "");
  put("two/n.d", "import m;");
  EXPECT_EQ(listedOf({"main.d"}, false, {"missing", "one", "two"}),
            (StringList{"main.d", "one\\m.d", "two\\n.d"}));
  // Listed already under the first root: nothing from the second.
  EXPECT_EQ(listedOf({"main.d", "one\\m.d"}, false, {"one", "two"}),
            (StringList{"main.d", "one\\m.d", "two\\n.d"}));
}

TEST_F(CollectSources, SourceFoldersAreSearchedAfterTheCurrentDirectory) {
  put("source/app.d", "import config; import pkg.mod; import twice; import gone;");
  put("config.d", "");
  put("source/config.d", "");
  put("source/pkg/mod.d", "import helper; import twice;");
  put("source/twice.d", "");
  put("lib/twice.d", "");
  put("lib/helper.d", "import pkg.mod; import app; import greet;");
  // A package file in a root, and one in a later root that comes second.
  put("lib/greet/package.d", "import greet.words;");
  put("lib/greet/words.d", "");
  put("source/pkg/package.d", "");
  EXPECT_EQ(listedOf({"source\\app.d"}, false, {".", "source", "absent", "lib"}),
            (StringList{"source\\app.d", ".\\config.d", "source\\pkg\\mod.d", "source\\twice.d",
                        "lib\\helper.d", "lib\\greet\\package.d", "lib\\greet\\words.d"}));
  // Within a root the file comes before the package file, and an earlier
  // root's package file before a later root's file.
  put("lib/pkg.d", "");
  put("lib/pkg/package.d", "");
  put("other.d", "import pkg;");
  EXPECT_EQ(listedOf({"other.d"}, false, {"lib", "source"}), (StringList{"other.d", "lib\\pkg.d"}));
  EXPECT_EQ(listedOf({"other.d"}, false, {"source", "lib"}),
            (StringList{"other.d", "source\\pkg\\package.d"}));
}

}  // namespace
}  // namespace kestrum
