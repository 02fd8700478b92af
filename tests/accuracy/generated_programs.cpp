// Generated D programs held against the compiler: no module, string-import
// file or library that ldmd2 reads for a program may be missing from what
// kestrum's discovery lists for it.
//
//   generated_programs WORK_DIR [--seed=N] [--programs=N] [--batch=N]
//                      [--jobs=N] [--minimise=N] [--report=FILE] [--keep]
//                      [--without=semicolon-comments]
//                      [--without=spaced-module-names]
//
// Each program is a package of its own: a root module, two modules the
// root may import, and leaf modules, one for every import written. Their
// imports stand under version, debug and static if conditions (surely
// compiled, undecided and inactive ones, else chains, attribute forms,
// dangling else under loops and labels, declarations and statements with
// several bodies), between strings, character literals and comments of
// every form, with comments between the tokens. The programs of a batch
// share one set of compiler switches and are compiled together with
// `ldmd2 -o- -deps=FILE -v`, every file of the batch a root so that every
// function body is analysed; a batch the compiler rejects is compiled
// program by program and the rejected programs are dropped.
//
// What the compiler needs for a program is what its -deps lines reach
// from the root; kestrum's view is collectSources() on the root with the
// conditions of the same switches on the native target, as the native
// build reads them. Each miss is put down to a form: the program is
// written again from the same choices with forms taken away (U+2028 line
// ends become LF, LDC_LLVM_... becomes LDC, hex levels decimal, braces
// around a dangling else, ...), which leaves what the compiler imports as
// it was; the form that still causes the miss when every other one is
// taken away names the rule at fault. The first misses of each rule
// (--minimise, 1 unless given) are minimised (items, then lines, blocks
// and comments of the file that reads the missing thing, each step held to
// the compiler) and printed, and appended to --report, as they are found.
// --without=semicolon-comments writes no comment holding a ';' between an
// import's tokens, --without=spaced-module-names no module name with
// blanks, line ends or comments around its dots (the scanner's limits). Exits with 1 when
// anything was missed or fewer than 90 % of the programs compiled. The
// same seed gives the same programs.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "deps/conditions.h"
#include "deps/sources.h"
#include "deps/string_imports.h"
#include "deps/target_versions.h"
#include "util/platform/platform.h"

namespace {

namespace fs = std::filesystem;
using kestrum::StringList;

// ---------------------------------------------------------------------------
// Deterministic choices.

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A stream of its own that starts where this one stands, for choices
  // added later: drawing from it leaves this stream's programs as they were.
  Rng fork() const { return Rng(state_ ^ 0x5DEECE66DULL); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// The programs.

// One top-level piece of a module, which minimisation takes out whole.
struct Item {
  std::string text;
};

struct SourceFile {
  std::string path;    // relative to the batch directory, "p3/app.d"
  std::string header;  // module declaration and assignments
  std::vector<Item> items;
};

struct Program {
  std::size_t index = 0;
  std::string package;  // "p3"
  std::string lineEnd;
  std::vector<SourceFile> files;                   // the root first
  std::map<std::string, std::string> stringFiles;  // name -> content
};

const char* const kLineSeparator = "\xE2\x80\xA8";
const char* const kParagraphSeparator = "\xE2\x80\xA9";

// Identifiers no switch and no assignment of the programs sets, among them
// target identifiers of other systems.
const std::vector<std::string> kUnsetIdentifiers = {
    "none",          "Windows",   "Win64",      "OSX",      "FreeBSD", "BigEndian",
    "Unset",         "MinGW",     "D_Coverage", "LDC_Nope", "mingw32", "Decoy",
    "CRuntime_Musl", "D_BetterC", "Cygwin",     "AArch64"};

// Rewrites that leave what the compiler imports as it was and take one
// form away; a miss that one of them makes kestrum find is of that form.
enum Tame : unsigned {
  kPlainLineEnds = 1,              // U+2028/U+2029 after // become LF
  kPlainIdentifiers = 2,           // LDC_LLVM_... becomes LDC
  kDecimalLevels = 4,              // 0x2, 0b11, 1_0 become 2, 3, 10
  kPlainAssignments = 8,           // no comments inside version = X;
  kNoEntities = 16,                // \&name; becomes \uXXXX
  kNoMarkersInStrings = 32,        // no /* */ /+ +/ // in string literals
  kPlainStringImports = 64,        // import("x") with nothing between
  kBracedStatements = 128,         // dangling else, several bodies in braces
  kNoSemicolonComments = 256,      // no comment holding ; between tokens
  kNoCommentsBetweenTokens = 512,  // the other comments between tokens
  kPlainModuleNames = 1024,        // nothing between a module name's parts
};

struct TameForm {
  unsigned flag;
  const char* rule;
};
const std::vector<TameForm> kTameForms = {
    {kPlainLineEnds, "U+2028/U+2029 end a // comment"},
    {kPlainIdentifiers, "compiler-prefixed identifiers (LDC_...) are undecided"},
    {kDecimalLevels, "hex, binary and underscored levels"},
    {kPlainAssignments, "version = X; with comments between its tokens"},
    {kNoEntities, "named character entities in literals"},
    {kNoMarkersInStrings, "comment markers inside string literals"},
    {kPlainStringImports, "import and ( with a comment between (string imports)"},
    {kBracedStatements,
     "else binds to the nearest if; a statement or declaration with several bodies"},
    {kNoSemicolonComments, "a ; inside a comment between an import's tokens"},
    {kNoCommentsBetweenTokens, "comments between tokens"},
    {kPlainModuleNames, "blanks, line ends or comments around the dots of a module name"},
};

// The pieces in the order given: the elements of a braced list are
// evaluated in order, the operands of + are not.
std::string join(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

std::string replaceAllOf(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class ProgramWriter {
 public:
  ProgramWriter(Rng& rng, Rng& later, Program& program, const StringList& predefined,
                std::size_t fileIndex, unsigned tame)
      : rng_(rng),
        later_(later),
        program_(program),
        predefined_(predefined),
        fileIndex_(fileIndex),
        tame_(tame) {}

  SourceFile write(const std::string& module, std::size_t itemCount) {
    SourceFile file;
    file.path = replaceDots(module) + ".d";
    file.header = "module " + module + ";\n";
    if (rng_.chance(50)) {
      localSet_ = true;
      file.header +=
          join({"version", assignmentGap(), "=", assignmentGap(), "Local", assignmentGap(), ";\n"});
    }
    if (rng_.chance(30)) {
      file.header +=
          rng_.chance(50) ? "debug = Dbg;\n" : join({"debug", assignmentGap(), "= 2;\n"});
    }
    if (rng_.chance(30)) {
      file.header +=
          rng_.chance(50) ? "// version = Decoy;\n" : "/* debug = Decoy; version = Decoy; */\n";
    }
    file.header += "struct Wt { int wm; }\n";
    for (std::size_t i = 0; i < itemCount; ++i) file.items.push_back(declarationItem(0));
    if (rng_.chance(20)) file.items.push_back(attributeTail());
    return file;
  }

  std::vector<std::string> takeImported() { return std::move(imported_); }

 private:
  static std::string replaceDots(std::string name) {
    std::replace(name.begin(), name.end(), '.', '/');
    return name;
  }
  bool tame(unsigned flag) const { return (tame_ & flag) != 0; }
  std::string unique(const char* stem) { return stem + std::to_string(counter_++); }

  // A module for an import: mostly a new leaf, sometimes one of the
  // program's two inner modules, which have imports of their own.
  std::string target() {
    if (rng_.chance(12)) {
      const std::string inner = program_.package + ".m" + std::to_string(1 + rng_.below(2));
      imported_.push_back(inner);
      return inner;
    }
    const std::string leaf =
        program_.package + ".t" + std::to_string(fileIndex_) + "_" + std::to_string(counter_++);
    imported_.push_back(leaf);
    return leaf;
  }

  // What may stand between two tokens.
  std::string gap() {
    const std::size_t kind = rng_.below(24);
    // The gaps of their own forms are taken away by those forms.
    if ((kind <= 2 || kind == 5) && tame(kNoCommentsBetweenTokens)) return " ";
    switch (kind) {
      case 0:
        return " /* { \" */ ";
      case 1:
        return " /+ /+ } +/ ' +/ ";
      case 2:
        return " // { /*\n";
      case 3:
        return tame(kPlainLineEnds) ? " // {\n" : std::string(" // {") + kLineSeparator;
      case 4:
        return tame(kPlainLineEnds) ? " // }\n" : std::string(" // }") + kParagraphSeparator;
      case 5:
        return " /** doc } */ ";
      case 6:
        return tame(kNoSemicolonComments) ? " " : " /* a; */ ";
      case 7:
        return "\n";
      case 8:
        return "\t";
      default:
        return " ";
    }
  }

  std::string assignmentGap() {
    const std::string g = gap();
    return tame(kPlainAssignments) ? " " : g;
  }

  std::string level(std::string written) {
    if (!tame(kDecimalLevels)) return written;
    static const std::map<std::string, std::string> decimal = {
        {"0x2", "2"},  {"0X3", "3"},  {"0b1", "1"}, {"0B11", "3"},
        {"1_0", "10"}, {"0x_1", "1"}, {"0b11", "3"}};
    const auto found = decimal.find(written);
    return found == decimal.end() ? written : found->second;
  }

  std::string versionIdentifier() {
    switch (rng_.below(9)) {
      case 0:
      case 1: {
        const std::string& id = rng_.pick(predefined_);
        return tame(kPlainIdentifiers) && id.starts_with("LDC_") ? "LDC" : id;
      }
      case 2:
        return localSet_ ? "Local" : "Unset";
      case 3:
        return "Feat";
      case 4: {
        static const std::vector<std::string> levels = {"1",   "3",    "7",   "0x2",  "0X3",
                                                        "0b1", "0B11", "1_0", "0x_1", "0"};
        return level(rng_.pick(levels));
      }
      case 5:
        for (const std::string& id : predefined_) {
          if (id.starts_with("LDC_")) return tame(kPlainIdentifiers) ? "LDC" : id;
        }
        return "LDC";
      default:
        return rng_.pick(kUnsetIdentifiers);
    }
  }

  std::string condition() {
    switch (rng_.below(10)) {
      case 0:
        return "debug";
      case 1: {
        static const std::vector<std::string> ids = {"Dbg", "Other", "1", "2", "0x2", "0b11"};
        const std::string g = gap();
        return join({"debug", g, "(", level(rng_.pick(ids)), ")"});
      }
      case 2: {
        static const std::vector<std::string> tests = {"true", "false", "is(int)", "1 > 2"};
        const std::string g = gap();
        return join({"static if", g, "(", rng_.pick(tests), ")"});
      }
      case 3:
        return rng_.chance(50) ? "version (unittest)" : "version(assert)";
      default:
        return join({"version", gap(), "(", gap(), versionIdentifier(), gap(), ")"});
    }
  }

  // An import as a declaration (moduleScope) or as a statement.
  // A module name as an import statement may write it: D reads its parts
  // as tokens, with anything between them that may stand between tokens.
  std::string spaced(const std::string& module) {
    static const std::vector<std::string> betweens = {" . ", ".\n", "./*c*/", " /+ +/ .",
                                                      ".// c\n"};
    if (!later_.chance(10)) return module;
    const std::string& between = later_.pick(betweens);
    if (tame(kPlainModuleNames)) return module;
    const std::size_t dot = module.find('.');
    return module.substr(0, dot) + between + module.substr(dot + 1);
  }

  std::string payload(bool moduleScope) {
    const std::string module = target();
    const std::string name = spaced(module);
    switch (rng_.below(moduleScope ? 9 : 7)) {
      case 0:
        return join({"import ", name, ",", gap(), spaced(target()), ";"});
      case 1:
        return join({"import ", unique("a"), gap(), "=", gap(), name, ";"});
      case 2:
        if (module.ends_with(".m1") || module.ends_with(".m2")) return "import " + name + ";";
        return join({"import ", name, gap(), ":", gap(), unique("l"), " = leaf;"});
      case 3:
        return "static import " + name + ";";
      case 4:
        return "mixin(\"import " + module + ";\");";
      case 5:
        return "mixin(q{import " + module + ";});";
      case 7:
        return "public import " + name + ";";
      case 8:
        return join({"private", gap(), "import ", name, ";"});
      default:
        return join({"import", gap(), name, gap(), ";"});
    }
  }

  std::string withoutMarkers(std::string text) {
    if (!tame(kNoMarkersInStrings)) return text;
    for (const char* marker : {"/*", "*/", "/+", "+/", "//"}) {
      text = replaceAllOf(text, marker, std::string(1, marker[0]) + " " + marker[1]);
    }
    return text;
  }

  std::string withoutEntities(std::string text) {
    if (!tame(kNoEntities)) return text;
    text = replaceAllOf(text, "\\&amp;", "\\x26");
    text = replaceAllOf(text, "\\&therefore;", "\\u2234");
    text = replaceAllOf(text, "\\&thetasym;", "\\u03D1");
    text = replaceAllOf(text, "\\&CounterClockwiseContourIntegral;", "\\u2233");
    return replaceAllOf(text, "\\&hearts;", "\\u2665");
  }

  std::string stringLiteral() {
    static const std::vector<std::string> hostile = {
        "{", "}", "/*", "*/", "//",      "/+", "+/", "else", "version (none) {",
        "(", ")", "'",  "q{", "src/*.d", "*/}"};
    const std::string first = rng_.pick(hostile);
    const std::string h = withoutMarkers(first + " " + rng_.pick(hostile));
    switch (rng_.below(15)) {
      case 0:
        return withoutEntities("\"" + h + " \\\" \\\\ \\n \\x7B \\u2028 \\175 \\&amp;\"");
      case 1:
        return withoutEntities("\"\\&therefore; \\&thetasym; " + h + "\"");
      case 2:
        return "r\"" + h + " \\\"";
      case 3:
        return "`" + h + " \" \\`";
      case 5:
        return withoutMarkers("q\"( ( { ) \" /* )\"");
      case 6:
        return "q\"[ [ \" " + h + " ] ]\"";
      case 7:
        return "q\"{ { \" } }\"";
      case 8:
        return "q\"< < " + h + " > \" >\"";
      case 9:
        return "q\"|" + h + " \"|\"";
      case 10:
        return "q\"EOS\nx " + h + " \"\nEOS\"";
      case 11:
        return "q{ { \"}\" '}' /* } */ } }";
      case 12: {
        static const std::vector<std::string> postfixes = {"c", "w", "d"};
        return "\"" + h + "\"" + rng_.pick(postfixes);
      }
      case 13:
        return "\"" + h + "\n" + h + "\"";
      default:
        return "\"" + h + "\"";
    }
  }

  std::string characterLiteral() {
    static const std::vector<std::string> literals = {"'{'",
                                                      "'}'",
                                                      "'\"'",
                                                      "'\\''",
                                                      "'\\\\'",
                                                      "'\\&therefore;'",
                                                      "'\\&amp;'",
                                                      "'\\&thetasym;'",
                                                      "'\\u007B'",
                                                      "'\\x7D'",
                                                      "'\\175'",
                                                      "'/'",
                                                      "'\\U0001F600'",
                                                      "'\\&hearts;'",
                                                      "'\\&CounterClockwiseContourIntegral;'"};
    const std::string& literal = rng_.pick(literals);
    return withoutEntities(literal);
  }

  std::string lineSeparator() const { return tame(kPlainLineEnds) ? "\n" : kLineSeparator; }
  std::string paragraphSeparator() const {
    return tame(kPlainLineEnds) ? "\n" : kParagraphSeparator;
  }

  std::string comment() {
    switch (rng_.below(9)) {
      case 0:
        return "// {" + lineSeparator();
      case 1:
        return "// } \"" + paragraphSeparator();
      case 2:
        return "/* { \" ' */";
      case 3:
        return "/+ { /+ } \" +/ /* +/";
      case 4:
        return "/** version = Decoy; { */";
      case 5:
        return "// enum x = import(\"absent.txt\");\n";
      default:
        return "// { \" /* '\n";
    }
  }

  std::string stringImport() {
    const std::string name = program_.package + "_" + std::to_string(fileIndex_) + "_" +
                             std::to_string(counter_++) + ".txt";
    program_.stringFiles[name] = "text";
    const std::string plain = "import(\"" + name + "\")";
    switch (rng_.below(5)) {
      case 0: {
        const std::string g = gap();
        return tame(kPlainStringImports) ? plain : "import" + g + "(\"" + name + "\")";
      }
      case 1:
        return tame(kPlainStringImports) ? plain : "import // x\n(\"" + name + "\")";
      case 2:
        return tame(kPlainStringImports) ? plain : "import/**/(\"" + name + "\")";
      default:
        return plain;
    }
  }

  std::string library() {
    const std::string name = "lib_" + program_.package + "_" + std::to_string(fileIndex_) + "_" +
                             std::to_string(counter_++);
    switch (rng_.below(3)) {
      case 0:
        return join({"pragma", gap(), "(lib,", gap(), "\"", name, "\");"});
      default:
        return "pragma(lib, \"" + name + "\");";
    }
  }

  // A declaration that imports nothing: strings, comments, string imports.
  std::string noise(bool moduleScope) {
    switch (rng_.below(moduleScope ? 7 : 5)) {
      case 1:
        if (rng_.chance(50)) return join({"enum ", unique("c"), " = ", characterLiteral(), ";"});
        return join(
            {"enum ", unique("c"), " = [", characterLiteral(), ", ", characterLiteral(), "];"});
      case 2:
        return comment();
      case 3:
        return join({"enum ", unique("j"), " = ", stringImport(), ";"});
      case 4:
        return join({moduleScope ? "enum " : "auto ", unique("v"), " = ", stringLiteral(),
                     ".length + ", characterLiteral(), ";"});
      case 5:
        return library();
      default:
        return join({"enum ", unique("s"), " = ", stringLiteral(), ";"});
    }
  }

  std::string noiseLines(bool moduleScope) {
    std::string text;
    while (rng_.chance(45)) text += noise(moduleScope) + "\n";
    return text;
  }

  std::string functionBody(int depth) {
    std::string body =
        "int k = 1; int[] xs = [1]; Object o = new Object; Wt w; k += cast(int) xs.length + "
        "w.wm;\n";
    const std::size_t statements = 1 + rng_.below(3);
    for (std::size_t i = 0; i < statements; ++i) body += statement(depth) + "\n";
    return body;
  }

  std::string block(bool moduleScope, int depth) {
    std::string text = join({"{\n", noiseLines(moduleScope), payload(moduleScope), "\n"});
    if (depth < 2 && rng_.chance(25)) {
      text += moduleScope ? declarationText(depth + 1) : statement(depth + 1);
      text += "\n";
    }
    return join({text, noiseLines(moduleScope), "}"});
  }

  std::string branch(bool moduleScope, int depth) {
    return rng_.chance(50) ? block(moduleScope, depth) : payload(moduleScope);
  }

  // "else ..." chains after a condition's body.
  std::string elseChain(bool moduleScope, int depth) {
    std::string text;
    while (rng_.chance(40)) {
      if (rng_.chance(50)) {
        text += join({"\nelse", gap(), condition(), " ", branch(moduleScope, depth)});
      } else {
        text += "\nelse " + branch(moduleScope, depth);
        break;
      }
    }
    return text;
  }

  std::string braced(const std::string& text) {
    return tame(kBracedStatements) ? "{ " + text + " }" : text;
  }

  // A statement whose last part is an if with an else of its own, so that
  // an else after it belongs to that if and not to the condition before.
  std::string danglingElse(int depth) {
    static const std::vector<std::string> heads = {"foreach (x; xs)",
                                                   "foreach_reverse (x; xs)",
                                                   "while (k)",
                                                   "for (; k;)",
                                                   "synchronized (o)",
                                                   "synchronized",
                                                   "with (w)",
                                                   "scope (exit)",
                                                   "scope (failure)",
                                                   "if (k)",
                                                   "LABEL:"};
    std::string head = rng_.pick(heads);
    if (head == "LABEL:") head = unique("L") + ":";
    if (head.starts_with("foreach")) head.replace(head.find("x;"), 1, unique("x"));
    const std::string inner = "if (k) {} else " + block(false, depth);
    if (head == "if (k)") return join({head, " ", braced(inner), " else ", block(false, depth)});
    return head + " " + braced(inner);
  }

  std::string severalBodies(int depth) {
    switch (rng_.below(3)) {
      case 0:
        return braced(join({"try ", block(false, depth), " catch (Exception e) ",
                            block(false, depth), " finally ", block(false, depth)}));
      case 1:
        return braced("try {} catch (Exception e) " + block(false, depth));
      default:
        return braced("try " + block(false, depth) + " finally {}");
    }
  }

  std::string statement(int depth) {
    switch (rng_.below(9)) {
      case 0:
        return noise(false);
      case 1:
        return join({condition(), " ", danglingElse(depth), elseChain(false, depth)});
      case 2:
        return join({condition(), " ", severalBodies(depth), elseChain(false, depth)});
      case 3:
        return "if (k) " +
               braced(join({condition(), " ", branch(false, depth), elseChain(false, depth)}));
      case 4:
        return danglingElse(depth);
      case 5:
        return join(
            {condition(), gap(), condition(), " ", branch(false, depth), elseChain(false, depth)});
      default:
        return join({condition(), " ", branch(false, depth), elseChain(false, depth)});
    }
  }

  std::string contracts() {
    const std::size_t kind = rng_.below(4);
    if (tame(kBracedStatements)) return " ";
    switch (kind) {
      case 0:
        return " in (true) out (r) { assert(r == 0); } do ";
      case 1:
        return " in { assert(true); } do ";
      case 2:
        return " out (r) {} do ";
      default:
        return " ";
    }
  }

  std::string declarationText(int depth) {
    switch (rng_.below(14)) {
      case 0:
      case 1:
        return join({condition(), " ", branch(true, depth), elseChain(true, depth)});
      case 2: {
        const std::string c = condition();
        const std::string function = join(
            {"int ", unique("f"), "()", contracts(), "{\n", functionBody(depth), "return 0; }"});
        return join({c, " ", braced(function), elseChain(true, depth)});
      }
      case 3:
        return join({"void ", unique("f"), "() {\n", functionBody(depth), "}"});
      case 4: {
        const std::string c = condition();
        return join({c, " ",
                     braced(join({"static if (true) ", condition(), " ", branch(true, depth),
                                  elseChain(true, depth)}))});
      }
      case 5:
        return join({condition(), " class ", unique("C"), " { void m() {\n", functionBody(depth),
                     "} }", elseChain(true, depth)});
      case 6:
        return join({"struct ", unique("S"), " { ", condition(), ":\n", noiseLines(true),
                     payload(true), "\n}"});
      case 7:
        return join(
            {"struct ", unique("S"), " { ", condition(), " {} else:\n", payload(true), "\n}"});
      case 8:
        return join({"unittest {\n", functionBody(depth), "}"});
      case 9:
        return join({"template ", unique("T"), "() ", block(true, depth)});
      case 10:
        return join({condition(), " { // x", lineSeparator(), "}\n", payload(true)});
      case 11:
        return join({noise(true), " ", payload(true)});
      default:
        return noise(true);
    }
  }

  Item declarationItem(int depth) {
    Item item;
    item.text = declarationText(depth);
    return item;
  }

  // "version (X):" to the end of the file, with an else: form sometimes.
  Item attributeTail() {
    Item item;
    item.text = rng_.chance(50) ? join({condition(), ":\n", payload(true)})
                                : join({condition(), " {} else:\n", payload(true)});
    return item;
  }

  Rng& rng_;
  Rng& later_;  // the choices added after the first programs were quoted
  Program& program_;
  const StringList& predefined_;
  std::size_t fileIndex_;
  unsigned tame_;
  std::size_t counter_ = 0;
  bool localSet_ = false;
  std::vector<std::string> imported_;
};

// Each program and each batch's switches from a stream of its own, so that
// a program can be written again with forms taken away.
Rng programRng(std::uint64_t seed, std::size_t index) {
  return Rng(seed * 0x100000001B3ULL + 2 * index + 1);
}

Program generateProgram(Rng rng, std::size_t index, const StringList& predefined,
                        unsigned tame = 0) {
  Rng later = rng.fork();
  Program program;
  program.index = index;
  program.package = "p" + std::to_string(index);
  const std::size_t style = rng.below(10);
  program.lineEnd = style < 7 ? "\n" : style < 9 ? "\r\n" : "\r";
  std::set<std::string> imported;
  const std::vector<std::string> modules = {program.package + ".app", program.package + ".m1",
                                            program.package + ".m2"};
  for (std::size_t i = 0; i < modules.size(); ++i) {
    ProgramWriter writer(rng, later, program, predefined, i, tame);
    const std::size_t items = 2 + rng.below(5);
    program.files.push_back(writer.write(modules[i], items));
    for (const std::string& module : writer.takeImported()) imported.insert(module);
  }
  for (const std::string& module : imported) {
    if (module.ends_with(".m1") || module.ends_with(".m2")) continue;
    std::string path = module;
    std::replace(path.begin(), path.end(), '.', '/');
    program.files.push_back({path + ".d", "module " + module + ";\nint leaf;\n", {}});
  }
  return program;
}

std::string render(const SourceFile& file, const std::string& lineEnd) {
  std::string text = file.header;
  for (const Item& item : file.items) text += item.text + "\n";
  if (lineEnd == "\n") return text;
  std::string converted;
  for (char c : text) {
    if (c == '\n') {
      converted += lineEnd;
    } else {
      converted += c;
    }
  }
  return converted;
}

// ---------------------------------------------------------------------------
// The compiler's view.

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CompilerView {
  bool accepted = false;
  std::string log;
  // importer file -> imported files, both relative to the directory.
  std::map<std::string, std::set<std::string>> modules;
  std::map<std::string, std::set<std::string>> stringImports;  // importer -> names
  std::set<std::string> libraries;
};

// `ldmd2 -o- -deps -v` on the files, run in `directory`.
CompilerView compile(const fs::path& directory, const StringList& files,
                     const StringList& switches) {
  std::string command =
      "cd " + shellQuoted(directory.string()) + " && ldmd2 -o- -deps=deps.txt -v -J=. -I=.";
  for (const std::string& s : switches) command += " " + shellQuoted(s);
  for (const std::string& f : files) command += " " + shellQuoted(f);
  command += " >compile.log 2>&1";
  fs::remove(directory / "deps.txt");
  CompilerView view;
  view.accepted = std::system(command.c_str()) == 0;
  const std::string log = readFile(directory / "compile.log");
  std::istringstream logLines(log);
  std::string line;
  while (std::getline(logLines, line)) {
    if (line.starts_with("library "))
      view.libraries.insert(line.substr(line.find_last_of(' ') + 1));
    if (line.find("Error") != std::string::npos && view.log.size() < 2000) view.log += line + "\n";
  }
  if (!view.accepted) return view;
  std::istringstream deps(readFile(directory / "deps.txt"));
  while (std::getline(deps, line)) {
    // importer (FILE) : kind : imported (FILE)[:symbols]
    const std::size_t open1 = line.find(" (");
    const std::size_t close1 = line.find(") : ", open1);
    if (open1 == std::string::npos || close1 == std::string::npos) continue;
    const std::string importer = line.substr(open1 + 2, close1 - open1 - 2);
    const std::size_t kindEnd = line.find(" : ", close1 + 4);
    if (kindEnd == std::string::npos) continue;
    const std::string kind = line.substr(close1 + 4, kindEnd - close1 - 4);
    const std::size_t nameStart = kindEnd + 3;
    const std::size_t open2 = line.find(" (", nameStart);
    const std::size_t close2 = line.find(')', open2);
    if (open2 == std::string::npos || close2 == std::string::npos) continue;
    const std::string name = line.substr(nameStart, open2 - nameStart);
    std::string imported = line.substr(open2 + 2, close2 - open2 - 2);
    if (imported.starts_with("./")) imported.erase(0, 2);
    if (kind == "string") {
      view.stringImports[importer].insert(name);
    } else if (!imported.starts_with("/")) {
      view.modules[importer].insert(imported);
    }
  }
  return view;
}

// The files the compiler needs for the root: what its imports reach.
std::set<std::string> reached(const CompilerView& view, const std::string& root) {
  std::set<std::string> seen{root};
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    const std::string file = todo.back();
    todo.pop_back();
    const auto edges = view.modules.find(file);
    if (edges == view.modules.end()) continue;
    for (const std::string& next : edges->second) {
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return seen;
}

// ---------------------------------------------------------------------------
// kestrum's view.

struct KestrumView {
  std::set<std::string> files;  // relative to the directory
  std::map<std::string, kestrum::StringImports> reads;
};

KestrumView discover(const fs::path& directory, const std::string& root,
                     const kestrum::DiscoveryRules& rules) {
  const std::string prefix = directory.string() + "/";
  kestrum::DiscoveryRules withDigests = rules;
  withDigests.withDigests = true;
  const kestrum::SourceList listed =
      kestrum::collectSources({prefix + root}, false, {directory.string()}, withDigests);
  KestrumView view;
  for (const kestrum::ListedFile& entry : listed.files) {
    std::string file = entry.name;
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.starts_with(prefix)) file.erase(0, prefix.size());
    view.files.insert(file);
    if (entry.digest.stringImports) view.reads[file] = *entry.digest.stringImports;
  }
  return view;
}

// ---------------------------------------------------------------------------
// Misses and their minimisation.

struct Miss {
  std::string kind;      // "module", "string import", "library"
  std::string importer;  // the file that reads it
  std::string what;      // the file, the string-import name or the library
};

bool contains(const StringList& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The library names carry the package and file index of their pragma.
std::string libraryImporter(const Program& program, const std::string& library) {
  const std::string prefix = "lib_" + program.package + "_";
  if (!library.starts_with(prefix)) return {};
  const std::size_t index = std::stoul(library.substr(prefix.size()));
  return index < program.files.size() ? program.files[index].path : std::string();
}

std::vector<Miss> missesOf(const Program& program, const CompilerView& compiler,
                           const KestrumView& kestrum) {
  std::vector<Miss> misses;
  const std::string& root = program.files.front().path;
  const std::set<std::string> needed = reached(compiler, root);
  for (const std::string& file : needed) {
    if (!kestrum.files.contains(file)) continue;
    const auto edges = compiler.modules.find(file);
    if (edges != compiler.modules.end()) {
      for (const std::string& imported : edges->second) {
        if (!kestrum.files.contains(imported)) misses.push_back({"module", file, imported});
      }
    }
    const auto reads = kestrum.reads.find(file);
    const auto strings = compiler.stringImports.find(file);
    if (strings != compiler.stringImports.end()) {
      for (const std::string& name : strings->second) {
        if (reads == kestrum.reads.end() || !contains(reads->second.names, name)) {
          misses.push_back({"string import", file, name});
        }
      }
    }
  }
  for (const std::string& library : compiler.libraries) {
    const std::string file = libraryImporter(program, library);
    if (file.empty() || !needed.contains(file) || !kestrum.files.contains(file)) continue;
    const auto reads = kestrum.reads.find(file);
    if (reads == kestrum.reads.end() || !contains(reads->second.libraries, library)) {
      misses.push_back({"library", file, library});
    }
  }
  return misses;
}

struct Settings {
  fs::path work;
  std::uint64_t seed = 1;
  std::size_t programs = 2000;
  std::size_t batch = 25;
  std::size_t jobs = 4;
  std::size_t minimise = 1;  // misses minimised and reported per rule
  std::optional<fs::path> report;
  // Forms no program is written with (--without=...).
  unsigned without = 0;
  bool keep = false;
};

struct Batch {
  StringList switches;
  std::vector<Program> programs;
};

StringList batchSwitches(Rng& rng) {
  static const std::vector<std::string> choices = {
      "-version=Feat", "-debug", "-debug=Dbg", "-debug=2", "-unittest", "-version=3", "-release"};
  StringList switches;
  for (const std::string& s : choices) {
    if (rng.chance(25)) switches.push_back(s);
  }
  return switches;
}

kestrum::DiscoveryRules rulesFor(const StringList& switches) {
  kestrum::TargetVersions target = kestrum::targetVersionsOf(kestrum::platform::ownSystem());
  kestrum::DiscoveryRules rules;
  rules.conditions =
      kestrum::conditionsOf(switches, false, std::move(target.sure), std::move(target.possible));
  rules.scanWorkers = 1;
  return rules;
}

void writeProgram(const fs::path& directory, const Program& program) {
  for (const SourceFile& file : program.files) {
    writeFile(directory / file.path, render(file, program.lineEnd));
  }
  for (const auto& [name, content] : program.stringFiles) writeFile(directory / name, content);
}

StringList filesOf(const Program& program) {
  StringList files;
  for (const SourceFile& file : program.files) files.push_back(file.path);
  return files;
}

// Whether the miss still shows with `text` as the importer's text: the
// compiler accepts the importer compiled alone and reads the thing, and
// kestrum does not list it.
bool stillMissed(const fs::path& directory, const Program& program, const Miss& miss,
                 const std::string& text, const StringList& switches,
                 const kestrum::DiscoveryRules& rules) {
  writeFile(directory / miss.importer, text);
  const CompilerView compiler = compile(directory, {miss.importer}, switches);
  if (!compiler.accepted) return false;
  const KestrumView kestrum = discover(directory, miss.importer, rules);
  const auto reads = kestrum.reads.find(miss.importer);
  if (miss.kind == "module") {
    const auto edges = compiler.modules.find(miss.importer);
    return edges != compiler.modules.end() && edges->second.contains(miss.what) &&
           !kestrum.files.contains(miss.what);
  }
  if (miss.kind == "string import") {
    const auto strings = compiler.stringImports.find(miss.importer);
    return strings != compiler.stringImports.end() && strings->second.contains(miss.what) &&
           (reads == kestrum.reads.end() || !contains(reads->second.names, miss.what));
  }
  (void)program;
  return compiler.libraries.contains(miss.what) &&
         (reads == kestrum.reads.end() || !contains(reads->second.libraries, miss.what));
}

// The importer's text, as small as the miss allows.
std::string minimise(const fs::path& directory, const Program& program, const Miss& miss,
                     const StringList& switches, const kestrum::DiscoveryRules& rules) {
  const auto file = std::find_if(program.files.begin(), program.files.end(),
                                 [&](const SourceFile& f) { return f.path == miss.importer; });
  SourceFile current = *file;
  int budget = 400;
  const auto holds = [&](const SourceFile& candidate) {
    --budget;
    return stillMissed(directory, program, miss, render(candidate, program.lineEnd), switches,
                       rules);
  };
  for (bool progress = true; progress && budget > 0;) {
    progress = false;
    for (std::size_t i = current.items.size(); i-- > 0 && budget > 0;) {
      SourceFile candidate = current;
      candidate.items.erase(candidate.items.begin() + static_cast<std::ptrdiff_t>(i));
      if (holds(candidate)) {
        current = std::move(candidate);
        progress = true;
      }
    }
  }
  // Then line by line, on the text as one item.
  std::vector<std::string> lines;
  {
    std::string text = render(current, "\n");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part + "\n";
    return text;
  };
  const auto asFile = [&](const std::vector<std::string>& parts) {
    SourceFile f;
    f.path = current.path;
    f.items.push_back({joined(parts)});
    return f;
  };
  const auto splitLines = [](const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) parts.push_back(line);
    return parts;
  };
  const auto braceBalance = [](const std::string& line) {
    return std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
  };
  // Lines [first, last] taken out, when the miss stays without them.
  const auto dropped = [&](std::size_t first, std::size_t last) {
    std::vector<std::string> candidate = lines;
    candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(first),
                    candidate.begin() + static_cast<std::ptrdiff_t>(last + 1));
    if (!holds(asFile(candidate))) return false;
    lines = std::move(candidate);
    return true;
  };
  for (bool progress = true; progress && budget > 0;) {
    progress = false;
    // Single lines, then blocks whose braces balance over their lines; the
    // module line stays.
    for (std::size_t i = lines.size(); i-- > 1 && budget > 0;) {
      if (i < lines.size() && dropped(i, i)) progress = true;
    }
    for (std::size_t i = lines.size(); i-- > 1 && budget > 0;) {
      if (i >= lines.size() || braceBalance(lines[i]) <= 0) continue;
      long depth = 0;
      for (std::size_t j = i; j < lines.size(); ++j) {
        depth += braceBalance(lines[j]);
        if (depth > 0) continue;
        if (dropped(i, j)) progress = true;
        break;
      }
    }
    // Comments between tokens, each replaced by a blank.
    for (const char* comment : {" /* { \" */ ", " /+ /+ } +/ ' +/ ", " // { /*\n", " /** doc } */ ",
                                " /* a; */ ", " // {\xE2\x80\xA8", " // }\xE2\x80\xA9"}) {
      std::string text = joined(lines);
      for (std::size_t at = text.find(comment); at != std::string::npos && budget > 0;
           at = text.find(comment, at + 1)) {
        std::string candidate = text;
        candidate.replace(at, std::strlen(comment), " ");
        if (holds(asFile(splitLines(candidate)))) {
          text = std::move(candidate);
          lines = splitLines(text);
          progress = true;
        }
      }
    }
  }
  writeFile(directory / miss.importer, render(*file, program.lineEnd));
  return joined(lines);
}

std::string visible(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, kLineSeparator) == 0) {
      shown += "<U+2028>";
      i += 2;
    } else if (text.compare(i, 3, kParagraphSeparator) == 0) {
      shown += "<U+2029>";
      i += 2;
    } else if (text[i] == '\r') {
      shown += "<CR>";
    } else {
      shown += text[i];
    }
  }
  return shown;
}

std::string moduleOfFile(std::string file) {
  if (file.ends_with(".d")) file.erase(file.size() - 2);
  std::replace(file.begin(), file.end(), '/', '.');
  return file;
}

struct Outcome {
  std::size_t accepted = 0, rejected = 0, needed = 0, extras = 0, programsMissing = 0;
  std::map<std::string, std::size_t> missesByKind;
  std::map<std::string, std::size_t> missesByRule;  // "kind: rule"
  std::map<std::string, std::size_t> reportedByRule;
  std::vector<std::string> firstRejections;
};

// Whether kestrum finds what was missed when the importer holds `text`
// instead, read from a copy beside the program.
bool kestrumFinds(const fs::path& directory, const Miss& miss, const std::string& text,
                  const kestrum::DiscoveryRules& rules) {
  const fs::path copy = directory / "tamed" / miss.importer;
  writeFile(copy, text);
  kestrum::DiscoveryRules withDigests = rules;
  withDigests.withDigests = true;
  const kestrum::SourceList found =
      kestrum::collectSources({copy.string()}, false, {directory.string()}, withDigests);
  StringList listed;
  for (const kestrum::ListedFile& entry : found.files) listed.push_back(entry.name);
  for (std::string& file : listed) std::replace(file.begin(), file.end(), '\\', '/');
  if (miss.kind == "module") return contains(listed, (directory / miss.what).string());
  if (found.files.empty() || !found.files.front().digest.stringImports) return false;
  const kestrum::StringImports& reads = *found.files.front().digest.stringImports;
  return contains(miss.kind == "string import" ? reads.names : reads.libraries, miss.what);
}

class Check {
 public:
  Check(const Settings& settings, const StringList& predefined)
      : settings_(settings), predefined_(predefined) {}

  void runBatch(std::size_t batchIndex, const Batch& batch) {
    const fs::path directory = settings_.work / ("batch" + std::to_string(batchIndex));
    fs::remove_all(directory);
    fs::create_directories(directory);
    StringList files;
    for (const Program& program : batch.programs) {
      writeProgram(directory, program);
      for (const std::string& f : filesOf(program)) files.push_back(f);
    }
    const kestrum::DiscoveryRules rules = rulesFor(batch.switches);
    CompilerView whole = compile(directory, files, batch.switches);
    for (const Program& program : batch.programs) {
      CompilerView own;
      const CompilerView* view = &whole;
      if (!whole.accepted) {
        own = compile(directory, filesOf(program), batch.switches);
        view = &own;
      }
      if (!view->accepted) {
        std::lock_guard lock(mutex_);
        ++outcome_.rejected;
        if (outcome_.firstRejections.size() < 5) {
          outcome_.firstRejections.push_back(program.package + ": " + view->log);
        }
        continue;
      }
      const KestrumView kestrum = discover(directory, program.files.front().path, rules);
      const std::vector<Miss> misses = missesOf(program, *view, kestrum);
      const std::set<std::string> needed = reached(*view, program.files.front().path);
      std::size_t extras = 0;
      for (const std::string& file : kestrum.files) extras += needed.contains(file) ? 0 : 1;
      {
        std::lock_guard lock(mutex_);
        ++outcome_.accepted;
        outcome_.programsMissing += misses.empty() ? 0 : 1;
        outcome_.needed += needed.size();
        outcome_.extras += extras;
      }
      for (const Miss& miss : misses) {
        const std::string rule = ruleOf(directory, program, miss, rules);
        // Counted and reported by the first rule: the others of a miss are
        // mostly forms that the first one's fault sits in.
        const std::string key =
            miss.kind + ": " + rule.substr(0, std::min(rule.find(" | "), rule.find(':')));
        bool first = false;
        {
          std::lock_guard lock(mutex_);
          ++outcome_.missesByKind[miss.kind];
          ++outcome_.missesByRule[key];
          first = outcome_.reportedByRule[key]++ < settings_.minimise;
        }
        if (first) report(directory, program, miss, rule, batch.switches, rules);
      }
    }
    if (!settings_.keep) fs::remove_all(directory);
  }

  const Outcome& outcome() const { return outcome_; }

 private:
  std::string importerText(const Program& program, const Miss& miss, unsigned tame) const {
    const Program tamed = generateProgram(programRng(settings_.seed, program.index), program.index,
                                          predefined_, tame | settings_.without);
    for (const SourceFile& file : tamed.files) {
      if (file.path == miss.importer) return render(file, tamed.lineEnd);
    }
    return {};
  }

  // The forms that cause the miss alone: the program written again with
  // every other form taken away still has it. Failing that, the forms
  // without which it goes away. None when it stays without any of them.
  std::string ruleOf(const fs::path& directory, const Program& program, const Miss& miss,
                     const kestrum::DiscoveryRules& rules) const {
    unsigned all = 0;
    for (const TameForm& form : kTameForms) all |= form.flag;
    if (!kestrumFinds(directory, miss, importerText(program, miss, all), rules)) {
      return "no form taken away explains it";
    }
    std::string alone, needed;
    for (const TameForm& form : kTameForms) {
      if (!kestrumFinds(directory, miss, importerText(program, miss, all & ~form.flag), rules)) {
        alone += (alone.empty() ? "" : " | ") + std::string(form.rule);
      }
      if (kestrumFinds(directory, miss, importerText(program, miss, form.flag), rules)) {
        needed += (needed.empty() ? "" : " | ") + std::string(form.rule);
      }
    }
    if (!alone.empty()) return alone;
    return "several forms together: " + needed;
  }

  void report(const fs::path& directory, const Program& program, const Miss& miss,
              const std::string& rule, const StringList& switches,
              const kestrum::DiscoveryRules& rules) {
    const std::string small = minimise(directory, program, miss, switches, rules);
    std::string entry = "### " + miss.kind + " missed: " +
                        (miss.kind == "module" ? moduleOfFile(miss.what) : miss.what) + "\n\n";
    entry += "Likely rule: " + rule + ".\n\nSeed " + std::to_string(settings_.seed) + ", program " +
             program.package + ", line ends " +
             (program.lineEnd == "\n"     ? "LF"
              : program.lineEnd == "\r\n" ? "CR LF"
                                          : "CR") +
             ", switches:" + (switches.empty() ? std::string(" none") : "");
    for (const std::string& s : switches) entry += " " + s;
    entry += "\n\n```d\n" + visible(small) + "```\n\n";
    std::lock_guard lock(mutex_);
    std::printf("%s", entry.c_str());
    std::fflush(stdout);
    if (settings_.report) {
      std::ofstream(*settings_.report, std::ios::app | std::ios::binary) << entry;
    }
  }

  const Settings& settings_;
  const StringList& predefined_;
  std::mutex mutex_;
  Outcome outcome_;
};

// The identifiers the compiler predefines for its own target, from -v.
StringList predefinedVersions(const fs::path& work) {
  writeFile(work / "probe.d", "module probe;\n");
  const std::string command =
      "cd " + shellQuoted(work.string()) + " && ldmd2 -v -o- probe.d >probe.log 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::istringstream lines(readFile(work / "probe.log"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("predefs")) continue;
    std::istringstream words(line.substr(7));
    StringList ids;
    for (std::string id; words >> id;) {
      if (id != "assert") ids.push_back(id);
    }
    return ids;
  }
  return {};
}

std::optional<Settings> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Settings settings;
  settings.work = fs::absolute(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto number = [&](std::string_view prefix) -> std::optional<std::uint64_t> {
      if (!option.starts_with(prefix)) return std::nullopt;
      return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
    };
    if (auto n = number("--seed=")) {
      settings.seed = *n;
    } else if (auto n = number("--programs=")) {
      settings.programs = *n;
    } else if (auto n = number("--batch=")) {
      settings.batch = std::max<std::uint64_t>(*n, 1);
    } else if (auto n = number("--jobs=")) {
      settings.jobs = std::max<std::uint64_t>(*n, 1);
    } else if (auto n = number("--minimise=")) {
      settings.minimise = *n;
    } else if (option.starts_with("--report=")) {
      settings.report = fs::absolute(option.substr(9));
    } else if (option == "--keep") {
      settings.keep = true;
    } else if (option == "--without=semicolon-comments") {
      settings.without |= kNoSemicolonComments;
    } else if (option == "--without=spaced-module-names") {
      settings.without |= kPlainModuleNames;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Settings> parsed = parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: %s WORK_DIR [--seed=N] [--programs=N] [--batch=N] [--jobs=N] "
                 "[--minimise=N] [--report=FILE] [--keep]\n",
                 argv[0]);
    return 2;
  }
  const Settings& settings = *parsed;
  fs::create_directories(settings.work);
  const StringList predefined = predefinedVersions(settings.work);
  if (predefined.empty()) {
    std::fprintf(stderr, "ldmd2 -v gave no predefined version identifiers\n");
    return 2;
  }

  std::vector<Batch> batches;
  for (std::size_t made = 0; made < settings.programs;) {
    Batch batch;
    Rng rng(settings.seed * 0x100000001B3ULL + 2 * batches.size());
    batch.switches = batchSwitches(rng);
    for (std::size_t i = 0; i < settings.batch && made < settings.programs; ++i, ++made) {
      batch.programs.push_back(
          generateProgram(programRng(settings.seed, made), made, predefined, settings.without));
    }
    batches.push_back(std::move(batch));
  }

  Check check(settings, predefined);
  std::atomic<std::size_t> nextBatch{0};
  std::vector<std::thread> workers;
  for (std::size_t j = 0; j < std::min(settings.jobs, batches.size()); ++j) {
    workers.emplace_back([&] {
      for (std::size_t b; (b = nextBatch++) < batches.size();) check.runBatch(b, batches[b]);
    });
  }
  for (std::thread& worker : workers) worker.join();

  const Outcome& outcome = check.outcome();
  std::size_t missed = 0;
  for (const auto& [kind, count] : outcome.missesByKind) missed += count;
  std::printf(
      "seed %llu: %zu programs generated, %zu accepted by ldmd2, %zu rejected; %zu files the "
      "compiler needs, %zu listed beyond them; %zu missed in %zu programs",
      static_cast<unsigned long long>(settings.seed), settings.programs, outcome.accepted,
      outcome.rejected, outcome.needed, outcome.extras, missed, outcome.programsMissing);
  for (const auto& [kind, count] : outcome.missesByKind) {
    std::printf(", %s: %zu", kind.c_str(), count);
  }
  std::printf("\n");
  for (const auto& [rule, count] : outcome.missesByRule) {
    std::printf("  %zu missed, %s\n", count, rule.c_str());
  }
  for (const std::string& rejection : outcome.firstRejections) {
    std::printf("rejected %s", rejection.c_str());
  }
  // A generator whose programs the compiler mostly rejects proves nothing.
  if (outcome.accepted < settings.programs * 9 / 10) {
    std::printf("fewer than 90 %% of the programs were accepted\n");
    return 1;
  }
  return missed == 0 ? 0 : 1;
}
