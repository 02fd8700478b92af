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

}  // namespace kestrum::support
