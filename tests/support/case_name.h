#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace kestrum::support {

// A test name made of a case's description.
inline std::string caseName(std::string_view what) {
  std::string name;
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace kestrum::support
