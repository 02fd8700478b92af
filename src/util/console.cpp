#include "util/console.h"

#include <exception>
#include <string>

#include "util/failure.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {
namespace {

constexpr std::size_t kBlockSize = 4096;

// Standard output is buffered: a console gets each line at its line end,
// a file or pipe gets whole blocks.
class OutputBuffer {
 public:
  void append(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kBlockSize) flush();
  }
  void endLine() {
    pending_.append(platform::lineEnd());
    if (console() || pending_.size() >= kBlockSize) flush();
  }
  void flush() {
    if (pending_.empty()) return;
    platform::writeStdout(pending_);
    pending_.clear();
  }

 private:
  bool console() {
    if (!consoleKnown_) {
      console_ = platform::stdoutIsConsole();
      consoleKnown_ = true;
    }
    return console_;
  }

  std::string pending_;
  bool consoleKnown_ = false;
  bool console_ = false;
};

OutputBuffer& standardOutput() {
  static OutputBuffer buffer;
  return buffer;
}

}  // namespace

std::string formatText(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(format.size());
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char d = format[i + 1];
      if (d == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (d == 's' && next != values.end()) {
        out.append(*next++);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

void printLine(std::string_view format, std::initializer_list<std::string_view> values) {
  const std::string line = formatText(format, values);
  const std::size_t good = wellFormedUtf8Prefix(line);
  OutputBuffer& out = standardOutput();
  out.append(std::string_view(line).substr(0, good));
  if (good != line.size()) throw Failure(kInvalidUtf8);
  out.endLine();
}

void printText(std::string_view text) { standardOutput().append(text); }

void flushOutput() { standardOutput().flush(); }

void printWarning(std::string_view text) {
  flushOutput();
  platform::writeStderr(std::string(kWarningPrefix) + std::string(text) +
                        std::string(platform::lineEnd()));
}

int runGuarded(const std::function<int()>& body) {
  int status = 1;
  std::string message;
  bool failed = false;
  try {
    status = body();
  } catch (const std::exception& error) {
    // Every failure of the program is a Failure; anything else (memory
    // exhaustion) ends the run the same way.
    failed = true;
    message = error.what();
  }
  flushOutput();
  if (failed) {
    platform::writeStderr(kErrorPrefix);
    platform::writeStderr(message);
    return 1;
  }
  return status;
}

}  // namespace kestrum
