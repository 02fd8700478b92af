// Files for the Windows calls: names in the form the chosen calls take,
// whole files read and written, identities, and what a name names.

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/failure.h"
#include "util/platform/ansi.h"
#include "util/platform/platform.h"
#include "util/platform/win32.h"

namespace kestrum::platform {
namespace win32 {

SystemName::SystemName(std::string_view name) {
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

DWORD attributesOf(const SystemName& name) {
  if (!name.usable()) return INVALID_FILE_ATTRIBUTES;
  return wideCalls() ? GetFileAttributesW(name.wide()) : GetFileAttributesA(name.ansi());
}

ScopedHandle openFile(const SystemName& name, DWORD access, DWORD sharing, DWORD disposition,
                      DWORD flags) {
  if (!name.usable()) return ScopedHandle(INVALID_HANDLE_VALUE);
  return ScopedHandle(
      wideCalls()
          ? CreateFileW(name.wide(), access, sharing, nullptr, disposition, flags, nullptr)
          : CreateFileA(name.ansi(), access, sharing, nullptr, disposition, flags, nullptr));
}

// No access asked: only the identity and the kind are queried, so files
// that others hold open without sharing, and directories, can be opened
// too. The 95/98/Me family refuses the delete share as an invalid
// parameter.
ScopedHandle openForQueries(const SystemName& name) {
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (wideCalls() ? FILE_SHARE_DELETE : 0);
  return openFile(name, 0, sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

bool removeFile(const SystemName& name) {
  if (!name.usable()) return false;
  return (wideCalls() ? DeleteFileW(name.wide()) : DeleteFileA(name.ansi())) != FALSE;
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

std::optional<FileIdentity> fullIdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  return FileIdentity{
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
      information.dwVolumeSerialNumber};
}

namespace {

// Files of 4 GiB or more are refused with a failure, never cut short nor
// pulled into memory whole: no source or settings file comes near that.
constexpr std::uint64_t kReadLimit = 0x100000000ull;

bool moveReplacing(const SystemName& from, const SystemName& to) {
  if (!from.usable() || !to.usable()) return false;
  if (wideCalls()) return MoveFileExW(from.wide(), to.wide(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (MoveFileExA(from.ansi(), to.ansi(), MOVEFILE_REPLACE_EXISTING)) return true;
  // 95/98/Me do not implement MoveFileEx: the old file goes first.
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  if (!DeleteFileA(to.ansi()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  return MoveFileA(from.ansi(), to.ansi()) != FALSE;
}

// The size with its high half: a file of 4 GiB and a few bytes must not
// pass for those few bytes. Empty, the last error saying why, when the
// system cannot tell.
std::optional<std::uint64_t> sizeOf(const ScopedHandle& file) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Fills the buffer from the file, which holds at least that many bytes: a
// file that turns out shorter fails, and no read is spent on the end. On
// failure the last error says why; for a file that shrank since its size
// was taken the read succeeded, so the end of the file is the reason.
bool readExactly(const ScopedHandle& file, char* into, std::size_t size,
                 const ReadProgress& progress = {}) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD wanted = static_cast<DWORD>(std::min(size - done, kReadPiece));
    DWORD got = 0;
    if (!ReadFile(file.get(), into + done, wanted, &got, nullptr)) return false;
    if (got != wanted) {
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    done += got;
    if (progress) progress(std::string_view(into, done));
  }
  return true;
}

std::string readOpenFile(std::string_view name, const ScopedHandle& file) {
  const std::optional<std::uint64_t> size = sizeOf(file);
  if (!size) fileFailure(name, GetLastError());
  if (*size >= kReadLimit) fileFailure(name, ERROR_FILE_TOO_LARGE);
  std::string content(static_cast<std::size_t>(*size), '\0');
  if (!readExactly(file, content.data(), content.size())) fileFailure(name, GetLastError());
  return content;
}

// The file index alone, from the file-system driver's internal information.
// GetFileInformationByHandle and the FileIdInfo class ask for the volume's
// serial number besides, which under Wine costs a hundred times more than
// the index; the serial is asked for only where two indexes are equal.
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);

std::optional<FileIdentity> indexOf(const ScopedHandle& file) {
  static const auto query =
      optionalCall<QueryInformationFile>(L"ntdll.dll", "NtQueryInformationFile");
  if (query == nullptr) return fullIdentityOf(file.get());
  IO_STATUS_BLOCK ioStatus{};
  std::uint64_t index = 0;
  constexpr ULONG kFileInternalInformation = 6;
  if (query(file.get(), &ioStatus, &index, sizeof index, kFileInternalInformation) != 0) {
    return std::nullopt;
  }
  return FileIdentity{index, std::nullopt};
}

// The size and last-write time of an open file. Under Wine the time costs
// little once the size has been asked for, while the one query that gives
// both (FileNetworkOpenInformation) goes to the server.
std::optional<FileStamp> stampOf(const ScopedHandle& file) {
  const std::optional<std::uint64_t> size = sizeOf(file);
  FILETIME written;
  if (!size || !GetFileTime(file.get(), nullptr, nullptr, &written)) return std::nullopt;
  return FileStamp{*size, (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime,
                   false};
}

// What the name names when it opens as a disk object, a file or a
// directory: its attributes and the handle; INVALID_FILE_ATTRIBUTES
// otherwise. Wine gives attributes for device names too (some of which it
// cannot open): only the handle tells.
DWORD attributesOnDisk(const SystemName& name, ScopedHandle& file) {
  const DWORD attributes = attributesOf(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return attributes;
  file = openForQueries(name);
  if (!file.isValid() || GetFileType(file.get()) != FILE_TYPE_DISK) return INVALID_FILE_ATTRIBUTES;
  return attributes;
}

// A name that could not be opened for reading: a directory, a file that
// another program holds without sharing read access, or a device that
// refuses to open. Only what opens as a disk object counts as there.
DiskFile lookWithoutReading(const SystemName& name) {
  ScopedHandle file(INVALID_HANDLE_VALUE);
  const DWORD attributes = attributesOnDisk(name, file);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  DiskFile found;
  found.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? DiskFile::Kind::kDirectory
                                                            : DiskFile::Kind::kUnreadable;
  found.identity = fullIdentityOf(file.get());
  return found;
}

void writeFileCreatedAs(std::string_view name, std::string_view bytes, DWORD disposition) {
  ScopedHandle file = openFile(SystemName(name), GENERIC_WRITE, 0, disposition, kWholeFileFlags);
  if (!file.isValid()) fileFailure(name, GetLastError());
  writeOpenFile(name, file, bytes);
  if (!file.close()) fileFailure(name, GetLastError());
}

}  // namespace
}  // namespace win32

using namespace win32;

StringList directoryEntries(std::string_view directory) {
  StringList names;
  const SystemName pattern(std::string(directory) + "\\*");
  if (!pattern.usable()) return names;
  const auto add = [&](std::string name) {
    if (name != "." && name != "..") names.push_back(std::move(name));
  };
  if (wideCalls()) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.wide(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      // A name with an unpaired surrogate has no UTF-8 form to be asked for.
      try {
        add(utf8FromWide(entry.cFileName));
      } catch (const Failure&) {
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  } else {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.ansi(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      add(ansi::toUtf8(entry.cFileName));
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return names;
}

bool fileExists(std::string_view name) {
  return attributesOf(SystemName(name)) != INVALID_FILE_ATTRIBUTES;
}

bool isOnDisk(std::string_view name) {
  ScopedHandle file(INVALID_HANDLE_VALUE);
  return attributesOnDisk(SystemName(name), file) != INVALID_FILE_ATTRIBUTES;
}

std::string readWholeFile(std::string_view name) {
  // Sharing deletion too: a file that another process has just renamed
  // into place is still open for that rename a moment longer. The 95/98/Me
  // family refuses the delete share as an invalid parameter.
  const DWORD sharing = FILE_SHARE_READ | (wideCalls() ? FILE_SHARE_DELETE : 0);
  ScopedHandle file =
      openFile(SystemName(name), GENERIC_READ, sharing, OPEN_EXISTING, kWholeFileFlags);
  if (!file.isValid()) fileFailure(name, GetLastError());
  std::string content = readOpenFile(name, file);
  if (!file.close()) fileFailure(name, GetLastError());
  return content;
}

void writeWholeFile(std::string_view name, std::string_view bytes) {
  writeFileCreatedAs(name, bytes, CREATE_ALWAYS);
}

void writeNewFile(std::string_view name, std::string_view bytes) {
  writeFileCreatedAs(name, bytes, CREATE_NEW);
}

void deleteFile(std::string_view name) {
  if (!removeFile(SystemName(name))) fileFailure(name, GetLastError());
}

void createDirectory(std::string_view name) {
  const SystemName directory(name);
  const BOOL made = wideCalls() ? CreateDirectoryW(directory.wide(), nullptr)
                                : CreateDirectoryA(directory.ansi(), nullptr);
  if (made) return;
  const DWORD error = GetLastError();
  const DWORD attributes = attributesOf(directory);
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return;
  }
  fileFailure(name, error);
}

void replaceFile(std::string_view from, std::string_view to) {
  const SystemName source(from);
  const SystemName target(to);
  if (!moveReplacing(source, target)) fileFailure(to, GetLastError());
}

std::optional<FileIdentity> fileIdentity(std::string_view name) {
  try {
    const ScopedHandle file = openForQueries(SystemName(name));
    if (!file.isValid()) return std::nullopt;
    return fullIdentityOf(file.get());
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
  const std::optional<FileStamp> stamp = stampOf(file);
  if (!stamp || stamp->size >= kReadLimit) return found;
  const auto size = static_cast<std::size_t>(stamp->size);
  char* const into = buffer.room(size);
  if (!readExactly(file, into, size, progress) || !file.close()) return found;
  found.kind = DiskFile::Kind::kFile;
  found.bytes = std::string_view(into, size);
  found.stamp = stamp;
  return found;
}

// What the directory entry says, without opening the file.
std::optional<FileStamp> fileStamp(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const SystemName systemName(name);
  if (!systemName.usable()) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  const BOOL found = wideCalls()
                         ? GetFileAttributesExW(systemName.wide(), GetFileExInfoStandard, &data)
                         : GetFileAttributesExA(systemName.ansi(), GetFileExInfoStandard, &data);
  if (!found) return std::nullopt;
  const auto joined = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
  return FileStamp{joined(data.nFileSizeHigh, data.nFileSizeLow),
                   joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
                   (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace kestrum::platform
