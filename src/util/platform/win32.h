#pragma once

// What the files of the Windows layer share, and nothing outside
// src/util/platform/ includes: owned handles, the choice between the wide
// and the ANSI calls, the conversions of texts and names, the system's
// texts and the file calls that several concerns use.
//   win32_text.cpp       UTF-8, UTF-16 and the code pages; system texts
//   win32_files.cpp      names and files, read, written, identified
//   win32_held_file.cpp  files held while the build runs
//   win32_process.cpp    argument 0, the command line, the interpreter
//   win32_console.cpp    standard output and standard error

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/platform/platform.h"

namespace kestrum::platform::win32 {

// The most one ReadFile or WriteFile call is asked to move; any file below
// it is moved by a single call.
inline constexpr DWORD kLargestTransfer = 0x40000000;

// Owns a kernel handle: closed exactly once, on every path.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~ScopedHandle() { reset(); }

  bool isValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

  // Gives up ownership without closing.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  // Closes now so that the caller can see whether closing worked; the last
  // error is that of CloseHandle when it gives false.
  bool close() {
    if (!isValid()) return true;
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return CloseHandle(handle) != FALSE;
  }

 private:
  void reset() {
    if (isValid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  HANDLE handle_;
};

// Text (win32_text.cpp).

// The NT family takes UTF-16 names through the W calls; 95/98/Me only has
// the A calls and its ANSI code page. Decided once, on first use at the
// latest.
bool wideCalls();

// A call of a system library that not every system version has, looked up
// at run time so that the program still loads without it: null where it is
// missing, and on 95/98/Me.
template <typename Call>
Call optionalCall(const wchar_t* library, const char* name) {
  const HMODULE module = wideCalls() ? GetModuleHandleW(library) : nullptr;
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
bool allBelow0x80(std::string_view text);
// Bytes of a code page as UTF-16; empty when the system refuses them, the
// last error saying why. Bytes that are no text of the code page (malformed
// UTF-8) become replacement characters.
std::optional<std::wstring> wideIn(UINT codePage, std::string_view text);
// UTF-8 to UTF-16, without a terminator. Malformed UTF-8 throws
// Failure(kInvalidUtf8); a failing conversion throws
// "Couldn't convert string: " and the system's text.
std::wstring utf16Of(std::string_view text);
// Malformed UTF-16 (an unpaired surrogate) throws the UTF-16 failures.
std::string utf8FromWide(std::wstring_view units);
// One conversion from UTF-16 into a code page; false when the system
// refuses it, the last error saying why.
bool convertWide(UINT codePage, DWORD flags, std::wstring_view wide, std::string& converted,
                 BOOL* usedDefault);
// UTF-8 in a code page of the system, or nothing when the code page lacks
// one of its characters.
std::optional<std::string> exactlyInCodePage(UINT codePage, std::string_view text);
// The system's text for an error code in UTF-8, its final CR LF dropped.
std::string systemErrorText(DWORD code);
// Throws "<name>: <system text>".
[[noreturn]] void fileFailure(std::string_view name, DWORD code);

// Files (win32_files.cpp).

// A file name in the form that the chosen file calls take, zero-terminated
// by the string classes. Converting can throw the encoding or the
// conversion failure, always before any file call.
class SystemName {
 public:
  explicit SystemName(std::string_view name);

  // False, the last error saying why, for a name that the calls must not
  // be given: they answer it as if the system had refused it.
  bool usable() const {
    if (refusal_ == NO_ERROR) return true;
    SetLastError(refusal_);
    return false;
  }
  const wchar_t* wide() const { return wide_.c_str(); }
  const char* ansi() const { return ansi_.c_str(); }

 private:
  std::wstring wide_;
  std::string ansi_;
  DWORD refusal_ = NO_ERROR;
};

inline constexpr DWORD kWholeFileFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

DWORD attributesOf(const SystemName& name);
ScopedHandle openFile(const SystemName& name, DWORD access, DWORD sharing, DWORD disposition,
                      DWORD flags);
// Opened with no access, only for the identity and the kind.
ScopedHandle openForQueries(const SystemName& name);
bool removeFile(const SystemName& name);
void writeOpenFile(std::string_view name, const ScopedHandle& file, std::string_view bytes);
// Index and volume of the open file; empty when the system gives neither.
std::optional<FileIdentity> fullIdentityOf(HANDLE file);

}  // namespace kestrum::platform::win32
