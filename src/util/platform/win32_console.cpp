// Standard output and standard error for the Windows calls: a file or a
// pipe gets the bytes, a console their letters.

#include <algorithm>
#include <string>
#include <string_view>

#include "util/platform/platform.h"
#include "util/platform/win32.h"

namespace kestrum::platform {
namespace {

using namespace win32;

// Older consoles refuse a single write of much more than this.
constexpr std::size_t kLargestConsoleWrite = 8192;

void writeAll(HANDLE stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestTransfer));
    DWORD written = 0;
    // A stream that was closed or cannot take more output loses it: there
    // is nowhere left to report that.
    if (!WriteFile(stream, bytes.data(), wanted, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

bool isConsole(HANDLE stream) {
  DWORD mode = 0;
  return GetConsoleMode(stream, &mode) != FALSE;
}

// A console shows what it is given in its own code page, which is no
// UTF-8: the wide call shows every letter as it is.
bool writeConsoleWide(HANDLE stream, std::wstring_view text) {
  while (!text.empty()) {
    std::size_t count = std::min(text.size(), kLargestConsoleWrite);
    // A surrogate pair stays in one piece.
    if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
    DWORD written = 0;
    if (!WriteConsoleW(stream, text.data(), static_cast<DWORD>(count), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// Where the wide call is missing (95/98/Me), the console's code page is
// the next best: the letters it lacks show as the system replaces them.
void writeConsoleInItsCodePage(HANDLE stream, std::wstring_view text) {
  std::string converted;
  if (convertWide(GetConsoleOutputCP(), 0, text, converted, nullptr)) writeAll(stream, converted);
}

void writeStream(DWORD which, std::string_view bytes) {
  const HANDLE stream = GetStdHandle(which);
  if (stream == INVALID_HANDLE_VALUE || stream == nullptr || bytes.empty()) return;
  if (!isConsole(stream)) return writeAll(stream, bytes);
  // Bytes that are no UTF-8 show as replacement characters: output is no
  // place to fail.
  const std::wstring text = wideIn(CP_UTF8, bytes.substr(0, kLargestTransfer)).value_or(L"");
  if (!writeConsoleWide(stream, text) && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
    writeConsoleInItsCodePage(stream, text);
  }
}

}  // namespace

void writeStdout(std::string_view bytes) { writeStream(STD_OUTPUT_HANDLE, bytes); }

void writeStderr(std::string_view bytes) { writeStream(STD_ERROR_HANDLE, bytes); }

// The console reads a program's own writes in its code page: the bytes go
// as they came.
void writeCapturedStdout(std::string_view bytes) {
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}
void writeCapturedStderr(std::string_view bytes) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

bool stdoutIsConsole() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

std::string_view lineEnd() { return "\r\n"; }

}  // namespace kestrum::platform
