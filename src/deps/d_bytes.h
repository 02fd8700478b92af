#pragma once

// The bytes of D source text: one table of byte classes, and the searches
// the readers of D text make over it. The readers keep their own rules on
// top (the import scanner is not a lexer); what a byte is, and how a text
// is searched quickly for bytes, is said here once. The SSE2 code of the
// searches is here and nowhere else; every search has its scalar path for
// targets without SSE2, and the two give the same answer.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrum::dbytes {

// Classes, as bits: a byte may be in several (a line end is a blank).
enum : std::uint8_t {
  kBlank = 1,            // space, TAB, LF, VT, FF, CR
  kLineEnd = 2,          // LF, CR
  kIdentifierStart = 4,  // ASCII letters, "_", every byte from 0x80 on
  kDigit = 8,            // 0 to 9
  kHexDigit = 16,        // 0 to 9, a to f, A to F
};

// Bytes from 0x80 on belong to the UTF-8 forms of non-ASCII letters, and
// count as identifier bytes without being decoded.
constexpr std::array<std::uint8_t, 256> makeClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    if (kestrum::isBlank(static_cast<char>(c))) bits |= kBlank;
    if (c == '\n' || c == '\r') bits |= kLineEnd;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) {
      bits |= kIdentifierStart;
    }
    if (c >= '0' && c <= '9') bits |= kDigit | kHexDigit;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= kHexDigit;
    classes[static_cast<std::size_t>(c)] = bits;
  }
  return classes;
}
inline constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

constexpr bool isIn(char c, std::uint8_t classes) {
  return (kClasses[static_cast<unsigned char>(c)] & classes) != 0;
}
constexpr bool isBlank(char c) { return isIn(c, kBlank); }
constexpr bool isLineEnd(char c) { return isIn(c, kLineEnd); }
constexpr bool isDigit(char c) { return isIn(c, kDigit); }
constexpr bool isHexDigit(char c) { return isIn(c, kHexDigit); }
constexpr bool isIdentifierStart(char c) { return isIn(c, kIdentifierStart); }
constexpr bool isIdentifierByte(char c) { return isIn(c, kIdentifierStart | kDigit); }

// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR end a line in D as
// LF does; in UTF-8 they are E2 80 A8 and E2 80 A9.
constexpr bool isUnicodeLineEnd(std::string_view text, std::size_t at) {
  return at + 3 <= text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' &&
         (text[at + 2] == '\xA8' || text[at + 2] == '\xA9');
}

// The first position at or after `from` that holds `byte`; the size of the
// text when none does.
inline std::size_t findByte(std::string_view text, std::size_t from, char byte) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
  return hit == nullptr ? text.size()
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// The first position at or after `from` that holds `a` or `b`.
inline std::size_t findEither(std::string_view text, std::size_t from, char a, char b) {
  std::size_t at = from;
#if defined(__SSE2__)
  const char* const data = text.data();
  const __m128i as = _mm_set1_epi8(a);
  const __m128i bs = _mm_set1_epi8(b);
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, as), _mm_cmpeq_epi8(here, bs))));
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  while (at < text.size() && text[at] != a && text[at] != b) ++at;
  return at;
}

// U+2028 and U+2029 take three bytes.
inline constexpr std::size_t kUnicodeLineEndSize = 3;

// D's white space at `at`: a blank, U+2028 or U+2029.
constexpr bool isSpaceAt(std::string_view text, std::size_t at) {
  return isBlank(text[at]) || isUnicodeLineEnd(text, at);
}

// D's line end at `at`: LF, CR, U+2028 or U+2029.
constexpr bool isLineEndAt(std::string_view text, std::size_t at) {
  return isLineEnd(text[at]) || isUnicodeLineEnd(text, at);
}

// The first position at or after `from` that starts U+2028 or U+2029.
inline std::size_t findUnicodeLineEnd(std::string_view text, std::size_t from) {
  for (std::size_t at = findByte(text, from, '\xE2'); at < text.size();
       at = findByte(text, at + 1, '\xE2')) {
    if (isUnicodeLineEnd(text, at)) return at;
  }
  return text.size();
}

// The first position at or after `from` that is D's white space, or holds
// `byte`. Most words are short and end within a few bytes, looked at one
// by one; a long word or a long run of code is then passed sixteen bytes
// at a time. U+2028 and U+2029 are found by their first byte, E2, which
// other characters share (an em dash), and checked.
inline std::size_t findSpaceOr(std::string_view text, std::size_t from, char byte) {
  constexpr std::size_t kShortWord = 16;
  const auto endsHere = [&](std::size_t at) {
    return text[at] == byte || isBlank(text[at]) ||
           (text[at] == '\xE2' && isUnicodeLineEnd(text, at));
  };
  const std::size_t shortEnd = std::min(text.size(), from + kShortWord);
  std::size_t at = from;
  for (; at < shortEnd; ++at) {
    if (endsHere(at)) return at;
  }
#if defined(__SSE2__)
  const char* const data = text.data();
  const __m128i bytes = _mm_set1_epi8(byte);
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i leads = _mm_set1_epi8('\xE2');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i controlSpan = _mm_set1_epi8('\r' - '\t');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    // TAB to CR: the bytes whose distance above TAB, unsigned, is at most
    // that of CR.
    const __m128i aboveTab = _mm_sub_epi8(here, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(aboveTab, controlSpan), aboveTab);
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(here, leads)),
                     _mm_or_si128(_mm_cmpeq_epi8(here, bytes), _mm_cmpeq_epi8(here, spaces)));
    for (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(ends)); hits != 0;
         hits &= hits - 1) {
      const std::size_t hit = at + static_cast<std::size_t>(std::countr_zero(hits));
      if (endsHere(hit)) return hit;
    }
  }
#endif
  while (at < text.size() && !endsHere(at)) ++at;
  return at;
}

// The first position at or after `from` that is D's line end.
inline std::size_t findLineEnd(std::string_view text, std::size_t from) {
  std::size_t at = from;
#if defined(__SSE2__)
  const char* const data = text.data();
  const __m128i feeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  const __m128i leads = _mm_set1_epi8('\xE2');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i ends =
        _mm_or_si128(_mm_cmpeq_epi8(here, leads),
                     _mm_or_si128(_mm_cmpeq_epi8(here, feeds), _mm_cmpeq_epi8(here, returns)));
    for (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(ends)); hits != 0;
         hits &= hits - 1) {
      const std::size_t hit = at + static_cast<std::size_t>(std::countr_zero(hits));
      if (isLineEndAt(text, hit)) return hit;
    }
  }
#endif
  while (at < text.size() && !isLineEndAt(text, at)) ++at;
  return at;
}

// The first position at or after `from` where the pair (first, second)
// starts, byte by byte; the size of the text when there is none.
inline std::size_t findPairBytewise(std::string_view text, std::size_t from, char first,
                                    char second) {
  for (std::size_t at = from; at + 1 < text.size(); ++at) {
    if (text[at] == first && text[at + 1] == second) return at;
  }
  return text.size();
}

// The same search sixteen positions at a time, for texts where the first
// byte is too common for memchr to skip far.
inline std::size_t findPairInBlocks(std::string_view text, std::size_t from, char first,
                                    char second) {
  std::size_t at = from;
#if defined(__SSE2__)
  const char* const data = text.data();
  const __m128i firsts = _mm_set1_epi8(first);
  const __m128i seconds = _mm_set1_epi8(second);
  const auto pairsAt = [&](std::size_t start) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, firsts), _mm_cmpeq_epi8(next, seconds))));
  };
  // Thirty-two positions a turn while they last: one test and branch for
  // two blocks.
  for (; at + 33 <= text.size(); at += 32) {
    const unsigned hits = pairsAt(at) | (pairsAt(at + 16) << 16);
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
  for (; at + 17 <= text.size(); at += 16) {
    const unsigned hits = pairsAt(at);
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  return findPairBytewise(text, at, first, second);
}

// The pair search for a pair whose first byte is rare: memchr carries it
// while the first byte is rare; once it keeps landing on false starts the
// rest is searched in blocks.
inline std::size_t findPair(std::string_view text, std::size_t from, char first, char second) {
  constexpr int kFalseStartsBeforeBlocks = 8;
  constexpr std::size_t kTooShortForMemchr = 32;
  if (text.size() < from + kTooShortForMemchr) return findPairBytewise(text, from, first, second);
  const char* const data = text.data();
  const std::size_t lastStart = text.size() - 1;
  std::size_t at = from;
  for (int falseStarts = 0; at < lastStart; ++at) {
    const void* hit = std::memchr(data + at, first, lastStart - at);
    if (hit == nullptr) return text.size();
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (data[at + 1] == second) return at;
    if (++falseStarts == kFalseStartsBeforeBlocks) {
      return findPairInBlocks(text, at + 1, first, second);
    }
  }
  return text.size();
}

// The first position at or after `from` where `word` starts; the size of
// the text when there is none. Each answer of the pair search for its first
// two bytes is checked, so the search suits words whose first two bytes
// are rare together ("im" of "import").
inline std::size_t findText(std::string_view text, std::size_t from, std::string_view word) {
  if (word.size() < 2)
    return word.empty() ? std::min(from, text.size()) : findByte(text, from, word[0]);
  for (std::size_t at = findPairInBlocks(text, from, word[0], word[1]); at < text.size();
       at = findPairInBlocks(text, at + 1, word[0], word[1])) {
    if (text.substr(at, word.size()) == word) return at;
  }
  return text.size();
}

// The same search led by memchr on one byte of the word that is rare in
// source text (the "b" of "debug", not its "d"), at `anchor` in the word.
inline std::size_t findTextByRareByte(std::string_view text, std::size_t from,
                                      std::string_view word, std::size_t anchor) {
  const char* const data = text.data();
  for (std::size_t at = from + anchor; at < text.size(); ++at) {
    const void* hit = std::memchr(data + at, word[anchor], text.size() - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (text.substr(at - anchor, word.size()) == word) return at - anchor;
  }
  return text.size();
}

// A set of places a skim over the text must stop at: up to eight single
// bytes, and up to eight words known by their first byte and the byte
// `distance` bytes further on (their first and last bytes, for words of
// fixed spelling). The caller checks what it stopped at.
struct Stops {
  struct Word {
    char first;
    std::uint8_t distance;  // 1 to 15
    char last;
  };
  std::string_view bytes;
  std::array<Word, 8> words{};
  std::size_t wordCount = 0;
};

inline bool stopsAt(std::string_view text, std::size_t at, const Stops& stops) {
  if (stops.bytes.find(text[at]) != std::string_view::npos) return true;
  for (std::size_t w = 0; w < stops.wordCount; ++w) {
    const Stops::Word& word = stops.words[w];
    if (text[at] == word.first && at + word.distance < text.size() &&
        text[at + word.distance] == word.last) {
      return true;
    }
  }
  return false;
}

// findStop byte by byte: its scalar path, and its end past the blocks.
inline std::size_t findStopBytewise(std::string_view text, std::size_t at, const Stops& stops) {
  while (at < text.size() && !stopsAt(text, at, stops)) ++at;
  return at;
}

// The first position at or after `from` that `stops` stops at; the size of
// the text when there is none. Inline, so that a set known at compile time
// is unrolled.
inline std::size_t findStop(std::string_view text, std::size_t from, const Stops& stops) {
  std::size_t at = from;
#if defined(__SSE2__)
  std::size_t reach = 16;
  for (std::size_t w = 0; w < stops.wordCount; ++w) {
    reach = std::max<std::size_t>(reach, 16 + stops.words[w].distance);
  }
  const char* const data = text.data();
  const auto load = [data](std::size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
  };
  // The bytes to compare with, spread over a register each once per call,
  // not once per block.
  constexpr std::size_t kMostBytes = 16;
  if (stops.bytes.size() > kMostBytes) return findStopBytewise(text, from, stops);
  constexpr std::size_t kMostWords = std::tuple_size_v<decltype(stops.words)>;
  __m128i bytes[kMostBytes], firsts[kMostWords], lasts[kMostWords];
  for (std::size_t b = 0; b < stops.bytes.size(); ++b) bytes[b] = _mm_set1_epi8(stops.bytes[b]);
  for (std::size_t w = 0; w < stops.wordCount; ++w) {
    firsts[w] = _mm_set1_epi8(stops.words[w].first);
    lasts[w] = _mm_set1_epi8(stops.words[w].last);
  }
  const auto stopsIn = [&](std::size_t start) {
    const __m128i here = load(start);
    __m128i hits = _mm_setzero_si128();
    for (std::size_t b = 0; b < stops.bytes.size(); ++b) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(here, bytes[b]));
    }
    for (std::size_t w = 0; w < stops.wordCount; ++w) {
      const __m128i there = load(start + stops.words[w].distance);
      hits = _mm_or_si128(
          hits, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[w]), _mm_cmpeq_epi8(there, lasts[w])));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  };
  // Thirty-two positions a turn while they last: one test and branch for
  // two blocks.
  for (; at + 16 + reach <= text.size(); at += 32) {
    const unsigned mask = stopsIn(at) | (stopsIn(at + 16) << 16);
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
  for (; at + reach <= text.size(); at += 16) {
    const unsigned mask = stopsIn(at);
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  return findStopBytewise(text, at, stops);
}

}  // namespace kestrum::dbytes
