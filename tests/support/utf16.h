#pragma once

#include <string>
#include <string_view>

namespace kestrum::support {

// The UTF-16 little-endian bytes of ASCII text, with or without the mark.
inline std::string utf16le(std::string_view ascii, bool withMark) {
  std::string out = withMark ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The bytes of UTF-16 code units, little- or big-endian, as given: a mark
// only when the text starts with U+FEFF.
inline std::string utf16Bytes(std::u16string_view units, bool bigEndian = false) {
  std::string out;
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}

}  // namespace kestrum::support
