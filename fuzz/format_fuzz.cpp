// Fuzz target for printLine: formatText and the bytes printLine writes
// (well-formed prefix, line end only for well-formed text, the failure at
// the first malformed sequence).
//
// The format is built from the input piece by piece, so the expected text
// is known from how the format was made, not by reading it again: literal
// runs without "%", "%%", "%s" (a value while there are values left, copied
// as it stands after that) and a "%" that starts no directive.
//
// Input: the piece description, then up to four value texts, separated by
// NUL bytes; the last value takes the rest of the input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace {

using kestrum::fuzz::check;

constexpr std::size_t kMaxValues = 4;

struct Call {
  std::string format;
  std::vector<std::string_view> values;
  std::string expected;
};

// Each control byte adds one piece; its low two bits choose the kind.
void buildFormat(std::string_view pieces, Call& call) {
  std::size_t nextValue = 0;
  for (std::size_t at = 0; at < pieces.size();) {
    const auto control = static_cast<unsigned char>(pieces[at++]);
    switch (control % 4) {
      case 0: {  // up to eight literal bytes, any "%" among them left out
        const std::string_view run = pieces.substr(at, control / 4 % 8 + 1);
        at += run.size();
        for (const char c : run) {
          if (c == '%') continue;
          call.format += c;
          call.expected += c;
        }
        break;
      }
      case 1:
        call.format += "%%";
        call.expected += '%';
        break;
      case 2:
        call.format += "%s";
        call.expected += nextValue < call.values.size() ? call.values[nextValue++] : "%s";
        break;
      default:  // "%" before a byte that is no directive, or at the very end
        call.format += at == pieces.size() ? "%" : "%x";
        call.expected += at == pieces.size() ? "%" : "%x";
        break;
    }
  }
}

Call callOf(std::string_view input) {
  Call call;
  std::size_t end = input.find('\0');
  const std::string_view pieces = input.substr(0, end);
  while (end != std::string_view::npos) {
    input.remove_prefix(end + 1);
    end = call.values.size() + 1 == kMaxValues ? std::string_view::npos : input.find('\0');
    call.values.push_back(input.substr(0, end));
  }
  buildFormat(pieces, call);
  return call;
}

// The product takes its values as an initializer list, so each count of
// values needs its own call.
template <typename Print>
auto withValues(const Call& call, Print&& print) {
  const auto& v = call.values;
  switch (v.size()) {
    case 0:
      return print(call.format, {});
    case 1:
      return print(call.format, {v[0]});
    case 2:
      return print(call.format, {v[0], v[1]});
    case 3:
      return print(call.format, {v[0], v[1], v[2]});
    default:
      return print(call.format, {v[0], v[1], v[2], v[3]});
  }
}

kestrum::fuzz::CapturedStdout& captured() {
  static kestrum::fuzz::CapturedStdout capture;
  return capture;
}

void checkPrintLine(const Call& call, const std::string& formatted) {
  captured().clear();
  std::optional<std::string> failure;
  try {
    withValues(call, [](std::string_view format, std::initializer_list<std::string_view> values) {
      kestrum::printLine(format, values);
    });
  } catch (const kestrum::Failure& error) {
    failure = error.message();
  }
  kestrum::flushOutput();
  const std::string written = captured().contents();

  const std::size_t good = kestrum::fuzz::referenceUtf8Prefix(formatted);
  if (good == formatted.size()) {
    check(!failure.has_value(), "printLine refused well-formed text");
    check(written == formatted + std::string(kestrum::platform::lineEnd()),
          "printLine output of well-formed text");
  } else {
    check(failure == std::optional<std::string>("4invalid UTF-8 sequence"),
          "printLine failure on malformed text");
    check(written == formatted.substr(0, good), "printLine output before a malformed sequence");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  captured();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Call call = callOf(kestrum::fuzz::asText(data, size));
  const std::string formatted =
      withValues(call, [](std::string_view format, std::initializer_list<std::string_view> values) {
        return kestrum::formatText(format, values);
      });
  check(formatted == call.expected, "formatText");
  checkPrintLine(call, call.expected);
  return 0;
}
