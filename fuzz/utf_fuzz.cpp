// Fuzz target for the Unicode readers: checkUtf8, wellFormedUtf8Prefix,
// utf16ToUtf8, appendUtf8 and lowerCased, each against a plain reference
// decoder, plus the round trip UTF-8 -> code points -> UTF-16LE -> UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "util/failure.h"
#include "util/text.h"

namespace {

using kestrum::Failure;
using kestrum::fuzz::check;

// The failure text of a call, or nothing when it returned. Anything thrown
// that is not a Failure escapes and is reported as a crash.
template <typename Call>
std::optional<std::string> failureOf(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.message();
  }
  return std::nullopt;
}

// The outcome of decoding little-endian UTF-16: the UTF-8 text or the
// failure text of the first violation.
struct Utf16Outcome {
  std::string text;
  std::optional<std::string> failure;
};

Utf16Outcome referenceUtf16ToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 == 1) return {{}, "array cast misalignment"};
  std::vector<unsigned> units;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    units.push_back(static_cast<unsigned char>(bytes[i]) +
                    256u * static_cast<unsigned char>(bytes[i + 1]));
  }
  Utf16Outcome outcome;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    char32_t codePoint = unit;
    if (high) {
      if (i + 1 == units.size()) return {{}, "surrogate UTF-16 high value past end of string"};
      const unsigned next = units[i + 1];
      if (next < 0xDC00 || next > 0xDFFF) return {{}, "surrogate UTF-16 low value out of range"};
      codePoint = 0x10000 + (unit - 0xD800) * 0x400 + (next - 0xDC00);
      ++i;
    } else if (low) {
      return {{}, "unpaired surrogate UTF-16 value"};
    } else if (unit == 0xFFFE || unit == 0xFFFF) {
      return {{}, "illegal UTF-16 value"};
    }
    outcome.text += kestrum::fuzz::referenceUtf8Encoding(codePoint);
  }
  return outcome;
}

std::string utf16leOf(const std::vector<char32_t>& codePoints) {
  std::string bytes;
  const auto putUnit = [&bytes](unsigned unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  };
  for (char32_t c : codePoints) {
    if (c < 0x10000) {
      putUnit(c);
    } else {
      putUnit(0xD800 + (c - 0x10000) / 0x400);
      putUnit(0xDC00 + (c - 0x10000) % 0x400);
    }
  }
  return bytes;
}

void checkUtf8Acceptance(std::string_view text) {
  const bool wellFormed = kestrum::fuzz::referenceIsUtf8(text);
  const auto failure = failureOf([&] { kestrum::checkUtf8(text); });
  check(failure.has_value() == !wellFormed, "checkUtf8 acceptance");
  if (failure) check(*failure == "4invalid UTF-8 sequence", "checkUtf8 failure text");
  check(kestrum::wellFormedUtf8Prefix(text) == kestrum::fuzz::referenceUtf8Prefix(text),
        "wellFormedUtf8Prefix length");
}

// Well-formed text survives the trip through code points and UTF-16, and
// appendUtf8 gives back each sequence it came from.
void checkRoundTrip(std::string_view text) {
  const std::size_t prefix = kestrum::fuzz::referenceUtf8Prefix(text);
  const std::string_view wellFormed = text.substr(0, prefix);
  const std::vector<char32_t> codePoints = kestrum::fuzz::referenceCodePoints(wellFormed);

  std::string reencoded;
  for (char32_t c : codePoints) kestrum::appendUtf8(reencoded, c);
  check(reencoded == wellFormed, "appendUtf8 re-encoding");

  // The two noncharacters U+FFFE and U+FFFF are well-formed UTF-8 but are
  // refused as UTF-16 units.
  const bool refusedUnit = std::any_of(codePoints.begin(), codePoints.end(),
                                       [](char32_t c) { return c == 0xFFFE || c == 0xFFFF; });
  const std::string utf16 = utf16leOf(codePoints);
  std::string back;
  const auto failure = failureOf([&] { back = kestrum::utf16ToUtf8(utf16); });
  if (refusedUnit) {
    check(failure == std::optional<std::string>("illegal UTF-16 value"),
          "utf16ToUtf8 of U+FFFE or U+FFFF");
    return;
  }
  check(!failure.has_value(), "utf16ToUtf8 refused well-formed UTF-16");
  check(back == wellFormed, "UTF-8 -> UTF-16LE -> UTF-8 round trip");
}

void checkUtf16Decoding(std::string_view bytes) {
  const Utf16Outcome expected = referenceUtf16ToUtf8(bytes);
  std::string actual;
  const auto failure = failureOf([&] { actual = kestrum::utf16ToUtf8(bytes); });
  check(failure == expected.failure, "utf16ToUtf8 acceptance or failure text");
  if (!failure) check(actual == expected.text, "utf16ToUtf8 result");
}

// ASCII bytes below 0x7F are lowered in place; from the first byte at 0x7F
// or above the rest must be well-formed UTF-8, and stays so.
void checkLowerCased(std::string_view text) {
  std::size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x7F) ++ascii;
  const std::string_view rest = text.substr(ascii);

  std::string lowered;
  const auto failure = failureOf([&] { lowered = kestrum::lowerCased(text); });
  check(failure.has_value() == !kestrum::fuzz::referenceIsUtf8(rest), "lowerCased acceptance");
  if (failure) {
    check(*failure == "4invalid UTF-8 sequence", "lowerCased failure text");
    return;
  }
  check(lowered.size() >= ascii, "lowerCased kept the ASCII part");
  for (std::size_t i = 0; i < ascii; ++i) {
    const char c = text[i];
    const char expected = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    check(lowered[i] == expected, "lowerCased ASCII byte");
  }
  check(kestrum::fuzz::referenceIsUtf8(std::string_view(lowered).substr(ascii)),
        "lowerCased result is UTF-8");
  if (rest.empty()) check(lowered.size() == text.size(), "lowerCased length of ASCII text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = kestrum::fuzz::asText(data, size);
  checkUtf8Acceptance(input);
  checkRoundTrip(input);
  checkUtf16Decoding(input);
  checkLowerCased(input);
  return 0;
}
