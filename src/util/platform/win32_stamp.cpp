// The Windows calls that read a file's directory entry and the environment
// without opening anything: what the rebuild check asks of the compiler and
// of the output files.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/platform/ansi.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum::platform {
namespace {

// The NT family takes UTF-16 through the W calls; 95/98/Me the ANSI code
// page through the A calls only.
bool ntFamily() {
  static const bool nt = GetVersion() < 0x80000000u;
  return nt;
}

std::wstring wideOf(std::string_view text) {
  checkUtf8(text);
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
  return wide;
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// An A or W call's value, grown until it fits: it can change between calls.
template <typename Char, typename Query>
std::basic_string<Char> valueBy(Query query, const Char* variable) {
  std::basic_string<Char> value;
  DWORD size = query(variable, nullptr, 0);
  while (size > 0) {
    value.assign(size, Char{});
    const DWORD length = query(variable, value.data(), size);
    if (length < size) {
      value.resize(length);
      return value;
    }
    size = length;
  }
  return {};
}

}  // namespace

std::optional<FileStamp> fileStamp(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  BOOL found = FALSE;
  if (ntFamily()) {
    found = GetFileAttributesExW(wideOf(name).c_str(), GetFileExInfoStandard, &data);
  } else if (const std::optional<std::string> ansiName = ansi::fromUtf8(name)) {
    found = GetFileAttributesExA(ansiName->c_str(), GetFileExInfoStandard, &data);
  }
  if (!found) return std::nullopt;
  return FileStamp{joined(data.nFileSizeHigh, data.nFileSizeLow),
                   joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
                   (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

std::string environmentVariable(std::string_view name) {
  if (!ntFamily()) {
    const std::optional<std::string> ansiName = ansi::fromUtf8(name);
    if (!ansiName) return {};
    return ansi::toUtf8(valueBy(GetEnvironmentVariableA, ansiName->c_str()));
  }
  const std::wstring value = valueBy(GetEnvironmentVariableW, wideOf(name).c_str());
  return utf16ToUtf8(std::string_view(reinterpret_cast<const char*>(value.data()),
                                      value.size() * sizeof(wchar_t)));
}

}  // namespace kestrum::platform
