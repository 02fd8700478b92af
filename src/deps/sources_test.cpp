#include "deps/sources.h"

#include <gtest/gtest.h>

#include <random>

#include "deps/scanner.h"
#include "util/failure.h"
#include "util/platform/platform.h"
#include "util/scratch_dir.h"

namespace kestrum {
namespace {

const StringList kRoots{"."};

std::string utf16le(std::string_view ascii, bool withMark) {
  std::string out = withMark ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string utf16be(std::string_view ascii, bool withMark) {
  std::string out = withMark ? std::string("\xFE\xFF", 2) : std::string();
  for (char c : ascii) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

class CollectSources : public testing::ScratchDir {};

TEST_F(CollectSources, FollowsImportsToModuleFilesInDiscoveryOrder) {
  put("main.d", "import a;\r\nimport b;");
  put("a.d", "module a; import c;");
  put("b.d", "import std.stdio;");
  put("c.d", "");
  EXPECT_EQ(collectSources({"main.d"}, false, kRoots),
            (StringList{"main.d", ".\\a.d", ".\\b.d", ".\\c.d"}));
}

TEST_F(CollectSources, PackagesMapToDirectoriesAndOnlyDotDIsTried) {
  put("main.d", "import pkg.mod; import pkg.iface;");
  put("pkg/mod.d", "");
  put("pkg/iface.di", "");
  EXPECT_EQ(collectSources({"main.d"}, false, kRoots), (StringList{"main.d", ".\\pkg\\mod.d"}));
}

TEST_F(CollectSources, PackageImportFindsPackageFileUnlessAModuleFileIsBesideIt) {
  put("main.d", "import pkg; import both; import pkg.package; import bare; import iface;");
  put("pkg/package.d", "import pkg.sub;");
  put("pkg/sub.d", "");
  put("both.d", "");
  put("both/package.d", "");
  put("bare/x.d", "");
  put("iface/package.di", "");
  EXPECT_EQ(collectSources({"main.d"}, false, kRoots),
            (StringList{"main.d", ".\\pkg\\package.d", ".\\both.d", ".\\pkg\\sub.d"}));
}

TEST_F(CollectSources, OneFileUnderTwoSpellingsIsListedOnce) {
  put("main.d", "import util;");
  put("util.d", "import main;");
  EXPECT_EQ(collectSources({"main.d"}, false, kRoots), (StringList{"main.d", ".\\util.d"}));
  put("self.d", "import self;");
  EXPECT_EQ(collectSources({"self.d"}, false, kRoots), (StringList{"self.d"}));
}

TEST_F(CollectSources, UserListIsKeptAsGiven) {
  put("a.d", "import b;");
  put("b.d", "");
  EXPECT_EQ(collectSources({"missing.d", "a.d", ".\\a.d"}, false, kRoots),
            (StringList{"missing.d", "a.d", ".\\a.d", ".\\b.d"}));
}

TEST_F(CollectSources, DirectoryNamedLikeAModuleIsListedButContributesNothing) {
  put("main.d", "import x;");
  std::filesystem::create_directory("x.d");
  EXPECT_EQ(collectSources({"main.d"}, false, kRoots), (StringList{"main.d", ".\\x.d"}));
}

struct EncodingCase {
  const char* what;
  std::string bytes;
  bool utf16Flag;
  bool found;
};

class Encodings : public testing::ScratchDir, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encodings, DecideWhetherImportsAreFound) {
  put("a.d", "");
  put("main.d", GetParam().bytes);
  const StringList expected =
      GetParam().found ? StringList{"main.d", ".\\a.d"} : StringList{"main.d"};
  EXPECT_EQ(collectSources({"main.d"}, GetParam().utf16Flag, kRoots), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Encodings,
    ::testing::Values(
        EncodingCase{"utf8", "import a;", false, true},
        EncodingCase{"utf8 with mark", "\xEF\xBB\xBFimport a;", false, true},
        EncodingCase{"utf8 mark glued to a word", "\xEF\xBB\xBFstatic import a;", false, true},
        EncodingCase{"utf16le with mark", utf16le("import a;", true), false, true},
        EncodingCase{"utf16le without mark", utf16le("import a;", false), false, true},
        EncodingCase{"utf16le without import", utf16le("module a; int x;", false), false, false},
        EncodingCase{"utf16be with mark", utf16be("import a;", true), false, false},
        EncodingCase{"utf16be without mark", utf16be("import a;", false), false, false},
        EncodingCase{"code page byte, even size", "// caf\xE9\r\nimport a;", false, false},
        EncodingCase{"code page byte, odd size", "// caf\xE9!\r\nimport a;", false, false},
        EncodingCase{"flag on a utf8 file, odd", "import a;", true, false},
        EncodingCase{"flag on a utf8 file, even", "import a; ", true, false},
        EncodingCase{"flag on a utf16 file", utf16le("import a;", false), true, true},
        EncodingCase{"ill-formed utf16", utf16le("import a;", false) + std::string("\x00\xDC", 2),
                     false, false},
        EncodingCase{"empty", "", false, false}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
      return testing::caseName(info.param.what);
    });

TEST_F(CollectSources, ScanOfOneFileAppendsWhatItNames) {
  put("a.d", "");
  put("main.d", "import a; import b\xC3\xA9;");
  EXPECT_EQ(scanSourceFile(kRoots, false, {"main.d"}, "main.d"), (StringList{"main.d", ".\\a.d"}));
  EXPECT_EQ(scanSourceFile(kRoots, false, {"main.d"}, "nothing.d"), (StringList{"main.d"}));
}

TEST_F(CollectSources, MalformedListedNameEndsTheClosure) {
  EXPECT_THROW(collectSources({"caf\xE9.d"}, false, kRoots), Failure);
}

TEST_F(CollectSources, ResolveTriesEveryRoot) {
  put("one/m.d", "");
  put("two/m.d", "");
  StringList list{"main.d"};
  resolveModule("m", {"one", "missing", "two"}, list);
  EXPECT_EQ(list, (StringList{"main.d", "one\\m.d", "two\\m.d"}));
  resolveModule("m", {"one", "two"}, list);
  EXPECT_EQ(list.size(), 3u);
}

// The closure as whole passes over the list, repeated until a pass adds
// nothing, with every lookup done the plain way: the reference for the
// one-scan-per-file closure.
bool namesListedFile(const StringList& list, const std::string& candidate) {
  if (listContains(list, candidate)) return true;
  const auto id = platform::fileIdentity(candidate);
  if (!id) return false;
  for (const std::string& entry : list) {
    if (platform::fileIdentity(entry) == id) return true;
  }
  return false;
}

StringList referenceScan(const StringList& list, const std::string& path, bool utf16) {
  if (!platform::fileExists(path)) return list;
  StringList copy = list;
  try {
    std::string bytes = platform::readWholeFile(path);
    bool wide = utf16;
    if (!wide) {
      try {
        checkUtf8(bytes);
        wide = findFirst(bytes, std::string_view("i\0m\0p\0o\0r\0t\0", 12)) >= 0;
      } catch (const Failure&) {
        wide = true;
      }
    }
    if (wide) bytes = utf16ToUtf8(bytes);
    for (const std::string& name : findImports(bytes)) {
      std::string candidate = ".\\" + replaceAll(name, ".", "\\") + ".d";
      if (!platform::fileExists(candidate)) {
        candidate = ".\\" + replaceAll(name, ".", "\\") + "\\package.d";
      }
      if (platform::fileExists(candidate) && !namesListedFile(copy, candidate)) {
        copy.push_back(candidate);
      }
    }
  } catch (const Failure&) {
    return list;
  }
  return copy;
}

StringList referenceClosure(StringList list, bool utf16) {
  for (;;) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (platform::fileExists(list[i])) list = referenceScan(list, list[i], utf16);
    }
    if (list.size() == n) return list;
  }
}

// A random tree of modules: chains, diamonds, cycles, self-imports, imports
// of the root, missing modules, modules in directories, package files (some
// with a module file beside them), directories named like modules and
// UTF-16 files.
StringList writeRandomProject(std::mt19937& random) {
  const int modules = 1 + static_cast<int>(random() % 12);
  auto moduleName = [](int i) {
    return i % 4 == 3   ? "pkg.m" + std::to_string(i)
           : i % 5 == 4 ? "q" + std::to_string(i)
                        : "m" + std::to_string(i);
  };
  auto fileName = [](const std::string& module) {
    return module[0] == 'q' ? module + "/package.d" : replaceAll(module, ".", "/") + ".d";
  };
  for (int i = 0; i < modules; ++i) {
    std::string text;
    const int imports = static_cast<int>(random() % 4);
    for (int k = 0; k < imports; ++k) {
      const int target = static_cast<int>(random() % (modules + 3)) - 1;
      const std::string imported = target < 0          ? "main"
                                   : target >= modules ? "none" + std::to_string(target)
                                                       : moduleName(target);
      text += random() % 2 ? "import " + imported + ";\r\n" : "import " + imported + " , x;\r\n";
    }
    if (random() % 7 == 0) {
      std::filesystem::create_directories(fileName(moduleName(i)));
      continue;
    }
    testing::ScratchDir::put(fileName(moduleName(i)),
                             random() % 5 == 0 ? utf16le(text, random() % 2) : text);
    if (moduleName(i)[0] == 'q' && random() % 3 == 0) {
      testing::ScratchDir::put(moduleName(i) + ".d", "import main;");
    }
  }
  std::string main;
  for (int k = 0; k < 1 + static_cast<int>(random() % 3); ++k) {
    main += "import " + moduleName(static_cast<int>(random() % modules)) + ";";
  }
  testing::ScratchDir::put("main.d", main);
  StringList given{"main.d"};
  if (random() % 3 == 0) given.push_back(fileName(moduleName(0)));
  if (random() % 5 == 0) given.push_back("absent.d");
  return given;
}

TEST_F(CollectSources, OneScanPerFileEqualsRepeatedPasses) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 3000; ++round) {
    const std::filesystem::path project = dir() / ("p" + std::to_string(round));
    std::filesystem::create_directory(project);
    std::filesystem::current_path(project);
    const StringList given = writeRandomProject(random);
    ASSERT_EQ(collectSources(given, false, kRoots), referenceClosure(given, false))
        << "project " << project;
    std::filesystem::current_path(dir());
    std::filesystem::remove_all(project);
  }
}

}  // namespace
}  // namespace kestrum
