#include "driver/entry_checks.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

bool holdsControlByte(std::string_view entry) {
  for (const char c : entry) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
  }
  return false;
}

// Every byte below 0x20 written as an escape, so that the entry shows on
// one line and a zero byte does not end the message.
std::string withControlBytesEscaped(std::string_view entry) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : entry) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
  }
  return out;
}

void refuseControlBytes(std::string_view text) {
  if (holdsControlByte(text)) {
    throw Failure("\"" + withControlBytesEscaped(text) + "\"" + std::string(kNotCarriedByCmd));
  }
}

// The first text on the batch line that the console's code page cannot
// carry. Only the compiler and the entries whose "%" cmd must expand can
// hold letters there; every other such entry goes into the response file.
std::string lostOnBatchLine(std::string_view compiler, const LineEntries& entries) {
  const auto lost = [](std::string_view text) { return !platform::interpreterText(text); };
  const auto named = [](std::string_view text) {
    return "\"" + std::string(text) + "\"" + std::string(kNotInConsoleCodePage);
  };
  if (lost(compiler)) return named(compiler);
  for (const LineEntry& entry : entries) {
    if (needsExpansion(entry) && lost(entry.text)) return named(entry.text);
  }
  return "the compiler line" + std::string(kNotInConsoleCodePage);
}

}  // namespace

void checkCarriedByCmd(std::string_view compiler, const LineEntries& entries) {
  refuseControlBytes(compiler);
  for (const LineEntry& entry : entries) refuseControlBytes(entry.text);
}

bool holdsUnpairedQuote(std::string_view text) {
  return std::count(text.begin(), text.end(), '"') % 2 != 0;
}

void checkQuotesPaired(std::string_view compiler, const LineEntries& entries) {
  const auto refuse = [](std::string_view text) {
    if (holdsUnpairedQuote(text)) {
      throw Failure("\"" + std::string(text) + "\"" + std::string(kUnpairedQuote));
    }
  };
  refuse(compiler);
  for (const LineEntry& entry : entries) refuse(entry.text);
}

void checkSwitchEncoding(const LineEntries& entries) {
  for (const LineEntry& entry : entries) {
    if (entry.kind == EntryKind::kSwitch) checkUtf8(entry.text);
  }
}

std::string interpreterLine(std::string_view batchLine, std::string_view compiler,
                            const LineEntries& entries) {
  std::optional<std::string> converted = platform::interpreterText(batchLine);
  if (!converted) throw Failure(lostOnBatchLine(compiler, entries));
  return std::move(*converted);
}

}  // namespace kestrum
