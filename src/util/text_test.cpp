#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>

#include "support/failure.h"
#include "util/failure.h"

namespace kestrum {
namespace {

using namespace std::string_literals;

using support::failureMessage;

std::string utf8(char32_t codePoint) {
  std::string out;
  appendUtf8(out, codePoint);
  return out;
}

// Little-endian UTF-16 bytes of the given code units.
std::string utf16Bytes(std::initializer_list<unsigned> units) {
  std::string bytes;
  for (unsigned unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

struct PathCase {
  std::string path;
  std::string extension;
  std::string baseName;
  std::string directory;
  std::string withObj;
};

TEST(PathRules, TakeApartAndChangeExtension) {
  const PathCase cases[] = {
      {"", "", "", "", ".obj"},
      {"a", "", "a", "", "a.obj"},
      {"a.d", "d", "a.d", "", "a.obj"},
      {"a.D", "D", "a.D", "", "a.obj"},
      {"a.", "", "a.", "", "a.obj"},
      {".d", "d", ".d", "", ".obj"},
      {".", "", ".", "", ".obj"},
      {"..", "", "..", "", "..obj"},
      {"c:", "", "", "c:", "c:.obj"},
      {"c:x", "", "x", "c:", "c:x.obj"},
      {"c:\\", "", "", "c:", "c:\\.obj"},
      {"c:\\x.d", "d", "x.d", "c:", "c:\\x.obj"},
      {"dir\\a.b.di", "di", "a.b.di", "dir", "dir\\a.b.obj"},
      {"dir.x\\file", "", "file", "dir.x", "dir.x\\file.obj"},
      {"a/b.d", "d", "a/b.d", "", "a/b.obj"},
      {"a.d/b", "d/b", "a.d/b", "", "a.obj"},
      {"a\\b\\", "", "", "a\\b", "a\\b\\.obj"},
      {"a\\\\b", "", "b", "a\\", "a\\\\b.obj"},
      {"\\\\srv\\share\\m.d", "d", "m.d", "\\\\srv\\share", "\\\\srv\\share\\m.obj"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE("path '" + c.path + "'");
    EXPECT_EQ(extensionOf(c.path), c.extension);
    EXPECT_EQ(baseNameOf(c.path), c.baseName);
    EXPECT_EQ(directoryOf(c.path), c.directory);
    EXPECT_EQ(withExtension(c.path, "obj"), c.withObj);
  }
}

TEST(PathRules, WithExtensionKeepsTheOldDotAndAcceptsAnEmptyExtension) {
  EXPECT_EQ(withExtension("a.longext", "d"), "a.d");
  EXPECT_EQ(withExtension("a.d", ""), "a.");
  EXPECT_EQ(withExtension("a", ""), "a.");
}

TEST(PathRules, InFolderPutsOneBackslashBetween) {
  EXPECT_EQ(inFolder("views", "a.txt"), "views\\a.txt");
  EXPECT_EQ(inFolder("views\\", "a.txt"), "views\\a.txt");
  EXPECT_EQ(inFolder("views/", "a.txt"), "views/a.txt");
  EXPECT_EQ(inFolder("C:", "kestrum.ini"), "C:\\kestrum.ini");
  EXPECT_EQ(inFolder("", "a.txt"), "a.txt");
}

TEST(LowerCased, LowersAsciiLettersOnly) {
  EXPECT_EQ(lowerCased("-CLEAN"), "-clean");
  EXPECT_EQ(lowerCased("Main.D"), "main.d");
  EXPECT_EQ(lowerCased(""), "");
  EXPECT_EQ(lowerCased("@[`{ az09"), "@[`{ az09");  // neighbours of A-Z
  EXPECT_EQ(lowerCased("A\0B"s), "a\0b"s);
}

TEST(LowerCased, LowersUnicodeLettersFromTheFirstNonAsciiByte) {
  // Latin-1, Latin Extended-A (both pair layouts), Greek, Cyrillic and a
  // letter outside the BMP; ASCII after the first non-ASCII byte as well.
  EXPECT_EQ(lowerCased("X\u00C0\u00C9\u00DE\u00D7Y"),
            "x\u00E0\u00E9\u00FE\u00D7y");  // U+00D7 is no letter
  EXPECT_EQ(lowerCased("\u0100\u0139\u0178\u0130\u017F"), "\u0101\u013A\u00FFi\u017F");
  EXPECT_EQ(lowerCased("\u0391\u03A3\u0386\u03C3"), "\u03B1\u03C3\u03AC\u03C3");
  EXPECT_EQ(lowerCased("\u041F\u0401\u0460\u04C1"), "\u043F\u0451\u0461\u04C2");
  EXPECT_EQ(lowerCased("\U00010400A"), "\U00010428a");
  EXPECT_EQ(lowerCased("\x7F"
                       "AB"),
            "\x7F"
            "ab");
}

TEST(LowerCased, LowerCaseAndUncasedTextComesBackUnchanged) {
  const std::string text = "d \u00E9\u03B1\u0436 \u4E2D \U0001F600";
  EXPECT_EQ(lowerCased(text), text);
}

TEST(LowerCased, RefusesMalformedUtf8AfterTheAsciiPrefix) {
  EXPECT_EQ(failureMessage([] {
              lowerCased(
                  "ABC\xE9"
                  "d");
            }),
            kInvalidUtf8);
  EXPECT_EQ(failureMessage([] { lowerCased("\u00C9\xC3"); }), kInvalidUtf8);
  EXPECT_EQ(failureMessage([] { lowerCased("\xED\xA0\x80"); }), kInvalidUtf8);
}

TEST(WithoutOuter, DropsTheGivenBytesAtBothEndsOnly) {
  EXPECT_EQ(withoutOuter(" \t a b \t ", " \t"), "a b");
  EXPECT_EQ(withoutOuter("\r\na\n", " \t"), "\r\na\n");
  EXPECT_EQ(withoutOuter(" \t ", " \t"), "");
  EXPECT_EQ(withoutOuter("", " \t"), "");
  EXPECT_EQ(withoutOuter("ab", ""), "ab");
}

// The unit separator (0x1F) is no blank.
TEST(WithoutOuterBlanks, DropsTheSixBlankBytesAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t\n\v\f\rldmd2 // x\r\n", "ldmd2 // x"},
      {"my src", "my src"},
      {"\x1F-\x1F", "\x1F-\x1F"},
      {" \r\n\t", ""},
  };
  for (const auto& [text, inner] : cases) EXPECT_EQ(withoutOuterBlanks(text), inner) << text;
}

TEST(SplitAtBlanks, SplitsAtRunsOfTheSixBlankBytes) {
  EXPECT_EQ(splitAtBlanks("  -O\t-release\r\n"), (StringList{"-O", "-release"}));
  EXPECT_EQ(splitAtBlanks("a\vb\fc d"), (StringList{"a", "b", "c", "d"}));
  EXPECT_EQ(splitAtBlanks(""), StringList{});
  EXPECT_EQ(splitAtBlanks(" \t\r\n\v\f"), StringList{});
  // Bytes around the blank range are word bytes.
  EXPECT_EQ(splitAtBlanks("a\x08"
                          "b\x0E"
                          "c\x1F"
                          "d\xA0"),
            StringList{"a\x08"
                       "b\x0E"
                       "c\x1F"
                       "d\xA0"});
}

TEST(SplitAtSeparator, KeepsEmptyPiecesButNotForEmptyText) {
  EXPECT_EQ(splitAtSeparator("a;;b;", ";"), (StringList{"a", "", "b", ""}));
  EXPECT_EQ(splitAtSeparator(";", ";"), (StringList{"", ""}));
  EXPECT_EQ(splitAtSeparator("a", ";"), StringList{"a"});
  EXPECT_EQ(splitAtSeparator("", ";"), StringList{});
  // Occurrences do not overlap.
  EXPECT_EQ(splitAtSeparator("xaaay", "aa"), (StringList{"x", "ay"}));
  EXPECT_EQ(splitAtSeparator("a::b", "::"), (StringList{"a", "b"}));
}

TEST(SplitAtSeparator, EmptySeparatorGivesTheWholeText) {
  EXPECT_EQ(splitAtSeparator("abc", ""), StringList{"abc"});
}

TEST(JoinWithSeparator, PutsTheSeparatorOnlyBetweenNeighbours) {
  EXPECT_EQ(joinWithSeparator({}, " "), "");
  EXPECT_EQ(joinWithSeparator({"a.d"}, " "), "a.d");
  EXPECT_EQ(joinWithSeparator({"dmd", "a.d"}, " "), "dmd a.d");
  EXPECT_EQ(joinWithSeparator({"", "x", ""}, ", "), ", x, ");
}

TEST(Find, FirstAndLastPositions) {
  EXPECT_EQ(findFirst("abc", ""), 0);
  EXPECT_EQ(findFirst("", ""), 0);
  EXPECT_EQ(findLast("abc", ""), 3);
  EXPECT_EQ(findFirst("ab", "abc"), -1);
  EXPECT_EQ(findLast("ab", "abc"), -1);
  EXPECT_EQ(findLast("a]b]", "]"), 3);
  EXPECT_EQ(findFirst("a]b]", "]"), 1);
  EXPECT_EQ(findFirst("abcABC", "C"), 5);  // case matters
  EXPECT_EQ(findFirst("aaab", "aab"), 1);  // a partial match is retried
  EXPECT_EQ(findLast("abab", "ab"), 2);
  EXPECT_EQ(findFirst("abc", "x"), -1);
  EXPECT_EQ(findLast("", "x"), -1);
}

TEST(Find, PatternsMayHoldZeroBytes) {
  const std::string text = "x\0\0i\0m\0p\0o\0r\0t\0"s;
  const std::string pattern = "i\0m\0p\0o\0r\0t\0"s;
  EXPECT_EQ(findFirst(text, pattern), 3);
  EXPECT_EQ(findLast(text, pattern), 3);
  EXPECT_EQ(findFirst(text, "\0\0"s), 1);
  EXPECT_EQ(findLast(text, "\0"s), 14);
}

TEST(ReplaceAll, LeftToRightWithoutOverlapOrRescan) {
  EXPECT_EQ(replaceAll("a.b.c", ".", "\\"), "a\\b\\c");
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("[x]", "[", ""), "x]");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("", "a", "x"), "");
  EXPECT_EQ(replaceAll("abc", "z", "x"), "abc");
  EXPECT_EQ(replaceAll("aa", "a", "aa"), "aaaa");  // inserted text not searched
  EXPECT_EQ(replaceAll("abab", "ab", "ba"), "baba");
}

TEST(SplitIntoLines, RecognisesCrLfLoneCrAndLoneLf) {
  EXPECT_EQ(splitIntoLines("a\r\nb\rc\nd"), (StringList{"a", "b", "c", "d"}));
  EXPECT_EQ(splitIntoLines("a\r\n"), StringList{"a"});
  EXPECT_EQ(splitIntoLines("\r\n\r\n"), (StringList{"", ""}));
  EXPECT_EQ(splitIntoLines("x\n\ry"), (StringList{"x", "", "y"}));
  EXPECT_EQ(splitIntoLines(""), StringList{});
  EXPECT_EQ(splitIntoLines("\r"), StringList{""});
  EXPECT_EQ(splitIntoLines("a\r\r\nb"), (StringList{"a", "", "b"}));
  EXPECT_EQ(splitIntoLines("only"), StringList{"only"});
}

TEST(CheckUtf8, ListedSequences) {
  const std::string refused[] = {
      "\xC0\x80",
      "\xE0\x80\x80",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "\xE2\x82",
      "a\xF0\x9F\x98",
      "\x80",
      "\xBF",
      "\xC1\xBF",
      "\xF0\x80\x80\x80",
      "\xFF",
      "\xE9"
      "a",
      "\xC3\x28",
      "\xF5\x80\x80\x80",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(failureMessage([&] { checkUtf8(text); }), kInvalidUtf8);
  }
  const std::string accepted[] = {
      "",         "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\x7F\0"s,
      "\xC2\x80", "\xED\x9F\xBF", "\xEE\x80\x80",     "\xF4\x8F\xBF\xBF",
  };
  for (const std::string& text : accepted) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_NO_THROW(checkUtf8(text));
  }
}

// checkUtf8 accepts exactly the shortest encodings of Unicode scalar values:
// every one- to three-byte text, and four-byte texts around the boundaries.
TEST(CheckUtf8, AcceptsExactlyTheEncodingsOfScalarValues) {
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xFF};
  const auto isEdge = [&](char32_t bits) {
    return std::find(std::begin(edges), std::end(edges), 0x80 | bits) != std::end(edges);
  };
  std::unordered_set<std::string> valid;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Of the four-byte forms only those with sampled last bytes are needed.
    if (c >= 0x10000 && !(isEdge((c >> 6) & 0x3F) && isEdge(c & 0x3F))) {
      continue;
    }
    valid.insert(utf8(c));
  }
  const auto agrees = [&](const std::string& text) {
    const bool accepted = wellFormedUtf8Prefix(text) == text.size();
    return accepted == (valid.count(text) == 1);
  };
  std::string text;
  int disagreements = 0;
  for (int a = 0; a < 256; ++a) {
    text.assign(1, static_cast<char>(a));
    disagreements += !agrees(text);
    if (a < 0x80) continue;  // longer texts would hold several code points
    for (int b = 0; b < 256; ++b) {
      text.assign({static_cast<char>(a), static_cast<char>(b)});
      disagreements += !agrees(text);
      if (a < 0xE0 || a > 0xEF) continue;
      for (int c = 0; c < 256; ++c) {
        text.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        disagreements += !agrees(text);
      }
    }
  }
  for (int a = 0xF0; a < 0x100; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : edges) {
        for (int d : edges) {
          text.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                       static_cast<char>(d)});
          disagreements += !agrees(text);
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(WellFormedUtf8Prefix, StopsBeforeTheFirstBadOrCutSequence) {
  EXPECT_EQ(wellFormedUtf8Prefix(""), 0u);
  EXPECT_EQ(wellFormedUtf8Prefix("ab\u00E9"), 4u);
  EXPECT_EQ(wellFormedUtf8Prefix("ab\xE2\x82"), 2u);
  EXPECT_EQ(wellFormedUtf8Prefix("\u00E9\xE9z\u00E9"), 2u);
  EXPECT_EQ(wellFormedUtf8Prefix("\x80"), 0u);
}

// ASCII is passed many bytes at a time: a sequence is found wherever it
// falls in or across those blocks, and a cut one at the very end.
TEST(WellFormedUtf8Prefix, FindsSequencesAtEveryPositionOfLongAsciiRuns) {
  for (std::size_t before = 0; before < 70; ++before) {
    for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
      SCOPED_TRACE(::testing::Message() << before << " before, " << after << " after");
      const std::string head(before, 'a');
      const std::string tail(after, 'z');
      const std::string good = head + "\xF0\x9F\x98\x80" + tail + "\u00E9";
      EXPECT_EQ(wellFormedUtf8Prefix(good), good.size());
      EXPECT_EQ(wellFormedUtf8Prefix(head + "\xC0\x80" + tail), before);
      EXPECT_EQ(wellFormedUtf8Prefix(head + "\x80" + tail), before);
      EXPECT_EQ(wellFormedUtf8Prefix(head + tail + "\xE2\x82"), before + after);
      EXPECT_EQ(wellFormedUtf8Prefix(head + tail + "\x7F"), before + after + 1);
      EXPECT_FALSE(measureUtf8Prefix(good).holdsZeroByte);
      EXPECT_TRUE(measureUtf8Prefix(head + std::string(1, '\0') + good).holdsZeroByte);
      EXPECT_TRUE(measureUtf8Prefix(good + std::string(1, '\0') + tail).holdsZeroByte);
    }
  }
  EXPECT_FALSE(measureUtf8Prefix(std::string(70, '\x01') + "\x7F\x7F").holdsZeroByte);
}

TEST(Utf16ToUtf8, DecodesLittleEndianAndKeepsTheByteOrderMark) {
  EXPECT_EQ(utf16ToUtf8("\x69\x00\x6D\x00"s), "im");
  EXPECT_EQ(utf16ToUtf8("\xFF\xFE\x61\x00"s),
            "\xEF\xBB\xBF"
            "a");
  EXPECT_EQ(utf16ToUtf8(""), "");
  EXPECT_EQ(utf16ToUtf8(utf16Bytes({0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD})),
            "\x7F\u0080\u07FF\u0800\uD7FF\uE000\uFFFD");
  EXPECT_EQ(utf16ToUtf8(utf16Bytes({0xD83D, 0xDE00, 0xD800, 0xDC00, 0xDBFF, 0xDFFF})),
            "\U0001F600\U00010000\U0010FFFF");
  EXPECT_EQ(utf16ToUtf8(utf16Bytes({0, 'a', 0})), "\0a\0"s);
}

TEST(Utf16ToUtf8, FailureTexts) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"abc", "array cast misalignment"},
      {utf16Bytes({'a', 0xD800}) + "\x00"s, "array cast misalignment"},
      {utf16Bytes({0xD800}), "surrogate UTF-16 high value past end of string"},
      {utf16Bytes({'a', 0xDBFF}), "surrogate UTF-16 high value past end of string"},
      {utf16Bytes({0xD800, 'a'}), "surrogate UTF-16 low value out of range"},
      {utf16Bytes({0xDBFF, 0xD800}), "surrogate UTF-16 low value out of range"},
      {utf16Bytes({0xD800, 0xE000}), "surrogate UTF-16 low value out of range"},
      {utf16Bytes({0xDC00}), "unpaired surrogate UTF-16 value"},
      {utf16Bytes({'a', 0xDFFF, 0xD800}), "unpaired surrogate UTF-16 value"},
      {utf16Bytes({'a', 0xFFFE}), "illegal UTF-16 value"},
      {utf16Bytes({0xFFFF}), "illegal UTF-16 value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(failureMessage([&] { utf16ToUtf8(c.bytes); }), c.message);
  }
}

TEST(AppendUtf8, ShortestFormAtEachLengthBoundary) {
  EXPECT_EQ(utf8(0), "\0"s);
  EXPECT_EQ(utf8(0x7F), "\x7F");
  EXPECT_EQ(utf8(0x80), "\xC2\x80");
  EXPECT_EQ(utf8(0x7FF), "\xDF\xBF");
  EXPECT_EQ(utf8(0x800), "\xE0\xA0\x80");
  EXPECT_EQ(utf8(0xFFFF), "\xEF\xBF\xBF");
  EXPECT_EQ(utf8(0x10000), "\xF0\x90\x80\x80");
  EXPECT_EQ(utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
  std::string out = "x";
  appendUtf8(out, 0xE9);
  EXPECT_EQ(out, "x\xC3\xA9");
}

TEST(ListContains, WholeEntriesCompareExactly) {
  const StringList list = {"a.d", "", "B.d"};
  EXPECT_TRUE(listContains(list, "a.d"));
  EXPECT_TRUE(listContains(list, ""));
  EXPECT_FALSE(listContains(list, ".\\a.d"));
  EXPECT_FALSE(listContains(list, "b.d"));
  EXPECT_FALSE(listContains(list, "a"));
  EXPECT_FALSE(listContains({}, ""));
}

}  // namespace
}  // namespace kestrum
