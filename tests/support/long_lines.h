#pragma once

// Entries by the hundred, for compiler lines that cmd cannot read whole.

#include <string>

#include "util/text.h"

namespace kestrum::support {

// Source names of `width` bytes each: the number, padded in front with "m",
// then ".d".
inline StringList numberedSources(std::size_t count, std::size_t width) {
  StringList sources;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, width - name.size() - 2, 'm');
    sources.push_back(name + ".d");
  }
  return sources;
}

// "-version=V0", "-version=V1", ...
inline StringList versionSwitches(std::size_t count) {
  StringList switches;
  for (std::size_t i = 0; i < count; ++i) switches.push_back("-version=V" + std::to_string(i));
  return switches;
}

}  // namespace kestrum::support
