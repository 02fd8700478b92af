// Fuzz target for the region reader and the string-import finder: which
// bytes inactiveRanges leaves out, against the plain reading of
// conditional compilation (every byte, under the conditions the first byte
// chooses, read up to a point the second byte chooses), and what
// findStringImports finds, against its plain reading on every lexeme.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "deps/regions.h"
#include "deps/string_imports.h"
#include "fuzz_support.h"
#include "support/region_reference.h"

namespace {

using kestrum::fuzz::check;

std::vector<bool> marked(std::string_view text, const std::vector<kestrum::TextRange>& ranges) {
  std::vector<bool> bytes(text.size(), false);
  std::size_t last = 0;
  for (const kestrum::TextRange& range : ranges) {
    check(range.begin < range.end && range.begin >= last && range.end <= text.size(),
          "ranges are sorted, apart, not empty and within the text");
    for (std::size_t b = range.begin; b < range.end; ++b) bytes[b] = true;
    last = range.end + 1;
  }
  return bytes;
}

void checkStringImports(std::string_view text) {
  const kestrum::StringImports found = kestrum::findStringImports(text);
  const kestrum::reference::FoundStringImports expected =
      kestrum::reference::findStringImports(text);
  check(std::vector<std::string>(found.names.begin(), found.names.end()) == expected.names,
        "string import names");
  check(found.nonLiteral == expected.nonLiteral, "string import without a plain literal");
  check(std::vector<std::string>(found.libraries.begin(), found.libraries.end()) ==
            expected.libraries,
        "pragma(lib) names");
  check(found.nonLiteralLibrary == expected.nonLiteralLibrary,
        "pragma(lib) without a plain literal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = kestrum::fuzz::asText(data, size);
  checkStringImports(input);
  if (input.size() < 2) return 0;
  const kestrum::CompileConditions conditions =
      kestrum::fuzz::conditionsFrom(static_cast<unsigned char>(input[0]));
  const std::string_view text = input.substr(2);
  // Mostly the whole text; now and then a cut, as the scanner makes after
  // the last import.
  const auto cut = static_cast<unsigned char>(input[1]);
  const std::size_t readUpTo = cut < 192 ? text.size() : text.size() * (cut - 192) / 64;
  const std::vector<bool> inactive =
      marked(text, kestrum::inactiveRanges(text, conditions, readUpTo));
  if (kestrum::reference::holdsUnclosedTokenString(text)) return 0;
  check(inactive == kestrum::reference::skippedBytes(text, conditions, readUpTo), "inactive bytes");
  return 0;
}
