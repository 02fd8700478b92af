// Text for the Windows calls: UTF-8 as UTF-16 for the wide calls, in the
// ANSI code page for the 95/98/Me family, in the console's code page for
// the command interpreter; and the system's texts for its error codes.

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "util/failure.h"
#include "util/platform/ansi.h"
#include "util/platform/platform.h"
#include "util/platform/win32.h"
#include "util/text.h"

namespace kestrum::platform {
namespace win32 {
namespace {

// Releases a buffer that FormatMessageA allocated, also when converting its
// text throws.
class ScopedLocalBuffer {
 public:
  ScopedLocalBuffer() = default;
  ScopedLocalBuffer(const ScopedLocalBuffer&) = delete;
  ScopedLocalBuffer& operator=(const ScopedLocalBuffer&) = delete;
  ~ScopedLocalBuffer() {
    if (buffer_ != nullptr) LocalFree(buffer_);
  }
  char** receiver() { return &buffer_; }
  const char* get() const { return buffer_; }

 private:
  char* buffer_ = nullptr;
};

// The system's text for an error code as it comes, in the ANSI code page,
// its final CR LF dropped.
std::string ansiErrorText(DWORD code) {
  ScopedLocalBuffer buffer;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(buffer.receiver()), 0, nullptr);
  if (length == 0 || buffer.get() == nullptr) return {};
  return std::string(buffer.get(), length >= 2 ? length - 2 : length);
}

[[noreturn]] void conversionFailure(DWORD code) {
  throw Failure("Couldn't convert string: " + systemErrorText(code));
}

// The length argument of the conversion calls. Names and system texts are
// far below the limit; -1 there would mean "up to a zero", so a longer text
// is refused as the calls would refuse it.
std::optional<int> lengthAsInt(std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return static_cast<int>(length);
}

std::wstring wideFrom(UINT codePage, std::string_view text) {
  std::optional<std::wstring> wide = wideIn(codePage, text);
  if (!wide) conversionFailure(GetLastError());
  return std::move(*wide);
}

}  // namespace

bool wideCalls() {
  static const bool wide = GetVersion() < 0x80000000u;
  return wide;
}

bool allBelow0x80(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::optional<std::wstring> wideIn(UINT codePage, std::string_view text) {
  if (text.empty()) return std::wstring();
  const std::optional<int> size = lengthAsInt(text.size());
  if (!size) return std::nullopt;
  const int units = MultiByteToWideChar(codePage, 0, text.data(), *size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(codePage, 0, text.data(), *size, wide.data(), units) != units) {
    return std::nullopt;
  }
  return wide;
}

// The check comes first and is the one that counts: the conversion is then
// asked for no flags, which every system version accepts for UTF-8.
std::wstring utf16Of(std::string_view text) {
  checkUtf8(text);
  return wideFrom(CP_UTF8, text);
}

std::string utf8FromWide(std::wstring_view units) {
  return utf16ToUtf8(std::string_view(reinterpret_cast<const char*>(units.data()),
                                      units.size() * sizeof(wchar_t)));
}

// A failure to convert the text itself is described in the code page's
// bytes, which cannot fail again.
std::string systemErrorText(DWORD code) {
  std::string text = ansiErrorText(code);
  if (allBelow0x80(text)) return text;
  const std::optional<std::wstring> wide = wideIn(CP_ACP, text);
  if (!wide) throw Failure("Couldn't convert string: " + ansiErrorText(GetLastError()));
  return utf8FromWide(*wide);
}

[[noreturn]] void fileFailure(std::string_view name, DWORD code) {
  throw Failure(std::string(name) + ": " + systemErrorText(code));
}

bool convertWide(UINT codePage, DWORD flags, std::wstring_view wide, std::string& converted,
                 BOOL* usedDefault) {
  const std::optional<int> units = lengthAsInt(wide.size());
  if (!units) conversionFailure(ERROR_INVALID_PARAMETER);
  const int size =
      WideCharToMultiByte(codePage, flags, wide.data(), *units, nullptr, 0, nullptr, usedDefault);
  if (size <= 0) return false;
  converted.assign(static_cast<std::size_t>(size), '\0');
  return WideCharToMultiByte(codePage, flags, wide.data(), *units, converted.data(), size, nullptr,
                             usedDefault) == size;
}

// Left to itself, the system puts a look-alike (an L for an L with stroke)
// or a "?" in place of a character that the code page lacks, and a name
// spelt so names another file or program.
std::optional<std::string> exactlyInCodePage(UINT codePage, std::string_view text) {
  if (allBelow0x80(text)) return std::string(text);
  // Every well-formed text has its UTF-8 form, and for UTF-8 the call
  // takes neither the flag nor the report below.
  if (codePage == CP_UTF8) {
    checkUtf8(text);
    return std::string(text);
  }
  const std::wstring wide = utf16Of(text);
  std::string converted;
  BOOL usedDefault = FALSE;
  if (convertWide(codePage, WC_NO_BEST_FIT_CHARS, wide, converted, &usedDefault)) {
    if (usedDefault) return std::nullopt;
    return converted;
  }
  // UTF-7, Symbol, the ISO 2022, ISCII and GB18030 code pages refuse the
  // flag or the report, and 95 knows no such flag. Converted plainly, the
  // text is exact when it reads back unchanged.
  const DWORD refusal = GetLastError();
  if (refusal != ERROR_INVALID_FLAGS && refusal != ERROR_INVALID_PARAMETER) {
    conversionFailure(refusal);
  }
  if (!convertWide(codePage, 0, wide, converted, nullptr)) conversionFailure(GetLastError());
  if (wideFrom(codePage, converted) != wide) return std::nullopt;
  return converted;
}

}  // namespace win32

namespace ansi {

std::optional<std::string> fromUtf8(std::string_view text) {
  return win32::exactlyInCodePage(GetACP(), text);
}

std::string toUtf8(std::string_view text) {
  if (win32::allBelow0x80(text)) return std::string(text);
  return win32::utf8FromWide(win32::wideFrom(CP_ACP, text));
}

}  // namespace ansi

void initialise() { win32::wideCalls(); }

std::uint64_t processId() { return GetCurrentProcessId(); }

// The processors of the process's affinity mask (start /affinity, a job's
// limit), where its threads run: a mask holds those of the process's own
// processor group. A process whose threads already span several groups has
// no one mask (the call gives zero); then the processors of every group
// count, where the system can count them across groups. GetSystemInfo, there
// on every Windows, gives those of the process's group.
std::size_t processorCount() {
  using AffinityMask = BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR);
  using ActiveProcessors = DWORD(WINAPI*)(WORD);
  if (const auto mask =
          win32::optionalCall<AffinityMask>(L"kernel32.dll", "GetProcessAffinityMask")) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (mask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
      return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
    }
  }
  if (const auto active =
          win32::optionalCall<ActiveProcessors>(L"kernel32.dll", "GetActiveProcessorCount")) {
    const DWORD count = active(ALL_PROCESSOR_GROUPS);
    if (count != 0) return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 1 ? info.dwNumberOfProcessors : 1;
}

std::optional<std::string> interpreterText(std::string_view text) {
  // Without a console the interpreter reads in the OEM code page, which a
  // console also starts with.
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  return win32::exactlyInCodePage(codePage, text);
}

}  // namespace kestrum::platform
