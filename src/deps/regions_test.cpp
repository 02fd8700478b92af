#include "deps/regions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "deps/scanner.h"
#include "support/scanner_reference.h"
#include "support/scratch_dir.h"

namespace kestrum {
namespace {

CompileConditions windowsRun(const StringList& switches, bool hidden = false) {
  return conditionsOf(switches, hidden, {"Windows", "LittleEndian"}, {"Win64", "X86_64"});
}

struct Case {
  std::string_view what;
  std::string_view text;
  StringList switches;
  StringList names;  // followed, in text order
};

// Each case is one that a reading of the text other than D's gets wrong.
const Case kCases[] = {
    {"a closing brace inside a string closes nothing",
     "version (none) { auto s = \"}\"; import a; } import b;",
     {},
     {"b"}},
    {"escaped quote and backslash",
     "version (none) { auto s = \"\\\"}\\\\\"; import a; } import b;",
     {},
     {"b"}},
    {"wysiwyg, backquote, hex and interpolated strings",
     "version (none) { r\"}\\\"; `}`; x\"7D\"; i\"}\"; import a; } import b;",
     {},
     {"b"}},
    {"delimited strings with each bracket pair and a plain delimiter",
     "version (none) { q\"(}())\"; q\"[}]\"; q\"{{}}\"; q\"<}>\"; q\"/}/\"; import a; } import b;",
     {},
     {"b"}},
    {"identifier-delimited string",
     "version (none) {\nauto s = q\"EOS\n}\nEOS\";\nimport a;\n}\nimport b;",
     {},
     {"b"}},
    {"a token string holds balanced braces and strings",
     "version (none) { enum s = q{ { } \"}\" }; import a; } import b;",
     {},
     {"b"}},
    {"the text of an active string is still searched",
     "mixin(q{ import c; }); version (none) { mixin(\"import a;\"); } import b;",
     {},
     {"c", "b"}},
    {"character literals",
     "version (none) { char c = '{'; char d = '\\''; import a; } import b;",
     {},
     {"b"}},
    {"comments, nesting ones nested",
     "version (none) { // }\nimport a; /* } */ /+ /+ } +/ } +/ } import b;",
     {},
     {"b"}},
    {"else version chains",
     "version (Posix) import a; else version (Windows) import b; else import c;",
     {},
     {"b"}},
    {"nested conditions and their else branches",
     "version (Windows) { version (none) {} else { import a; } } else { version (all) import b; }",
     {},
     {"a"}},
    {"a declaration with a body", "version (none) void f() { import a; } import b;", {}, {"b"}},
    {"an expression block ends with its statement",
     "version (none) auto f = () { return 1; }(); import b;",
     {},
     {"b"}},
    {"the attribute form lasts to its block's closing brace",
     "struct S { version (none): import a; } import b;",
     {},
     {"b"}},
    {"the attribute form lasts to the end of the file",
     "import b; version (none):\nimport a;",
     {},
     {"b"}},
    {"an attribute after the condition", "version (none) private: import a;", {}, {}},
    {"an if statement's own else",
     "void f() { version (Windows) if (x) {} else { import a; } }",
     {},
     {"a"}},
    {"an else of a condition within an if",
     "void f() { if (x) version (none) {} else import a; }",
     {},
     {"a"}},
    {"an identifier set later in the file",
     "version (Extra) import a; version = Extra;",
     {},
     {"a"}},
    {"an identifier set nowhere", "version (Extra) import a; else import b;", {}, {"b"}},
    {"an identifier from a switch",
     "version (Extra) import a; else import b;",
     {"-version=Extra"},
     {"a"}},
    {"unittest blocks without the switch",
     "unittest { import a; } version (unittest) import b; else import c;",
     {},
     {"c"}},
    {"unittest blocks with the switch",
     "unittest { import a; } version (unittest) import b; else import c;",
     {"-unittest"},
     {"a", "b"}},
    {"debug without the switch",
     "debug import a; debug (Trace) import b; debug { import c; } else import d;",
     {},
     {"d"}},
    {"plain debug switch",
     "debug import a; debug (Trace) import b; debug { import c; } else import d;",
     {"-debug"},
     {"a", "b", "c"}},
    {"a debug identifier set in the file", "debug (Trace) import a; debug = Trace;", {}, {"a"}},
    {"the build's own target",
     "version (linux) import a; version (Windows) import b; else import c;",
     {},
     {"b"}},
    {"a target switch leaves the target open",
     "version (linux) import a; version (Windows) import b; else import c;",
     {"-mtriple=x86_64-pc-linux-gnu"},
     {"a", "b", "c"}},
    {"compiler and CPU identifiers and levels stay open",
     "version (LDC) import a; else import b; version (X86_64) import c; version (2) import d;",
     {},
     {"a", "b", "c", "d"}},
    {"static if and templates stay open",
     "static if (x) { import a; } else { import b; }",
     {},
     {"a", "b"}},
    {"a keyword after a dot, within a block",
     "void f() { a.version (none) import c; } import b;",
     {},
     {"b"}},
    {"a number running through a dot takes the prefix of a raw string",
     "void f() { auto s = 1.r\"\\\"}\"; version (none) import c; } import b;",
     {},
     {"b"}},
    {"an assignment (`debug = ...;`) is read up to its semicolon, into a block",
     "debug = {;} version (Y) import a; import b;",
     {},
     {"b"}},
    {"__EOF__ ends the file", "import a; auto s = \"__EOF__\"; __EOF__ import b;", {}, {"a"}},
    {"a function with contracts is one item",
     "version (none) int g() in {} out (r) {} do { import a; } import b;",
     {},
     {"b"}},
    {"try, catch and finally are one item",
     "void f() { version (none) try {} catch (E e) {} finally { import a; } } import b;",
     {},
     {"b"}},
    {"a condition after if (...) stays in the stretch around it",
     "version (none) static if (x) version (all) import a; import b;",
     {},
     {"b"}},
    {"a do statement ends with its while",
     "void f() { version (none) do {} while (x); else import a; }",
     {},
     {"a"}},
    {"a branch cut short by the end of the text reaches to it",
     "version (none) { mixin(q{ import a; }); }",
     {},
     {}},
    {"a comment sets no identifier",
     "/* version = A; */ // debug = B;\nversion (A) import a; debug (B) import b;",
     {},
     {}},
    {"a string literal still does, a mixin may compile it",
     "mixin(\"version = A;\"); version (A) import a;",
     {},
     {"a"}},
    {"a first line for the script interpreter", "#!/usr/bin/env rdmd '\nimport a;", {}, {"a"}},
};

// Files whose module the compiler imports, each once read wrongly: the
// module "util" must be on the list.
struct ImportedCase {
  std::string_view what;
  std::string_view text;
};

const ImportedCase kImported[] = {
    {"an if in a foreach body takes its own else",
     "void f(int[] xs, bool a) {\n  version (Windows) foreach (x; xs) if (a) {} else import "
     "util;\n}\n"},
    {"an if in a while body",
     "void f(bool a) {\n  version (Windows) while (a) if (a) {} else import util;\n}\n"},
    {"an if in a for body",
     "void f(bool a) {\n  version (Windows) for (;;) if (a) {} else import util;\n}\n"},
    {"an if in a synchronized body",
     "void f(Object o, bool a) {\n  version (Windows) synchronized (o) if (a) {} else import "
     "util;\n}\n"},
    {"an if after a label",
     "void f(bool a) {\n  version (Windows) L1: if (a) {} else import util;\n}\n"},
    {"nested ifs, each with its else",
     "void f(bool a, bool b) {\n  version (Windows) if (a) if (b) {} else {} else import "
     "util;\n}\n"},
    {"an if after a case label, read as undecided",
     "void f(int k, bool a) {\n  switch (k) {\n    version (Windows) case 1: if (a) {} else "
     "import util; break;\n    default:\n  }\n}\n"},
    {"a compiler's own identifier", "version (LDC_LLVM_1400) import util;\n"},
    {"a level in hex", "version (0x0) import util;\n"},
    {"a level in binary", "version (0b1) import util;\n"},
    {"a comment inside an assignment", "version /* on */ = Extra;\nversion (Extra) import util;\n"},
    {"U+2029 ends a line comment", "version (none) { // x\xE2\x80\xA9}\r\nimport util;\n"},
    {"U+2028 ends a line comment", "version (none) { // x\xE2\x80\xA8}\r\nimport util;\n"},
    {"U+2028 is white space between tokens",
     "version ( // {\xE2\x80\xA8Windows ) { import util; }\n"},
    {"a named character entity", "version (none) { enum c = '\\&therefore;'; }\nimport util;\n"},
};

TEST(InactiveRegions, ModulesTheCompilerImportsAreListed) {
  for (const ImportedCase& c : kImported) {
    const StringList names = findImports(c.text, windowsRun({}));
    EXPECT_TRUE(listContains(names, "util")) << c.what;
    EXPECT_TRUE(listContains(reference::findImports(c.text, windowsRun({})), "util"))
        << c.what << " (reference)";
  }
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / program)) return true;
  }
  return false;
}

// The modules of the current directory that the compiler's dependency
// file names as imported: lines "main (main.d) : private : util (util.d)".
StringList localImports(const std::string& depsFile) {
  StringList modules;
  std::istringstream lines(support::ScratchDir::contents(depsFile));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t kind = line.find(" : ");
    const std::size_t imported = kind == std::string::npos ? kind : line.find(" : ", kind + 3);
    if (imported == std::string::npos) continue;
    const std::size_t open = line.find(" (", imported + 3);
    if (open == std::string::npos || line.substr(open + 2, 1) == "/") continue;
    const std::string name = line.substr(imported + 3, open - imported - 3);
    if (!listContains(modules, name)) modules.push_back(name);
  }
  return modules;
}

class CompilerView : public support::ScratchDir {};

// The compiler's own view of the same files, where ldc is installed: every
// module of the directory that it imports is on kestrum's list.
TEST_F(CompilerView, EveryModuleTheCompilerImportsIsListed) {
  if (!onPath("ldmd2")) GTEST_SKIP() << "ldmd2 is not on PATH";
  put("util.d", "module util;\n");
  for (const ImportedCase& c : kImported) {
    put("main.d", c.text);
    std::filesystem::remove("deps.txt");
    const int status = std::system(
        "ldmd2 -o- -deps=deps.txt -mtriple=x86_64-windows-msvc main.d >compiler.txt 2>&1");
    ASSERT_EQ(status, 0) << c.what << ": " << contents("compiler.txt");
    const StringList listed = findImports(c.text, windowsRun({}));
    for (const std::string& module : localImports("deps.txt")) {
      EXPECT_TRUE(listContains(listed, module)) << c.what << ": " << module;
    }
  }
}

TEST(InactiveRegions, ConditionalFormsAsDReadsThem) {
  for (const Case& c : kCases) {
    EXPECT_EQ(findImports(c.text, windowsRun(c.switches)), c.names) << c.what;
    EXPECT_EQ(reference::findImports(c.text, windowsRun(c.switches)), c.names)
        << c.what << " (reference)";
  }
}

TEST(InactiveRegions, LineEndsAndByteOrderMarkDoNotMatter) {
  for (const Case& c : kCases) {
    std::string crlf = "\xEF\xBB\xBF";
    for (const char ch : c.text) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    EXPECT_EQ(findImports(crlf, windowsRun(c.switches)), c.names) << c.what;
  }
}

TEST(InactiveRegions, AResponseFileLeavesEverySwitchIdentifierOpen) {
  const std::string_view text =
      "version (Extra) import a; unittest { import b; } debug import c; version (Posix) import d;";
  EXPECT_EQ(findImports(text, windowsRun({}, true)), (StringList{"a", "b", "c", "d"}));
  EXPECT_EQ(findImports("version (none) import a;", windowsRun({}, true)), StringList{});
}

TEST(InactiveRegions, NestingTooDeepIsReadAsHavingNoCondition) {
  const std::string deep = std::string(kRegionNestingLimit + 1, '{') + "version (none) import a;";
  EXPECT_EQ(findImports(deep, windowsRun({})), StringList{"a"});
  EXPECT_EQ(reference::findImports(deep, windowsRun({})), StringList{"a"});
  const std::string shallow =
      std::string(kRegionNestingLimit - 2, '{') + "version (none) import a;";
  EXPECT_EQ(findImports(shallow, windowsRun({})), StringList{});
}

// Only blocks and condition branches nest the reading: a chain of else
// branches longer than the limit, in a block that is read token by token,
// is read to its end.
TEST(InactiveRegions, ElseBranchesDoNotCountTowardsTheNestingLimit) {
  const auto nested = [](int levels, std::string_view inside) {
    return std::string(levels, '{') + std::string(inside) + std::string(levels, '}') +
           " version (none) import a; import b;";
  };
  std::string chain = " void f() { version (all) {} if (x) {}";
  for (int i = 0; i < kRegionNestingLimit + 10; ++i) chain += " else if (y) g();";
  chain += " else { version (none) import c; } }";
  const std::string text = nested(kRegionNestingLimit - 3, chain);
  EXPECT_EQ(findImports(text, windowsRun({})), StringList{"b"});
  EXPECT_EQ(reference::findImports(text, windowsRun({})), StringList{"b"});
  const std::string tooDeep = nested(kRegionNestingLimit, chain);
  EXPECT_EQ(findImports(tooDeep, windowsRun({})), (StringList{"c", "a", "b"}));
  EXPECT_EQ(reference::findImports(tooDeep, windowsRun({})), (StringList{"c", "a", "b"}));
}

TEST(InactiveRegions, ATextTooLongIsReadAsHavingNoCondition) {
  const std::string head = "version (none) import a;";
  EXPECT_EQ(findImports(head + std::string(kRegionTextLimit, ' ') + "import b;", windowsRun({})),
            (StringList{"a", "b"}));
  EXPECT_EQ(findImports(head + std::string(1000, ' ') + "import b;", windowsRun({})),
            StringList{"b"});
}

TEST(InactiveRegions, RangesCoverTheBranchesOnly) {
  const std::string_view text = "import a; version (none) { import b; } import c;";
  const std::vector<TextRange> ranges = inactiveRanges(text, windowsRun({}));
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(text.substr(ranges[0].begin, ranges[0].end - ranges[0].begin), "{ import b; }");
  EXPECT_TRUE(inactiveRanges("import a; { } ", windowsRun({})).empty());
}

}  // namespace
}  // namespace kestrum
