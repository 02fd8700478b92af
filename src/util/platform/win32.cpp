// The Windows calls behind the platform layer.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/command_line.h"
#include "util/failure.h"
#include "util/interpreter.h"
#include "util/platform/ansi.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum::platform {
namespace {

// Files of 4 GiB or more are refused with a failure, never cut short nor
// pulled into memory whole: no source or settings file comes near that.
constexpr std::uint64_t kReadLimit = 0x100000000ull;
// The most one ReadFile or WriteFile call is asked to move; any file below
// it is moved by a single call.
constexpr DWORD kLargestTransfer = 0x40000000;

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

// The NT family takes UTF-16 names through the W calls; 95/98/Me only has
// the A calls and its ANSI code page. Decided once, on first use at the
// latest.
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

// Malformed UTF-16 (an unpaired surrogate) throws the UTF-16 failures.
std::string utf8FromWide(std::wstring_view units) {
  return utf16ToUtf8(std::string_view(reinterpret_cast<const char*>(units.data()),
                                      units.size() * sizeof(wchar_t)));
}

std::string systemErrorTextAs(DWORD code, bool toUtf8);

[[noreturn]] void conversionFailure(DWORD code, bool describeInUtf8 = true) {
  throw Failure("Couldn't convert string: " + systemErrorTextAs(code, describeInUtf8));
}

// The length argument of the conversion calls. Names and system texts are
// far below the limit; -1 there would mean "up to a zero", so a longer text
// is refused as the calls would refuse it.
int lengthAsInt(std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    conversionFailure(ERROR_INVALID_PARAMETER);
  }
  return static_cast<int>(length);
}

// Bytes of a code page as UTF-16. A failure is described in UTF-8 unless
// it is the description itself that is being converted, so that it cannot
// recurse.
std::wstring wideFrom(UINT codePage, std::string_view text, bool describeInUtf8) {
  if (text.empty()) return {};
  const int size = lengthAsInt(text.size());
  const int units = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (units <= 0) conversionFailure(GetLastError(), describeInUtf8);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), units) != units) {
    conversionFailure(GetLastError(), describeInUtf8);
  }
  return wide;
}

// The system's text for an error code, its final CR LF dropped. The text
// comes in the ANSI code page; converting it is skipped only while
// describing a failure of that very conversion.
std::string systemErrorTextAs(DWORD code, bool toUtf8) {
  ScopedLocalBuffer buffer;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(buffer.receiver()), 0, nullptr);
  if (length == 0 || buffer.get() == nullptr) return {};
  std::string text(buffer.get(), length >= 2 ? length - 2 : length);
  if (!toUtf8 || allBelow0x80(text)) return text;
  return utf8FromWide(wideFrom(CP_ACP, text, false));
}

std::string systemErrorText(DWORD code) { return systemErrorTextAs(code, true); }

[[noreturn]] void fileFailure(std::string_view name, DWORD code) {
  throw Failure(std::string(name) + ": " + systemErrorText(code));
}

// UTF-8 to UTF-16, without a terminator. The check comes first and is the
// one that counts: the conversion is then asked for no flags, which every
// system version accepts for UTF-8.
std::wstring utf16Of(std::string_view name) {
  checkUtf8(name);
  if (name.empty()) return {};
  const int size = lengthAsInt(name.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
  if (units <= 0) conversionFailure(GetLastError());
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), units) != units) {
    conversionFailure(GetLastError());
  }
  return wide;
}

// One conversion from UTF-16 into a code page; false when the system
// refuses it, the last error saying why.
bool convertWide(UINT codePage, DWORD flags, std::wstring_view wide, std::string& converted,
                 BOOL* usedDefault) {
  const int units = lengthAsInt(wide.size());
  const int size =
      WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, usedDefault);
  if (size <= 0) return false;
  converted.assign(static_cast<std::size_t>(size), '\0');
  return WideCharToMultiByte(codePage, flags, wide.data(), units, converted.data(), size, nullptr,
                             usedDefault) == size;
}

// UTF-8 in a code page of the system, or nothing when the code page lacks
// one of its characters: left to itself, the system puts a look-alike (an L
// for an L with stroke) or a "?" in its place, and a name spelt so names
// another file or program.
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
  if (wideFrom(codePage, converted, true) != wide) return std::nullopt;
  return converted;
}

}  // namespace

namespace ansi {

std::optional<std::string> fromUtf8(std::string_view text) {
  return exactlyInCodePage(GetACP(), text);
}

std::string toUtf8(std::string_view text) {
  if (allBelow0x80(text)) return std::string(text);
  return utf8FromWide(wideFrom(CP_ACP, text, true));
}

}  // namespace ansi

namespace {

// A file name in the form that the chosen file calls take, zero-terminated
// by the string classes. Converting can throw the encoding or the
// conversion failure, always before any file call.
class SystemName {
 public:
  explicit SystemName(std::string_view name) {
    if (wideCalls()) {
      wide_ = utf16Of(name);
    } else if (std::optional<std::string> ansi = ansi::fromUtf8(name)) {
      ansi_ = std::move(*ansi);
    } else {
      // Spelt with a look-alike, the name would be another file's.
      refusal_ = ERROR_NO_UNICODE_TRANSLATION;
    }
    // The system reads a name up to its first zero: a zero inside would
    // make the call act on a shorter name than the one that was asked for.
    if (name.find('\0') != std::string_view::npos) refusal_ = ERROR_INVALID_NAME;
  }

  bool usable() const { return refusal_ == NO_ERROR; }
  // Why the name cannot be used, as the system's error.
  DWORD refusal() const { return refusal_; }
  const wchar_t* wide() const { return wide_.c_str(); }
  const char* ansi() const { return ansi_.c_str(); }

 private:
  std::wstring wide_;
  std::string ansi_;
  DWORD refusal_ = NO_ERROR;
};

// The file calls, each answering an unusable name with the error that says
// why, as if the system had refused it.
DWORD attributesOf(const SystemName& name) {
  if (!name.usable()) {
    SetLastError(name.refusal());
    return INVALID_FILE_ATTRIBUTES;
  }
  return wideCalls() ? GetFileAttributesW(name.wide()) : GetFileAttributesA(name.ansi());
}

ScopedHandle openFile(const SystemName& name, DWORD access, DWORD sharing, DWORD disposition,
                      DWORD flags) {
  if (!name.usable()) {
    SetLastError(name.refusal());
    return ScopedHandle(INVALID_HANDLE_VALUE);
  }
  return ScopedHandle(
      wideCalls()
          ? CreateFileW(name.wide(), access, sharing, nullptr, disposition, flags, nullptr)
          : CreateFileA(name.ansi(), access, sharing, nullptr, disposition, flags, nullptr));
}

bool removeFile(const SystemName& name) {
  if (!name.usable()) {
    SetLastError(name.refusal());
    return false;
  }
  return (wideCalls() ? DeleteFileW(name.wide()) : DeleteFileA(name.ansi())) != FALSE;
}

bool moveReplacing(const SystemName& from, const SystemName& to) {
  if (!from.usable() || !to.usable()) {
    SetLastError(from.usable() ? to.refusal() : from.refusal());
    return false;
  }
  if (wideCalls()) return MoveFileExW(from.wide(), to.wide(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (MoveFileExA(from.ansi(), to.ansi(), MOVEFILE_REPLACE_EXISTING)) return true;
  // 95/98/Me do not implement MoveFileEx: the old file goes first.
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  if (!DeleteFileA(to.ansi()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  return MoveFileA(from.ansi(), to.ansi()) != FALSE;
}

constexpr DWORD kWholeFileFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

std::string readOpenFile(std::string_view name, const ScopedHandle& file) {
  // The high half too: a file of 4 GiB and a few bytes must not pass for
  // those few bytes.
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) fileFailure(name, GetLastError());
  const std::uint64_t total = (static_cast<std::uint64_t>(high) << 32) | low;
  if (total >= kReadLimit) fileFailure(name, ERROR_FILE_TOO_LARGE);

  std::string content(static_cast<std::size_t>(total), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(content.size() - done, kLargestTransfer));
    DWORD got = 0;
    if (!ReadFile(file.get(), content.data() + done, wanted, &got, nullptr)) {
      fileFailure(name, GetLastError());
    }
    // A file that shrank since its size was taken: the call succeeded, so
    // the last error says nothing and the end of the file is the reason.
    if (got != wanted) fileFailure(name, ERROR_HANDLE_EOF);
    done += got;
  }
  return content;
}

// Fills the buffer from the file, which holds at least that many bytes: a
// file that turns out shorter fails, and no read is spent on the end.
bool readExactly(const ScopedHandle& file, char* into, std::size_t size,
                 const ReadProgress& progress) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD wanted = static_cast<DWORD>(std::min(size - done, kReadPiece));
    DWORD got = 0;
    if (!ReadFile(file.get(), into + done, wanted, &got, nullptr) || got != wanted) {
      return false;
    }
    done += got;
    if (progress) progress(std::string_view(into, done));
  }
  return true;
}

// No access asked: only the identity and the kind are queried, so files
// that others hold open without sharing, and directories, can be opened
// too. The 95/98/Me family refuses the delete share as an invalid
// parameter.
ScopedHandle openForQueries(const SystemName& name) {
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (wideCalls() ? FILE_SHARE_DELETE : 0);
  return openFile(name, 0, sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

std::optional<FileIdentity> fullIdentityOf(const ScopedHandle& file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return FileIdentity{
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
      information.dwVolumeSerialNumber};
}

// The file index alone, from the file-system driver's internal information.
// GetFileInformationByHandle and the FileIdInfo class ask for the volume's
// serial number besides, which under Wine costs a hundred times more than
// the index; the serial is asked for only where two indexes are equal.
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);

QueryInformationFile indexQuery() {
  static const QueryInformationFile query = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<QueryInformationFile>(reinterpret_cast<void*>(
                                  GetProcAddress(ntdll, "NtQueryInformationFile")));
  }();
  return query;
}

std::optional<FileIdentity> indexOf(const ScopedHandle& file) {
  const QueryInformationFile query = wideCalls() ? indexQuery() : nullptr;
  if (query == nullptr) return fullIdentityOf(file);
  IO_STATUS_BLOCK ioStatus{};
  std::uint64_t index = 0;
  constexpr ULONG kFileInternalInformation = 6;
  if (query(file.get(), &ioStatus, &index, sizeof index, kFileInternalInformation) != 0) {
    return std::nullopt;
  }
  return FileIdentity{index, std::nullopt};
}

// A name that could not be opened for reading: a directory, a file that
// another program holds without sharing read access, or a device that
// refuses to open (Wine gives attributes for device names that it cannot
// open). Only what opens as a disk object counts as there.
DiskFile lookWithoutReading(const SystemName& name) {
  const DWORD attributes = attributesOf(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  const ScopedHandle file = openForQueries(name);
  if (!file.isValid() || GetFileType(file.get()) != FILE_TYPE_DISK) return {};
  DiskFile found;
  found.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? DiskFile::Kind::kDirectory
                                                            : DiskFile::Kind::kUnreadable;
  found.identity = fullIdentityOf(file);
  return found;
}

void writeOpenFile(std::string_view name, const ScopedHandle& file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kLargestTransfer));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, wanted, &written, nullptr)) {
      fileFailure(name, GetLastError());
    }
    if (written != wanted) fileFailure(name, ERROR_WRITE_FAULT);
    done += written;
  }
}

// An environment variable's value by an A or W call; empty when it is
// unset.
template <typename Char, typename Query>
std::basic_string<Char> environmentValueBy(Query query, const Char* variable) {
  std::basic_string<Char> value;
  DWORD size = query(variable, nullptr, 0);
  // The value can change between the calls: grow until it fits.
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

// The value as UTF-8. On the NT family the A call would hand it over in
// the ANSI code page with look-alikes for the letters it lacks, naming
// another program or none.
std::string environmentValue(const wchar_t* wideVariable, const char* variable) {
  if (wideCalls()) return utf8FromWide(environmentValueBy(GetEnvironmentVariableW, wideVariable));
  return ansi::toUtf8(environmentValueBy(GetEnvironmentVariableA, variable));
}

bool wellFormed(std::wstring_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const wchar_t unit = units[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// The search path as UTF-8. A directory whose name holds an unpaired
// surrogate has no UTF-8 form and is left out, so that it cannot stop the
// search in the others.
std::string searchPath() {
  if (!wideCalls()) return environmentValue(L"PATH", "PATH");
  const std::wstring path = environmentValueBy(GetEnvironmentVariableW, L"PATH");
  std::string directories;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view directory = std::wstring_view(path).substr(start, end - start);
    if (wellFormed(directory)) directories += utf8FromWide(directory) + ';';
    start = end + 1;
  }
  return directories;
}

std::string interpreterName() {
  std::string name = environmentValue(L"COMSPEC", "COMSPEC");
  if (!name.empty()) return name;
  return wideCalls() ? "cmd.exe" : "command.com";
}

bool programExists(const std::string& path) {
  return attributesOf(SystemName(path)) != INVALID_FILE_ATTRIBUTES;
}

// Starts a command line of UTF-8 text, which the call may write to.
bool startProcess(const std::string& commandLine, PROCESS_INFORMATION& process) {
  if (wideCalls()) {
    std::wstring line = utf16Of(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process) != FALSE;
  }
  // The interpreter's path came from the ANSI code page, so it has its
  // exact form there; the command text is the batch file's ASCII name.
  std::optional<std::string> line = ansi::fromUtf8(commandLine);
  if (!line) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  return CreateProcessA(nullptr, line->data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process) != FALSE;
}

// The running executable's full path; a buffer too small gives a cut path
// and a length equal to its size, so it grows until the path fits.
template <typename Char, typename Query>
std::basic_string<Char> modulePathBy(Query query) {
  std::basic_string<Char> path(MAX_PATH, Char{});
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = query(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The program path and the command line as UTF-8: the NT family gives them
// in UTF-16, exactly; 95/98/Me only in the ANSI code page.
std::string programPath() {
  if (wideCalls()) return utf8FromWide(modulePathBy<wchar_t>(GetModuleFileNameW));
  return ansi::toUtf8(modulePathBy<char>(GetModuleFileNameA));
}

std::string commandLine() {
  if (wideCalls()) return utf8FromWide(GetCommandLineW());
  return ansi::toUtf8(GetCommandLineA());
}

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

// Older consoles refuse a single write of much more than this.
constexpr std::size_t kLargestConsoleWrite = 8192;

bool isConsole(HANDLE stream) {
  DWORD mode = 0;
  return GetConsoleMode(stream, &mode) != FALSE;
}

// Bytes that are no UTF-8 show as replacement characters: output is no
// place to fail.
std::wstring wideForConsole(std::string_view bytes) {
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), kLargestTransfer));
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, wide.data(), units);
  return wide;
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
  if (text.empty()) return;
  const UINT codePage = GetConsoleOutputCP();
  const int units = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(codePage, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), units, converted.data(), size, nullptr, nullptr);
  writeAll(stream, converted);
}

void writeStream(DWORD which, std::string_view bytes) {
  const HANDLE stream = GetStdHandle(which);
  if (stream == INVALID_HANDLE_VALUE || stream == nullptr || bytes.empty()) return;
  if (!isConsole(stream)) return writeAll(stream, bytes);
  const std::wstring text = wideForConsole(bytes);
  if (!writeConsoleWide(stream, text) && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
    writeConsoleInItsCodePage(stream, text);
  }
}

}  // namespace

void initialise() { wideCalls(); }

StringList argumentList(int, char**) {
  // The C runtime's argv went through its own conversion to the ANSI code
  // page; the command line keeps every letter. Its separators and quotes
  // are ASCII, so splitting its UTF-8 form splits it as the runtime would.
  StringList arguments{programPath()};
  for (std::string& argument : splitCommandLine(commandLineTail(commandLine()))) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

void writeStdout(std::string_view bytes) { writeStream(STD_OUTPUT_HANDLE, bytes); }

void writeStderr(std::string_view bytes) { writeStream(STD_ERROR_HANDLE, bytes); }

bool stdoutIsConsole() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

std::string_view lineEnd() { return "\r\n"; }

bool fileExists(std::string_view name) {
  return attributesOf(SystemName(name)) != INVALID_FILE_ATTRIBUTES;
}

bool isOnDisk(std::string_view name) {
  const SystemName systemName(name);
  // Wine gives attributes for device names too; only the handle tells.
  if (attributesOf(systemName) == INVALID_FILE_ATTRIBUTES) return false;
  const ScopedHandle file = openForQueries(systemName);
  return file.isValid() && GetFileType(file.get()) == FILE_TYPE_DISK;
}

std::string readWholeFile(std::string_view name) {
  ScopedHandle file =
      openFile(SystemName(name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, kWholeFileFlags);
  if (!file.isValid()) fileFailure(name, GetLastError());
  std::string content = readOpenFile(name, file);
  if (!file.close()) fileFailure(name, GetLastError());
  return content;
}

namespace {

void writeFileCreatedAs(std::string_view name, std::string_view bytes, DWORD disposition) {
  ScopedHandle file = openFile(SystemName(name), GENERIC_WRITE, 0, disposition, kWholeFileFlags);
  if (!file.isValid()) fileFailure(name, GetLastError());
  writeOpenFile(name, file, bytes);
  if (!file.close()) fileFailure(name, GetLastError());
}

}  // namespace

void writeWholeFile(std::string_view name, std::string_view bytes) {
  writeFileCreatedAs(name, bytes, CREATE_ALWAYS);
}

void writeNewFile(std::string_view name, std::string_view bytes) {
  writeFileCreatedAs(name, bytes, CREATE_NEW);
}

void deleteFile(std::string_view name) {
  if (!removeFile(SystemName(name))) fileFailure(name, GetLastError());
}

void replaceFile(std::string_view from, std::string_view to) {
  const SystemName source(from);
  const SystemName target(to);
  if (!moveReplacing(source, target)) fileFailure(to, GetLastError());
}

std::optional<std::string> interpreterText(std::string_view text) {
  // Without a console the interpreter reads in the OEM code page, which a
  // console also starts with.
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  return exactlyInCodePage(codePage, text);
}

int runCommand(std::string_view commandText) {
  const std::string name = interpreterName();
  // The located path is what gets started, never the bare name: left to
  // itself, the system would look in the current directory first.
  const std::string interpreter = locateProgram(name, searchPath(), programExists);
  if (interpreter.empty()) fileFailure(name, ERROR_FILE_NOT_FOUND);
  const std::string commandLine = interpreterCommandLine(interpreter, commandText);

  PROCESS_INFORMATION process{};
  if (!startProcess(commandLine, process)) fileFailure(interpreter, GetLastError());
  const ScopedHandle processHandle(process.hProcess);
  const ScopedHandle threadHandle(process.hThread);

  if (WaitForSingleObject(processHandle.get(), INFINITE) != WAIT_OBJECT_0) {
    fileFailure(interpreter, GetLastError());
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(processHandle.get(), &exitCode)) {
    fileFailure(interpreter, GetLastError());
  }
  return static_cast<int>(exitCode);
}

void HeldFile::release() noexcept {
  if (holds()) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)));
}

void HeldFile::remove() {
  if (!holds()) return;
  if (wideCalls()) {
    // The handle shares deleting, so the file goes while it is still held;
    // it vanishes when the handle closes.
    deleteFile(name_);
    release();
    return;
  }
  // 95/98/Me cannot share deleting: the file is let go of first.
  release();
  deleteFile(name_);
}

HeldFile holdWrittenFile(std::string_view name, std::string_view bytes, Hold hold) {
  // Others may read, and this process may delete the file while it holds
  // it; the 95/98/Me family refuses the delete share as an invalid
  // parameter.
  const DWORD sharing = FILE_SHARE_READ | (wideCalls() ? FILE_SHARE_DELETE : 0);
  const SystemName systemName(name);
  ScopedHandle file(INVALID_HANDLE_VALUE);
  if (hold == Hold::whileWriting) {
    file = openFile(systemName, GENERIC_WRITE, sharing, CREATE_ALWAYS, kWholeFileFlags);
    if (!file.isValid()) fileFailure(name, GetLastError());
    writeOpenFile(name, file, bytes);
  } else {
    // A handle that can write would shut out every reader that allows
    // reading only.
    writeWholeFile(name, bytes);
    file = openFile(systemName, GENERIC_READ, sharing, OPEN_EXISTING, kWholeFileFlags);
    if (!file.isValid()) fileFailure(name, GetLastError());
  }
  return HeldFile(std::string(name), reinterpret_cast<std::intptr_t>(file.release()));
}

std::optional<FileIdentity> fileIdentity(std::string_view name) {
  try {
    const ScopedHandle file = openForQueries(SystemName(name));
    if (!file.isValid()) return std::nullopt;
    return fullIdentityOf(file);
  } catch (const Failure&) {
    // A name that cannot be converted names no file that could be opened.
    return std::nullopt;
  }
}

DiskFile readDiskFile(std::string_view name, ReadBuffer& buffer, const ReadProgress& progress) {
  const SystemName systemName(name);
  ScopedHandle file =
      openFile(systemName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, kWholeFileFlags);
  if (!file.isValid()) {
    // Most failures are names of nothing, which a second look would only
    // confirm; the others may be a directory or a file not to be read.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_NO_UNICODE_TRANSLATION) {
      return {};
    }
    return lookWithoutReading(systemName);
  }
  // A device name ('con', 'nul', 'com1', with any extension) opens the
  // device: it is no file, and reading a console or a pipe would wait.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {};
  DiskFile found;
  found.kind = DiskFile::Kind::kUnreadable;
  found.identity = indexOf(file);
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return found;
  const std::uint64_t total = (static_cast<std::uint64_t>(high) << 32) | low;
  if (total >= kReadLimit) return found;
  const auto size = static_cast<std::size_t>(total);
  char* const into = buffer.room(size);
  if (!readExactly(file, into, size, progress) || !file.close()) return found;
  found.kind = DiskFile::Kind::kFile;
  found.bytes = std::string_view(into, size);
  return found;
}

// dmd targets Windows with the Microsoft runtime (and the Digital Mars one
// for 32-bit OMF objects), ldc with the Microsoft runtime or MinGW, gdc
// with MinGW or Cygwin; on x86, x86-64, ARM and AArch64.
TargetVersions targetVersions() {
  return {{"Windows", "LittleEndian"},
          {"Win32",
           "Win64",
           "MinGW",
           "Cygwin",
           "CRuntime_Microsoft",
           "CRuntime_DigitalMars",
           "CRuntime_Newlib",
           "CppRuntime_Microsoft",
           "CppRuntime_DigitalMars",
           "CppRuntime_Clang",
           "CppRuntime_LLVM",
           "CppRuntime_Gcc",
           "CppRuntime_GNU",
           "X86",
           "X86_64",
           "ARM",
           "ARM_Thumb",
           "ARM_HardFloat",
           "AArch64",
           "D_InlineAsm_X86",
           "D_InlineAsm_X86_64",
           "D_LP64",
           "D_HardFloat",
           "D_SoftFloat",
           "D_PIC",
           "D_PIE",
           "D_SIMD",
           "D_AVX",
           "D_AVX2",
           // ldc's kernels for graphics processors, compiled beside the host's code.
           "NVPTX",
           "NVPTX64"}};
}

}  // namespace kestrum::platform
