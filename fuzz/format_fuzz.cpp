// Fuzz target for printLine: formatText against a reference formatter, and
// the bytes printLine actually writes (well-formed prefix, line end only
// for well-formed text, the failure at the first malformed sequence).
//
// Input: the format text, then up to four value texts, separated by NUL
// bytes; the last value takes the rest of the input.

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
  std::string_view format;
  std::vector<std::string_view> values;
};

Call callOf(std::string_view input) {
  Call call;
  std::size_t end = input.find('\0');
  call.format = input.substr(0, end);
  while (end != std::string_view::npos) {
    input.remove_prefix(end + 1);
    end = call.values.size() + 1 == kMaxValues ? std::string_view::npos : input.find('\0');
    call.values.push_back(input.substr(0, end));
  }
  return call;
}

// "%%" gives "%", "%s" the next value; a "%" that starts neither, and a
// "%s" once the values are used up, is copied as it stands.
std::string referenceFormat(const Call& call) {
  std::string out;
  std::size_t nextValue = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t percent = call.format.find('%', at);
    out += call.format.substr(at, percent - at);
    if (percent == std::string_view::npos) return out;
    const std::string_view directive = call.format.substr(percent, 2);
    if (directive == "%%") {
      out += '%';
      at = percent + 2;
    } else if (directive == "%s" && nextValue < call.values.size()) {
      out += call.values[nextValue++];
      at = percent + 2;
    } else {
      out += '%';
      at = percent + 1;
    }
  }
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
  const std::string expected = referenceFormat(call);
  const std::string formatted =
      withValues(call, [](std::string_view format, std::initializer_list<std::string_view> values) {
        return kestrum::formatText(format, values);
      });
  check(formatted == expected, "formatText");
  checkPrintLine(call, expected);
  return 0;
}
