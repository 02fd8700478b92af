#include "deps/scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scanner_reference.h"

namespace kestrum {
namespace {

using Tokens = std::vector<std::string_view>;

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

std::string show(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The tokens must be views into the word, in order, and give it back.
void expectViewsCoveringWord(std::string_view word, const Tokens& tokens) {
  if (tokens.empty()) return;
  std::size_t offset = 0;
  for (const std::string_view token : tokens) {
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(token.data(), word.data() + offset) << "token at " << offset;
    offset += token.size();
  }
  EXPECT_EQ(offset, word.size());
}

// Fast form against the literal walk: same tokens, same budget outcome.
void expectSameAsWalk(std::string_view word) {
  const Tokens tokens = splitWord(word);
  const reference::WordWalk walk = reference::walkWord(word);
  ASSERT_EQ(tokens, walk.tokens) << "word '" << show(word) << "' (" << word.size()
                                 << " bytes), the walk failed " << walk.failures << " times";
  expectViewsCoveringWord(word, tokens);
}

struct ImportCase {
  std::string text;
  StringList names;
};

TEST(FindImports, EdgeCases) {
  const std::vector<ImportCase> cases = {
      {"import std.stdio;", {"std.stdio"}},
      {"module m; import a; import b.c , d.e;", {"a", "b.c", "d.e"}},
      {"import a, b;", {"a", "b"}},
      {"import a ,b;", {"a", "b"}},
      {"import a,b;", {"a", "b"}},
      {"import a: x;", {"a"}},
      {"import a.b: x, y;", {"a.b"}},
      {"import io = std.stdio, std.file : readText;", {"std.stdio", "std.file"}},
      {"import;", {}},
      {"static import; a;", {}},
      {"Import a;", {}},
      {"imports a;", {}},
      {"bool imported = x;", {}},
      {"import a import b;", {"a"}},
      {"import\r\na;", {"a"}},
      {"// import a\r\nimport b;", {"b"}},
      {"// x; import a\r\nimport b;", {"b"}},
      {"// note\nimport a;", {"a"}},
      {"// note\rimport a;", {"a"}},
      {"/* import a; */ import b;", {"b"}},
      {"/+ /+ import a; +/ import b; +/ import c;", {"c"}},
      {"import /* x */ a;", {"a"}},
      {"import /+ x +/ a;", {"a"}},
      {"import /* a; */ b;", {}},
      {"/* a//b */\r\nimport a;\r\n*/ import b;", {"a", "b"}},
      {"/* x *//y\r\nimport a;", {}},
      {"/* /+ */ import a; +/ import b;", {"a", "b"}},
      {"+/ /+ import a; +/ import b;", {"b"}},
      {"/*comment*/import a;", {"a"}},
      {"writefln(\"import x\");", {}},
      {"", {}},
      {" \t\r\n\v\f", {}},
      // String literals are read as code, but a comment marker in a string
      // or character literal opens no comment.
      {"s = \"import a;\";", {"a"}},
      {"s = \"/*\"; import a; // */", {"a"}},
      {"dirEntries(\".\", \"src/*.d\", SpanMode.depth); import a; // */", {"a"}},
      {"s = `//`; import a;", {"a"}},
      {"s = \"a\\\"//\"; import a;", {"a"}},
      {"s = r\"C:\\\"; /* import b; */ import a;", {"a"}},
      {"s = \"C:\\\"; /* import b; */ import a;", {"b", "a"}},
      {"s = x\"2F2A\"; /* import b; */ import a;", {"a"}},
      {"c = '\"'; /* import b; */ import a;", {"a"}},
      {"c = '\\'' + '\"'; /* import b; */ import a;", {"a"}},
      {"c = '\\&therefore;'; /* import b; */ import a;", {"a"}},
      {"c = \"it's\"; /* import b; */ import a;", {"a"}},
      {"s = q\"(/*(\")*/)\"; import a; // */", {"a"}},
      {"s = q\"EOS\n/* EOS\"\nEOS\"; import a; // */", {"a"}},
      {"s = q\"|/*|\"; import a; // */", {"a"}},
      {"s = bar\"/*\"; import b; // */\nimport a;", {"b", "a"}},
      {"s = \"a\" /* import b; */ import a;", {"a"}},
      {"/* \"*/ import a; // \" */", {"a"}},
      {"// \"\n/* import b; */ import a;", {"a"}},
      {"#!/usr/bin/env x \"\n/* import b; */ import a;", {"a"}},
      {"s = \"/*", {}},
      // The identifier token before a quote is its prefix, and a character
      // literal's closing quote is looked for only as far as one character
      // or escape reaches.
      {"s = \xE2\x80\xA8r\"C:\\\"; /* import b; */ import a;", {"a"}},
      {"c = 'abcdefghijklmn' /* ' import b; */ import a;", {"b", "a"}},
      {"c = '\\&NegativeVeryThinSpace;' /* ' import b; */ import a;", {"a"}},
      // U+2028 and U+2029 end a line, as LF does; an em dash (E2 80 94)
      // does not.
      {"// note\xE2\x80\xA8import extra;", {"extra"}},
      {"// note\xE2\x80\xA9import extra;", {"extra"}},
      {"//\xE2\x80\xA8import extra;", {"extra"}},
      {"import\xE2\x80\xA8\x61;", {"a"}},  // \x61 is "a", which would join the escape
      {"import a\xE2\x80\xA9,b;", {"a", "b"}},
      {"// note\xE2\x80\x94import a;", {}},
      {"x\xE2\x80\xA8/* import b; */ import a;", {"a"}},
      // The keyword, alone or after a byte that cannot end an identifier.
      {"{import a;}", {"a"}},
      {"x/import a;", {"a"}},
      {"reimport a; x_import b; x9import c; caf\xC3\xA9import d;", {}},
      {"enum s = import(\"a.txt\"); import(\"b\") c;", {}},
      {"\xEF\xBB\xBFimport a;", {"a"}},
      {" \xEF\xBB\xBFimport a;", {}},
      // Only module names are taken.
      {"import a_b.c9, _x, caf\xC3\xA9.d;", {"a_b.c9", "_x", "caf\xC3\xA9.d"}},
      {"import 9a; import a..b; import .a; import a.; import /tmp/x; import */ a;", {}},
      {"import = a;", {}},
      {"import a.b : c = d, e;", {"a.b"}},
      {"import x=a.b,c;", {"a.b", "c"}},
      {"import a,,b;", {"a"}},
      // One comment at a time; stray closing markers are ordinary tokens.
      {"/* /* */ import a;", {"a"}},
      {"/+ /* +/ import a; /+ // +/ import b;", {"a", "b"}},
      {"// /*\nimport a;", {"a"}},
      {"*/ +/ import a;", {"a"}},
      {"/+ +/ +/ import a; /+ import b; +/ import c;", {"a", "c"}},
      // State carried through comments and line breaks while a name is
      // pending, and statements abandoned part-way.
      {"import a , b , c;", {"a", "b", "c"}},
      {"import a\r\n, b;", {"a", "b"}},
      {"import a // c\r\n, b;", {"a", "b"}},
      {"import a // c\n, b;", {"a", "b"}},
      {"import // c; \r\n a;", {}},
      {"import /* x ; y */ a;", {}},
      {"import /+ x ; y +/ a;", {}},
      {"import a b/*c; import d;", {"a", "d"}},
      {"import a b //c\r\n; import d;", {"a", "d"}},
      {"import a /+ b; import c;", {"a"}},
      {"import/**/a;", {"a"}},
      {"import\r\n\r\n//x\r\n a\r;", {"a"}},
      {"a;;import;;b import c", {"c"}},
      {"import " + repeated("abc//", 182) + " a;", {"a"}},
      {"import " + repeated("abc//", 181) + "\n a;", {"abc"}},
  };
  for (const ImportCase& c : cases) {
    EXPECT_EQ(findImports(c.text), c.names) << "text '" << show(c.text) << "'";
    EXPECT_EQ(reference::findImports(c.text), c.names)
        << "reference, text '" << show(c.text) << "'";
  }
  // The word cases: 181 repetitions of 'abc//' keep their 362 tokens, one more
  // spends the budget.
  const std::vector<std::pair<std::size_t, std::size_t>> words = {{181, 362}, {182, 0}};
  for (const auto& [repetitions, tokens] : words) {
    const std::string word = repeated("abc//", repetitions);
    EXPECT_EQ(splitWord(word).size(), tokens) << repetitions << " repetitions";
    EXPECT_EQ(reference::splitWord(word).size(), tokens) << "reference, " << repetitions;
  }
}

TEST(FindImports, StartsEveryCallWithFreshCommentState) {
  EXPECT_EQ(findImports("/* /+ // import a;"), StringList{});
  EXPECT_EQ(findImports("import b;"), StringList{"b"});
  EXPECT_EQ(findImports("+/ +/ import c;"), StringList{"c"});
  EXPECT_EQ(findImports("/+ import d; +/ import e;"), StringList{"e"});
}

TEST(FindImports, NamesAreCopiesThatOutliveTheText) {
  StringList names;
  {
    std::string text = "import a.b;";
    names = findImports(text);
    text.assign(text.size(), 'z');
  }
  EXPECT_EQ(names, StringList{"a.b"});
}

// Random texts built from the bytes and words the scanner reacts to, against
// the literal statement-by-statement reading.
TEST(FindImports, AgreesWithLiteralReadingOnRandomTexts) {
  const std::vector<std::string> pieces = {
      "import", "imports",  "im",           "port", "a",    "b.c",    ",",   " , ",
      " ",      " ",        "\t",           "\r\n", "\r\n", "\r",     "\n",  ";",
      ";",      "//",       "/*",           "*/",   "/+",   "+/",     "/",   "*",
      "+",      "x",        "\f",           "abc",  "\"",   "///",    "/**", "**/",
      "/++",    "++/",      "{import",      ":",    "=",    "a=",     ",b",  "9",
      "_",      "\xC3\xA9", "\xEF\xBB\xBF", "a.b.", "(",    "import("};
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    ASSERT_EQ(findImports(text), reference::findImports(text)) << "text '" << show(text) << "'";
  }
}

// The same with the literals of D, U+2028 and U+2029 among the pieces.
TEST(FindImports, AgreesWithLiteralReadingOnRandomTextsWithLiterals) {
  const std::vector<std::string> pieces = {"import",
                                           " ",
                                           "a",
                                           "b.c",
                                           ",",
                                           ";",
                                           "\n",
                                           "\r\n",
                                           "//",
                                           "/*",
                                           "*/",
                                           "/+",
                                           "+/",
                                           "\"",
                                           "\\",
                                           "'",
                                           "`",
                                           "r\"",
                                           "x\"",
                                           "q\"(",
                                           ")\"",
                                           "(",
                                           ")",
                                           "q\"[",
                                           "]\"",
                                           "q\"|",
                                           "|\"",
                                           "q\"EOS",
                                           "EOS\"",
                                           "q",
                                           "r",
                                           "\xE2\x80\xA8",
                                           "\xE2\x80\xA9",
                                           "\xE2\x80\x94",
                                           "#!",
                                           "'\\''",
                                           "'\"'",
                                           "i",
                                           ".",
                                           "1",
                                           "\\&",
                                           "amp;",
                                           "abcdefgh"};
  std::mt19937 random(20270103);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    ASSERT_EQ(findImports(text), reference::findImports(text)) << "text '" << show(text) << "'";
  }
}

TEST(FindImports, AgreesWithLiteralReadingOnSourceLikeText) {
  const std::string body =
      "/++ Module docs with /+ nested +/ import x; +/\r\n"
      "module app.main; // entry\r\n"
      "import std.stdio, std.string;\r\n"
      "static import core.thread ;\r\n"
      "import a.b , c.d , e.f ;\r\n"
      "/** ddoc */ void f() { int x = 4 / 2; writeln(\"import q\"); }\r\n"
      "/* block ; import y; */ import z; // still */\r\n"
      "public import lib.api : call; private import lib.impl = q;\n"
      "// lf only: import hidden;\nimport hidden2;\r\nimport w;";
  std::string text;
  for (int i = 0; i < 50; ++i) text += body;
  EXPECT_EQ(findImports(text), reference::findImports(text));
  EXPECT_EQ(findImports(body), (StringList{"std.stdio", "std.string", "core.thread", "a.b", "c.d",
                                           "e.f", "z", "lib.api", "q", "hidden2", "w"}));
}

TEST(SplitWord, Cases) {
  const std::vector<std::pair<std::string, Tokens>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"ab", {"ab"}},
      {"//", {"//"}},
      {"+/", {"+/"}},
      {"abc", {"abc"}},
      {"a/b", {"a/b"}},
      {"*//", {"*", "//"}},
      {"+//", {"+", "//"}},
      {"*/*", {"*", "/*"}},
      {"///", {"//", "/"}},
      {"////", {"//", "//"}},
      {"x//", {"x", "//"}},
      {"/*comment*/import", {"/*", "comment", "*/", "import"}},
      {"a+/b//c", {"a", "+/", "b", "//", "c"}},
      {"+/+/+//", {"+", "/+", "/+", "//"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"/\r\n/", {"/", "\r\n", "/"}},
      // Found by fuzzing: a long piece before the last separator stays whole.
      {"abc+/", {"abc", "+/"}},
      {"abcd/+", {"abcd", "/+"}},
  };
  for (const auto& [word, tokens] : cases) {
    EXPECT_EQ(splitWord(word), tokens) << "word '" << show(word) << "'";
    EXPECT_EQ(reference::splitWord(word), tokens) << "reference, word '" << show(word) << "'";
  }
}

// Each 'x//' costs exactly one failed search ("\r\n" before "//"), and the
// short pieces cost nothing on later walks: the 100000th cut spends it all.
TEST(SplitWord, BudgetEdgeOfCheapCuts) {
  const std::string fits = repeated("x//", kSplitWordBudget - 1);
  const Tokens tokens = splitWord(fits);
  ASSERT_EQ(tokens.size(), 2u * (kSplitWordBudget - 1));
  expectViewsCoveringWord(fits, tokens);
  EXPECT_EQ(tokens.front(), "x");
  EXPECT_EQ(tokens.back(), "//");
  EXPECT_TRUE(splitWord(repeated("x//", kSplitWordBudget)).empty());
}

// Sizes the literal walk cannot do in reasonable time.
TEST(SplitWord, LongWordsWithKnownOutcome) {
  EXPECT_TRUE(splitWord(repeated("//x", 349526)).empty());  // one failure per cut
  EXPECT_TRUE(splitWord(repeated("/", 1 << 20)).empty());
  EXPECT_TRUE(splitWord(repeated("+/", 300000) + "//").empty());

  const std::string lineBreaks = repeated("\r\n", 1 << 19);  // cuts that cost nothing
  const Tokens breaks = splitWord(lineBreaks);
  ASSERT_EQ(breaks.size(), std::size_t{1} << 19);
  for (const std::string_view token : breaks) ASSERT_EQ(token, "\r\n");

  const std::string slashes = repeated("a/", 1 << 19);  // slashes everywhere, no separator
  EXPECT_EQ(splitWord(slashes), Tokens{slashes});

  const std::string tail = std::string(1 << 20, 'a') + "//";
  EXPECT_EQ(splitWord(tail), (Tokens{std::string_view(tail).substr(0, 1 << 20), "//"}));
}

Tokens prefixTokens(std::size_t units) {
  Tokens tokens;
  for (std::size_t i = 0; i < units; ++i) {
    tokens.push_back("x");
    tokens.push_back("//");
  }
  return tokens;
}

// 'x//' repeated j times in front of a word adds exactly j failed searches:
// each of its cuts fails on "\r\n" only, and it leaves only short pieces.
// That puts any word right at the edge of the budget.
void expectExactBudgetEdge(std::string_view word, int failures) {
  ASSERT_LT(failures, kSplitWordBudget);
  const std::size_t fitting = static_cast<std::size_t>(kSplitWordBudget - 1 - failures);
  Tokens expected = prefixTokens(fitting);
  const Tokens wordTokens = reference::splitWord(word);
  expected.insert(expected.end(), wordTokens.begin(), wordTokens.end());
  const std::string fits = repeated("x//", fitting) + std::string(word);
  EXPECT_EQ(splitWord(fits), expected) << "word '" << show(word) << "' one failure short";
  const std::string spends = repeated("x//", fitting + 1) + std::string(word);
  EXPECT_TRUE(splitWord(spends).empty()) << "word '" << show(word) << "' at the budget";
}

TEST(SplitWord, PrefixOfCheapCutsAddsOneFailureEach) {
  std::mt19937 random(7);
  const std::string alphabet = "/*+a\r\n";
  for (int round = 0; round < 300; ++round) {
    std::string word;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
    const int alone = reference::walkWord(word, INT_MAX).failures;
    for (std::size_t units = 0; units < 6; ++units) {
      const std::string prefixed = repeated("x//", units) + word;
      ASSERT_EQ(reference::walkWord(prefixed, INT_MAX).failures, alone + static_cast<int>(units))
          << "word '" << show(word) << "'";
    }
  }
}

TEST(SplitWord, AgreesWithWalkOnRandomSmallWords) {
  std::mt19937 random(1);
  const std::string alphabet = "/*+a\r\n";
  for (int round = 0; round < 4000; ++round) {
    std::string word;
    const std::size_t length = random() % 64;
    for (std::size_t i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
    ASSERT_NO_FATAL_FAILURE(expectSameAsWalk(word));
    if (round % 10 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectExactBudgetEdge(word, reference::walkWord(word).failures));
    }
  }
}

TEST(SplitWord, AgreesWithWalkOnRandomLongerWords) {
  std::mt19937 random(2);
  const std::vector<std::string> alphabets = {"/*+a", "/a", "/+a", "*/ab", "//+/x"};
  for (int round = 0; round < 600; ++round) {
    const std::string& alphabet = alphabets[round % alphabets.size()];
    std::string word;
    const std::size_t length = 64 + random() % 400;
    for (std::size_t i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
    ASSERT_NO_FATAL_FAILURE(expectSameAsWalk(word));
  }
}

// Words shaped to make many cuts, to cut late separators behind earlier ones
// in the list, and to spend or nearly spend the budget.
TEST(SplitWord, AgreesWithWalkOnAdversarialWords) {
  std::vector<std::string> words;
  for (std::size_t n = 0; n <= 300; n += 7) {
    words.push_back(repeated("/", n));
    words.push_back(repeated("//", n) + "abc");
    words.push_back(repeated("+/", n) + "//");
    words.push_back("a" + repeated("+/", n) + "b//c");
    words.push_back(repeated("*//", n));
    words.push_back(repeated("//x", n));
    words.push_back(repeated("x//", n) + "abc");
    words.push_back(repeated("/+", n) + repeated("+/", n));
    words.push_back(repeated("/*", n) + "x" + repeated("*/", n));
    words.push_back(repeated("x//y+/", n));
    words.push_back(repeated("ab/*cd*/", n));
    words.push_back(repeated("abc", n) + repeated("//", n));
    words.push_back(repeated("a/", n) + "*");
    words.push_back(repeated("abc+/", n) + "/+");
    words.push_back("abc//" + repeated("x//", n) + "abc");
  }
  for (std::size_t m = 170; m <= 190; ++m) {
    words.push_back(repeated("abc//", m));
    words.push_back(repeated("abcd//", m));
    words.push_back(repeated("abc+/", m));
    words.push_back("//" + repeated("abc//", m));
    words.push_back(repeated("abc//", m) + "x+/y");
    words.push_back(repeated("ab//", m) + repeated("abc//", m / 2));
  }
  for (const std::string& word : words) ASSERT_NO_FATAL_FAILURE(expectSameAsWalk(word));
}

TEST(SplitWord, ExactBudgetEdgeBehindCostlyWords) {
  for (std::size_t m = 150; m <= 181; m += 3) {
    for (const std::string& word :
         {repeated("abc//", m), repeated("abc+/", m) + "x", "a+/b" + repeated("abc//", m)}) {
      const reference::WordWalk walk = reference::walkWord(word);
      if (walk.spent) continue;
      ASSERT_NO_FATAL_FAILURE(expectExactBudgetEdge(word, walk.failures));
      // Small enough for the literal walk to confirm the edge itself.
      const std::size_t fitting = static_cast<std::size_t>(kSplitWordBudget - 1 - walk.failures);
      if (fitting < 400) {
        ASSERT_NO_FATAL_FAILURE(expectSameAsWalk(repeated("x//", fitting) + word));
        ASSERT_NO_FATAL_FAILURE(expectSameAsWalk(repeated("x//", fitting + 1) + word));
      }
    }
  }
}

}  // namespace
}  // namespace kestrum
