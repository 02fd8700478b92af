#pragma once

// Expected output built from the program's own texts, so that each text
// has one source.

#include <string>
#include <string_view>

#include "driver/settings_phase.h"
#include "util/text.h"

namespace kestrum::support {

// A format of the program with its one "%s" filled in.
inline std::string filled(std::string_view format, std::string_view value) {
  const std::size_t at = format.find("%s");
  return std::string(format.substr(0, at)) + std::string(value) +
         std::string(format.substr(at + 2));
}

// The lines of the build banner for the given arguments (argument 0
// included), configured words, import roots and compiler.
inline StringList bannerLines(const StringList& arguments, const StringList& configured,
                              const StringList& roots = {"."},
                              const std::string& compiler = std::string(kDefaultCompiler)) {
  StringList lines{std::string(banner::kTop)};
  const auto list = [&lines](std::string_view heading, const StringList& entries) {
    lines.emplace_back(heading);
    for (const std::string& entry : entries) lines.push_back(filled(banner::kEntryFormat, entry));
  };
  list(banner::kArguments, arguments);
  list(banner::kConfigured, configured);
  list(banner::kCompiler, {compiler});
  list(banner::kImportRoots, roots);
  lines.emplace_back(banner::kSpecialImports);
  lines.emplace_back(banner::kBottom);
  return lines;
}

}  // namespace kestrum::support
