#include "deps/d_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace kestrum::dbytes {
namespace {

TEST(DBytes, ClassesOfBytes) {
  struct Case {
    char byte;
    bool blank, lineEnd, identifierStart, identifierByte, digit, hexDigit;
  };
  const Case cases[] = {
      {' ', true, false, false, false, false, false},
      {'\t', true, false, false, false, false, false},
      {'\v', true, false, false, false, false, false},
      {'\f', true, false, false, false, false, false},
      {'\n', true, true, false, false, false, false},
      {'\r', true, true, false, false, false, false},
      {'\0', false, false, false, false, false, false},
      {'a', false, false, true, true, false, true},
      {'f', false, false, true, true, false, true},
      {'g', false, false, true, true, false, false},
      {'Z', false, false, true, true, false, false},
      {'_', false, false, true, true, false, false},
      {'0', false, false, false, true, true, true},
      {'9', false, false, false, true, true, true},
      {'\x80', false, false, true, true, false, false},
      {'\xFF', false, false, true, true, false, false},
      {'\x7F', false, false, false, false, false, false},
      {'.', false, false, false, false, false, false},
      {';', false, false, false, false, false, false},
      {'@', false, false, false, false, false, false},
      {'[', false, false, false, false, false, false},
      {'`', false, false, false, false, false, false},
      {'{', false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.byte)));
    EXPECT_EQ(isBlank(c.byte), c.blank);
    EXPECT_EQ(isLineEnd(c.byte), c.lineEnd);
    EXPECT_EQ(isIdentifierStart(c.byte), c.identifierStart);
    EXPECT_EQ(isIdentifierByte(c.byte), c.identifierByte);
    EXPECT_EQ(isDigit(c.byte), c.digit);
    EXPECT_EQ(isHexDigit(c.byte), c.hexDigit);
  }
}

TEST(DBytes, UnicodeLineEndsAreTheTwoSeparators) {
  EXPECT_TRUE(isUnicodeLineEnd("\xE2\x80\xA8", 0));
  EXPECT_TRUE(isUnicodeLineEnd("x\xE2\x80\xA9", 1));
  EXPECT_FALSE(isUnicodeLineEnd("\xE2\x80\xA7", 0));
  EXPECT_FALSE(isUnicodeLineEnd("\xE2\x80\xAA", 0));
  EXPECT_FALSE(isUnicodeLineEnd("\xE2\x80", 0));  // cut short at the end
  EXPECT_FALSE(isUnicodeLineEnd("\xE2\x80\xA8", 1));
}

// Texts of every length around the 16- and 32-byte blocks, over a small
// alphabet so that every search hits early, late and not at all; U+2028,
// U+2029 and the em dash (E2 80 94) now and then, and their bytes alone.
std::string randomText(std::mt19937& random, std::size_t size) {
  constexpr std::string_view kAlphabet = "aim/+*;\n\r \tvduen_gpo\x80{\xE2\xA8";
  constexpr std::string_view kCharacters[] = {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\x94"};
  std::string text;
  // Sparse texts now and then, so that hits lie past whole blocks.
  const bool sparse = random() % 3 == 0;
  while (text.size() < size) {
    if (random() % 16 == 0) {
      text += kCharacters[random() % std::size(kCharacters)];
    } else {
      text += sparse && random() % 40 != 0 ? 'x' : kAlphabet[random() % kAlphabet.size()];
    }
  }
  return text;
}

std::size_t naiveFind(std::string_view text, std::size_t from, auto&& matches) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (matches(at)) return at;
  }
  return text.size();
}

TEST(DBytes, SearchesAgreeWithAPlainWalk) {
  std::mt19937 random(2027);
  Stops stops{"{}/", {}, 2};
  stops.words[0] = {'v', 6, 'n'};  // version
  stops.words[1] = {'u', 7, 't'};  // unittest
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(random, random() % 90);
    const std::string_view view = text;
    for (std::size_t from = 0; from <= text.size(); ++from) {
      SCOPED_TRACE(text + " from " + std::to_string(from));
      EXPECT_EQ(findByte(view, from, ';'),
                naiveFind(view, from, [&](std::size_t at) { return text[at] == ';'; }));
      EXPECT_EQ(findEither(view, from, '/', '\n'), naiveFind(view, from, [&](std::size_t at) {
                  return text[at] == '/' || text[at] == '\n';
                }));
      const auto unicodeLineEndAt = [&](std::size_t at) {
        return view.substr(at, 3) == "\xE2\x80\xA8" || view.substr(at, 3) == "\xE2\x80\xA9";
      };
      EXPECT_EQ(findSpaceOr(view, from, ';'), naiveFind(view, from, [&](std::size_t at) {
                  return text[at] == ';' || text[at] == ' ' ||
                         (text[at] >= '\t' && text[at] <= '\r') || unicodeLineEndAt(at);
                }));
      EXPECT_EQ(findLineEnd(view, from), naiveFind(view, from, [&](std::size_t at) {
                  return text[at] == '\n' || text[at] == '\r' || unicodeLineEndAt(at);
                }));
      EXPECT_EQ(findUnicodeLineEnd(view, from), naiveFind(view, from, unicodeLineEndAt));
      const auto pairAt = [&](char first, char second) {
        return [&text, first, second](std::size_t at) {
          return at + 1 < text.size() && text[at] == first && text[at + 1] == second;
        };
      };
      EXPECT_EQ(findPair(view, from, '/', '+'), naiveFind(view, from, pairAt('/', '+')));
      EXPECT_EQ(findPair(view, from, '*', '/'), naiveFind(view, from, pairAt('*', '/')));
      EXPECT_EQ(findPairInBlocks(view, from, 'i', 'm'), naiveFind(view, from, pairAt('i', 'm')));
      const std::size_t found = std::min(view.find("aim", from), view.size());
      EXPECT_EQ(findText(view, from, "aim"), found);
      EXPECT_EQ(findTextByRareByte(view, from, "aim", 2), found);
      EXPECT_EQ(findStop(view, from, stops), naiveFind(view, from, [&](std::size_t at) {
                  return text[at] == '{' || text[at] == '}' || text[at] == '/' ||
                         (text[at] == 'v' && at + 6 < text.size() && text[at + 6] == 'n') ||
                         (text[at] == 'u' && at + 7 < text.size() && text[at + 7] == 't');
                }));
    }
  }
}

TEST(DBytes, TextSearchFindsWordsAtTheEdges) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::size_t expected;
  };
  const std::string longText = std::string(40, 'i') + "import";
  const Case cases[] = {
      {"import", 0, 0},
      {"import", 1, 6},
      {"impor", 0, 5},
      {longText, 0, 40},
      {longText, 41, longText.size()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findText(c.text, c.from, "import"), c.expected) << c.text;
    EXPECT_EQ(findTextByRareByte(c.text, c.from, "import", 3), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kestrum::dbytes
