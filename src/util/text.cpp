#include "util/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>

#include "util/failure.h"

namespace kestrum {

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

bool isPathSeparator(char c) { return kPathSeparators.find(c) != kNotFound; }

unsigned char byteAt(std::string_view text, std::size_t index) {
  return static_cast<unsigned char>(text[index]);
}

bool isContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `index`, storing its code
// point; 0 when the bytes there are malformed or cut off by the end.
std::size_t decodeUtf8At(std::string_view text, std::size_t index, char32_t& codePoint) {
  const unsigned char lead = byteAt(text, index);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  if (lead < 0xC2) {
    return 0;  // a continuation byte, or the overlong leads C0 and C1
  } else if (lead < 0xE0) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead < 0xF8) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - index < length) return 0;
  const unsigned char second = byteAt(text, index + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90)) {
    return 0;  // overlong three- and four-byte forms
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byteAt(text, index + i);
    if (!isContinuationByte(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if ((value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) return 0;
  codePoint = value;
  return length;
}

// True when a byte of the word is zero: subtracting one from each byte
// borrows into the high bit only below 0x01 or from 0x81 up, and the second
// mask leaves the bytes that had their high bit set already out.
constexpr bool holdsZeroByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  return ((word - kOnes) & ~word & kHighBits) != 0;
}

// The first position at or after `from` that holds a byte from 0x80, or the
// size of the text; notes a zero byte on the way. Source text is mostly
// ASCII, so it is passed 32 bytes at a time: as two vectors whose high bits
// are tested together, or as four words where there are no vectors.
std::size_t endOfAscii(std::string_view text, std::size_t from, bool& zeroByte) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const char* const data = text.data();
  std::size_t pos = from;
  bool zero = false;
#if defined(__SSE2__)
  // The smallest byte seen: zero when a zero byte was among them.
  __m128i smallest = _mm_set1_epi8(0x7F);
  for (; pos + 32 <= text.size(); pos += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16));
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
    smallest = _mm_min_epu8(smallest, _mm_min_epu8(low, high));
  }
  zero |= _mm_movemask_epi8(_mm_cmpeq_epi8(smallest, _mm_setzero_si128())) != 0;
#else
  for (; pos + 32 <= text.size(); pos += 32) {
    std::uint64_t words[4];
    std::memcpy(words, data + pos, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
    zero |= holdsZeroByte(words[0]) | holdsZeroByte(words[1]) | holdsZeroByte(words[2]) |
            holdsZeroByte(words[3]);
  }
#endif
  for (; pos + 8 <= text.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + pos, sizeof word);
    if ((word & kHighBits) != 0) break;
    zero |= holdsZeroByte(word);
  }
  for (; pos < text.size() && byteAt(text, pos) < 0x80; ++pos) zero |= text[pos] == '\0';
  zeroByte |= zero;
  return pos;
}

[[noreturn]] void failInvalidUtf8() { throw Failure(kInvalidUtf8); }

// Unicode 14 simple lower-case mappings above U+007F. Each entry covers the
// code points first, first + stride, ... up to last, all lowered by adding
// delta; a stride of 2 describes the alternating upper/lower pairs.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

constexpr LowerRun kLowerRuns[] = {
    {0x00C0, 0x00D6, 32, 1},     {0x00D8, 0x00DE, 32, 1},     {0x0100, 0x012E, 1, 2},
    {0x0130, 0x0130, -199, 1},   {0x0132, 0x0136, 1, 2},      {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},      {0x0178, 0x0178, -121, 1},   {0x0179, 0x017D, 1, 2},
    {0x0181, 0x0181, 210, 1},    {0x0182, 0x0184, 1, 2},      {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 205, 1},    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 79, 1},     {0x018F, 0x018F, 202, 1},    {0x0190, 0x0190, 203, 1},
    {0x0191, 0x0191, 1, 1},      {0x0193, 0x0193, 205, 1},    {0x0194, 0x0194, 207, 1},
    {0x0196, 0x0196, 211, 1},    {0x0197, 0x0197, 209, 1},    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},    {0x019D, 0x019D, 213, 1},    {0x019F, 0x019F, 214, 1},
    {0x01A0, 0x01A4, 1, 2},      {0x01A6, 0x01A6, 218, 1},    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 218, 1},    {0x01AC, 0x01AC, 1, 1},      {0x01AE, 0x01AE, 218, 1},
    {0x01AF, 0x01AF, 1, 1},      {0x01B1, 0x01B2, 217, 1},    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},    {0x01B8, 0x01B8, 1, 1},      {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},      {0x01C5, 0x01C5, 1, 1},      {0x01C7, 0x01C7, 2, 1},
    {0x01C8, 0x01C8, 1, 1},      {0x01CA, 0x01CA, 2, 1},      {0x01CB, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2},      {0x01F1, 0x01F1, 2, 1},      {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, -97, 1},    {0x01F7, 0x01F7, -56, 1},    {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1},   {0x0222, 0x0232, 1, 2},      {0x023A, 0x023A, 10795, 1},
    {0x023B, 0x023B, 1, 1},      {0x023D, 0x023D, -163, 1},   {0x023E, 0x023E, 10792, 1},
    {0x0241, 0x0241, 1, 1},      {0x0243, 0x0243, -195, 1},   {0x0244, 0x0244, 69, 1},
    {0x0245, 0x0245, 71, 1},     {0x0246, 0x024E, 1, 2},      {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1},      {0x037F, 0x037F, 116, 1},    {0x0386, 0x0386, 38, 1},
    {0x0388, 0x038A, 37, 1},     {0x038C, 0x038C, 64, 1},     {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},     {0x03A3, 0x03AB, 32, 1},     {0x03CF, 0x03CF, 8, 1},
    {0x03D8, 0x03EE, 1, 2},      {0x03F4, 0x03F4, -60, 1},    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, -7, 1},     {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, -130, 1},
    {0x0400, 0x040F, 80, 1},     {0x0410, 0x042F, 32, 1},     {0x0460, 0x0480, 1, 2},
    {0x048A, 0x04BE, 1, 2},      {0x04C0, 0x04C0, 15, 1},     {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},      {0x0531, 0x0556, 48, 1},     {0x10A0, 0x10C5, 7264, 1},
    {0x10C7, 0x10C7, 7264, 1},   {0x10CD, 0x10CD, 7264, 1},   {0x13A0, 0x13EF, 38864, 1},
    {0x13F0, 0x13F5, 8, 1},      {0x1C90, 0x1CBA, -3008, 1},  {0x1CBD, 0x1CBF, -3008, 1},
    {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},  {0x1EA0, 0x1EFE, 1, 2},
    {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},     {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},     {0x1F48, 0x1F4D, -8, 1},     {0x1F59, 0x1F5F, -8, 2},
    {0x1F68, 0x1F6F, -8, 1},     {0x1F88, 0x1F8F, -8, 1},     {0x1F98, 0x1F9F, -8, 1},
    {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},     {0x1FBA, 0x1FBB, -74, 1},
    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},    {0x1FCC, 0x1FCC, -9, 1},
    {0x1FD8, 0x1FD9, -8, 1},     {0x1FDA, 0x1FDB, -100, 1},   {0x1FE8, 0x1FE9, -8, 1},
    {0x1FEA, 0x1FEB, -112, 1},   {0x1FEC, 0x1FEC, -7, 1},     {0x1FF8, 0x1FF9, -128, 1},
    {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},     {0x2126, 0x2126, -7517, 1},
    {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},  {0x2132, 0x2132, 28, 1},
    {0x2160, 0x216F, 16, 1},     {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 26, 1},
    {0x2C00, 0x2C2F, 48, 1},     {0x2C60, 0x2C60, 1, 1},      {0x2C62, 0x2C62, -10743, 1},
    {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1}, {0x2C67, 0x2C6B, 1, 2},
    {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1},
    {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},      {0x2C75, 0x2C75, 1, 1},
    {0x2C7E, 0x2C7F, -10815, 1}, {0x2C80, 0x2CE2, 1, 2},      {0x2CEB, 0x2CED, 1, 2},
    {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},      {0xA680, 0xA69A, 1, 2},
    {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},      {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},      {0xA78B, 0xA78B, 1, 1},
    {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2},      {0xA796, 0xA7A8, 1, 2},
    {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1}, {0xA7AC, 0xA7AC, -42315, 1},
    {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1},
    {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1},
    {0xA7B4, 0xA7C2, 1, 2},      {0xA7C4, 0xA7C4, -48, 1},    {0xA7C5, 0xA7C5, -42307, 1},
    {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},      {0xA7D0, 0xA7D0, 1, 1},
    {0xA7D6, 0xA7D8, 1, 2},      {0xA7F5, 0xA7F5, 1, 1},      {0xFF21, 0xFF3A, 32, 1},
    {0x10400, 0x10427, 40, 1},   {0x104B0, 0x104D3, 40, 1},   {0x10570, 0x1057A, 39, 1},
    {0x1057C, 0x1058A, 39, 1},   {0x1058C, 0x10592, 39, 1},   {0x10594, 0x10595, 39, 1},
    {0x10C80, 0x10CB2, 64, 1},   {0x118A0, 0x118BF, 32, 1},   {0x16E40, 0x16E5F, 32, 1},
    {0x1E900, 0x1E921, 34, 1},
};

char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  const auto* end = std::end(kLowerRuns);
  const auto* run =
      std::upper_bound(std::begin(kLowerRuns), end, c,
                       [](char32_t value, const LowerRun& r) { return value < r.first; });
  if (run == std::begin(kLowerRuns)) return c;
  --run;
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// Little-endian, whatever a byte-order mark claims.
char32_t utf16UnitAt(std::string_view bytes, std::size_t unitIndex) {
  return byteAt(bytes, 2 * unitIndex) | (char32_t{byteAt(bytes, 2 * unitIndex + 1)} << 8);
}

std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

bool listContains(const StringList& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string extensionOf(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return std::string(path.substr(i + 1));
    if (isPathSeparator(path[i])) break;
  }
  return {};
}

std::string baseNameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  if (separator == kNotFound) return std::string(path);
  return std::string(path.substr(separator + 1));
}

std::string directoryOf(std::string_view path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  if (separator == kNotFound) return {};
  // A drive prefix keeps its colon; a backslash is dropped.
  const std::size_t length = path[separator] == ':' ? separator + 1 : separator;
  return std::string(path.substr(0, length));
}

std::string inFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path += name;
}

std::string withExtension(std::string_view path, std::string_view extension) {
  const std::size_t oldLength = extensionOf(path).size();
  std::string result;
  result.reserve(path.size() + extension.size() + 1);
  if (oldLength > 0) {
    result.append(path.substr(0, path.size() - oldLength));
  } else {
    result.append(path);
    if (path.empty() || path.back() != '.') result.push_back('.');
  }
  result.append(extension);
  return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

std::string lowerCased(std::string_view text) {
  std::string result(text);
  std::size_t i = 0;
  for (; i < result.size(); ++i) {
    if (static_cast<unsigned char>(result[i]) >= 0x7F) break;
    result[i] = asciiLower(result[i]);
  }
  if (i == result.size()) return result;

  // From the first byte at 0x7F or above the text must be UTF-8; check it
  // all before building anything so a failure leaves no partial result.
  const std::string_view rest = text.substr(i);
  checkUtf8(rest);
  result.resize(i);
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < rest.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8At(rest, pos, c);
    const char32_t lowered = lowerCodePoint(c);
    if (lowered == c) {
      result.append(rest.substr(pos, length));
    } else {
      appendUtf8(result, lowered);
    }
    pos += length;
  }
  return result;
}

StringList splitAtBlanks(std::string_view text) {
  StringList words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string_view withoutOuter(std::string_view text, std::string_view bytes) {
  const std::size_t first = text.find_first_not_of(bytes);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(bytes) - first + 1);
}

std::string_view withoutOuterBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  return withoutOuter(text, kBlanks);
}

StringList splitAtSeparator(std::string_view text, std::string_view separator) {
  StringList pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    // Nothing can end a piece, so the whole text is the one piece.
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(separator, start);
    if (found == kNotFound) break;
    pieces.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string joinWithSeparator(const StringList& items, std::string_view separator) {
  std::string result;
  if (items.empty()) return result;
  std::size_t total = separator.size() * (items.size() - 1);
  for (const std::string& item : items) total += item.size();
  result.reserve(total);
  result.append(items.front());
  for (std::size_t i = 1; i < items.size(); ++i) {
    result.append(separator);
    result.append(items[i]);
  }
  return result;
}

Position findFirst(std::string_view text, std::string_view pattern) {
  const std::size_t found = text.find(pattern);
  return found == kNotFound ? -1 : static_cast<Position>(found);
}

Position findLast(std::string_view text, std::string_view pattern) {
  const std::size_t found = text.rfind(pattern);
  return found == kNotFound ? -1 : static_cast<Position>(found);
}

std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(find, start);
    if (found == kNotFound) break;
    result.append(text.substr(start, found - start));
    result.append(replacement);
    start = found + find.size();
  }
  result.append(text.substr(start));
  return result;
}

StringList splitIntoLines(std::string_view text) {
  StringList lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lineEnd = text.find_first_of("\r\n", start);
    if (lineEnd == kNotFound) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, lineEnd - start));
    const bool crlf =
        text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n';
    start = lineEnd + (crlf ? 2 : 1);
  }
  return lines;
}

Utf8Prefix measureUtf8Prefix(std::string_view text) {
  Utf8Prefix prefix;
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos = endOfAscii(text, pos, prefix.holdsZeroByte);
    if (pos == text.size()) break;
    char32_t c = 0;
    const std::size_t length = decodeUtf8At(text, pos, c);
    if (length == 0) break;
    pos += length;
  }
  prefix.length = pos;
  return prefix;
}

std::size_t wellFormedUtf8Prefix(std::string_view text) { return measureUtf8Prefix(text).length; }

void checkUtf8(std::string_view text) {
  if (wellFormedUtf8Prefix(text) != text.size()) failInvalidUtf8();
}

std::string utf16ToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) throw Failure("array cast misalignment");
  const std::size_t units = bytes.size() / 2;
  std::string result;
  result.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = utf16UnitAt(bytes, i);
    char32_t codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units) {
        throw Failure("surrogate UTF-16 high value past end of string");
      }
      const char32_t low = utf16UnitAt(bytes, ++i);
      if (low < 0xDC00 || low > 0xDFFF) {
        throw Failure("surrogate UTF-16 low value out of range");
      }
      codePoint = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      throw Failure("unpaired surrogate UTF-16 value");
    } else if (unit >= 0xFFFE) {
      throw Failure("illegal UTF-16 value");
    }
    if (codePoint < 0x80) {
      result.push_back(static_cast<char>(codePoint));
    } else {
      appendUtf8(result, codePoint);
    }
  }
  return result;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  const auto put = [&out](char32_t bits) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(bits)));
  };
  switch (utf8Length(codePoint)) {
    case 1:
      put(codePoint);
      break;
    case 2:
      put(0xC0 | (codePoint >> 6));
      put(0x80 | (codePoint & 0x3F));
      break;
    case 3:
      put(0xE0 | (codePoint >> 12));
      put(0x80 | ((codePoint >> 6) & 0x3F));
      put(0x80 | (codePoint & 0x3F));
      break;
    default:
      put(0xF0 | (codePoint >> 18));
      put(0x80 | ((codePoint >> 12) & 0x3F));
      put(0x80 | ((codePoint >> 6) & 0x3F));
      put(0x80 | (codePoint & 0x3F));
      break;
  }
}

}  // namespace kestrum
