// The POSIX calls behind the platform layer, for the native build: the
// tests of what crosses the system (kestrum_tests), the sanitizers, the
// fuzzers, the benchmarks and the native kestrum. It keeps the promises of
// the Windows layer: the same names mean the same files, the interpreter is
// found by the same rule and started by the path found (posix_process.cpp),
// and failures read the same way. This file: names, files, held files and
// the standard streams.

#include "util/platform/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/failure.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum::platform {
namespace posix {

// Windows takes "\" and "/" alike as separators: turning each "\" into "/"
// makes a name mean the same tree in both builds. A zero byte inside a name
// would end it early and so name another file: such a name is refused as
// invalid by the calls below.
std::string systemName(std::string_view name) {
  std::string converted(name);
  std::replace(converted.begin(), converted.end(), '\\', '/');
  return converted;
}

[[noreturn]] void fileFailure(std::string_view name, int code) {
  throw Failure(std::string(name) + ": " + std::strerror(code));
}

}  // namespace posix

namespace {

using namespace posix;

// Files of 4 GiB or more are refused with a failure, as the Windows layer
// refuses them.
constexpr std::uint64_t kReadLimit = 0x100000000ull;

// Owns a file descriptor: closed exactly once, on every path.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int descriptor) : descriptor_(descriptor) {}
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  ~ScopedDescriptor() {
    if (isValid()) ::close(descriptor_);
  }

  bool isValid() const { return descriptor_ >= 0; }
  int get() const { return descriptor_; }

  // Gives up ownership without closing.
  int release() { return std::exchange(descriptor_, -1); }

  // Closes now so that the caller can see whether closing worked (errno
  // tells why when it gives false). Not retried on EINTR: Linux has
  // released the descriptor by then.
  bool close() {
    if (!isValid()) return true;
    return ::close(std::exchange(descriptor_, -1)) == 0;
  }

 private:
  int descriptor_;
};

// The names of every file call are checked as the Windows layer must check
// them, so that both builds fail alike on malformed names.
std::string checkedName(std::string_view name) {
  checkUtf8(name);
  return systemName(name);
}

// The name in the system's form; false, errno EINVAL, for one holding a
// zero byte. Only the check of the name can throw.
bool usableName(std::string_view name, std::string& converted) {
  converted = checkedName(name);
  if (name.find('\0') == std::string_view::npos) return true;
  errno = EINVAL;
  return false;
}

// The status of what the name names; false for nothing.
bool statusOf(std::string_view name, struct stat& status) {
  std::string converted;
  return usableName(name, converted) && ::stat(converted.c_str(), &status) == 0;
}

int openConverted(const std::string& converted, int flags) {
  int descriptor;
  do {
    descriptor = ::open(converted.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int openFile(std::string_view name, int flags) {
  std::string converted;
  return usableName(name, converted) ? openConverted(converted, flags) : -1;
}

std::string readOpenFile(std::string_view name, int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) fileFailure(name, errno);
  if (S_ISDIR(status.st_mode)) fileFailure(name, EISDIR);
  if (static_cast<std::uint64_t>(status.st_size) >= kReadLimit) fileFailure(name, EFBIG);

  // The size only sizes the buffer: reading goes on to the end of the file,
  // so files whose size the system does not know are read whole too.
  std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      if (content.size() >= kReadLimit) fileFailure(name, EFBIG);
      content.resize(content.size() * 2);
    }
    const ssize_t got = ::read(descriptor, content.data() + done, content.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      fileFailure(name, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  content.resize(done);
  return content;
}

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_dev)};
}

// Fills the buffer from the file, which holds at least that many bytes: a
// file that turns out shorter fails, and no read is spent on the end.
bool readExactly(int descriptor, char* into, std::size_t size, const ReadProgress& progress) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t wanted = std::min(size - done, kReadPiece);
    const ssize_t got = ::read(descriptor, into + done, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
    if (progress) progress(std::string_view(into, done));
  }
  return true;
}

FileStamp stampOf(const struct stat& status) {
  const auto nanoseconds = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                           static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
  return FileStamp{static_cast<std::uint64_t>(status.st_size), nanoseconds,
                   S_ISDIR(status.st_mode)};
}

// What the status shows, unread: a directory, a regular file not (yet)
// read, or nothing for anything else.
DiskFile unreadDiskFile(const struct stat& status) {
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return {};
  DiskFile found;
  found.kind = S_ISDIR(status.st_mode) ? DiskFile::Kind::kDirectory : DiskFile::Kind::kUnreadable;
  found.identity = identityOf(status);
  return found;
}

// A name that could not be opened for reading: only a directory or a
// regular file still counts as something there.
DiskFile lookWithoutReading(const std::string& converted) {
  struct stat status;
  if (::stat(converted.c_str(), &status) != 0) return {};
  return unreadDiskFile(status);
}

// False, errno saying why, when the descriptor takes no more.
bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void writeOpenFile(std::string_view name, int descriptor, std::string_view bytes) {
  if (!writeAll(descriptor, bytes)) fileFailure(name, errno);
}

// Another run's hold can only make the name lead elsewhere by deleting
// its file; that happens once per run, so a few attempts are plenty.
constexpr int kLockAttempts = 100;

// True when the name leads to the open file.
bool namesFile(const std::string& converted, int descriptor) {
  struct stat named, open;
  return ::stat(converted.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

// A stream that was closed or cannot take more output loses it: there is
// nowhere left to report that.
void writeStdout(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

void writeStderr(std::string_view bytes) { writeAll(STDERR_FILENO, bytes); }

bool stdoutIsConsole() {
  // A character device, as the Windows layer asks; terminals are that.
  struct stat status;
  return ::fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
}

std::string_view lineEnd() { return "\n"; }

bool fileExists(std::string_view name) {
  struct stat status;
  return statusOf(name, status);
}

bool isOnDisk(std::string_view name) {
  struct stat status;
  return statusOf(name, status) && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

std::string readWholeFile(std::string_view name) {
  ScopedDescriptor file(openFile(name, O_RDONLY));
  if (!file.isValid()) fileFailure(name, errno);
  std::string content = readOpenFile(name, file.get());
  if (!file.close()) fileFailure(name, errno);
  return content;
}

namespace {

void writeFileOpenedWith(std::string_view name, std::string_view bytes, int flags) {
  ScopedDescriptor file(openFile(name, O_WRONLY | O_CREAT | flags));
  if (!file.isValid()) fileFailure(name, errno);
  writeOpenFile(name, file.get(), bytes);
  if (!file.close()) fileFailure(name, errno);
}

}  // namespace

void writeWholeFile(std::string_view name, std::string_view bytes) {
  writeFileOpenedWith(name, bytes, O_TRUNC);
}

void writeNewFile(std::string_view name, std::string_view bytes) {
  writeFileOpenedWith(name, bytes, O_EXCL);
}

void deleteFile(std::string_view name) {
  std::string converted;
  if (!usableName(name, converted) || ::unlink(converted.c_str()) != 0) fileFailure(name, errno);
}

StringList directoryEntries(std::string_view directory) {
  StringList names;
  std::string converted;
  if (!usableName(directory, converted)) return names;
  DIR* listing = ::opendir(converted.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

void replaceFile(std::string_view from, std::string_view to) {
  std::string source, target;
  const bool usable = usableName(from, source);
  if (!usableName(to, target) || !usable || ::rename(source.c_str(), target.c_str()) != 0) {
    fileFailure(to, errno);
  }
}

// The shell reads its scripts' bytes as they are, as UTF-8; malformed text
// fails as the Windows layer's conversion fails.
std::optional<std::string> interpreterText(std::string_view text) {
  checkUtf8(text);
  return std::string(text);
}

void HeldFile::release() noexcept {
  // Closing the descriptor drops the lock.
  if (holds()) ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

void HeldFile::remove() {
  if (!holds()) return;
  // Unlinked while the lock is held; a name that leads elsewhere by now
  // (something that ignores the lock replaced the file) is not ours to
  // delete.
  const std::string converted = checkedName(name_);
  if (namesFile(converted, static_cast<int>(handle_)) && ::unlink(converted.c_str()) != 0) {
    fileFailure(name_, errno);
  }
  release();
}

HeldFile holdWrittenFile(std::string_view name, std::string_view bytes, Hold) {
  // The lock is taken before anything is truncated. Every hold is taken
  // from creation: an advisory lock shuts out no reader.
  const std::string converted = checkedName(name);
  for (int attempt = 0;; ++attempt) {
    ScopedDescriptor file(openFile(name, O_RDWR | O_CREAT));
    if (!file.isValid()) fileFailure(name, errno);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) fileFailure(name, errno);
    // The holder before may have deleted the file after it was opened
    // here: a lock on a file that the name no longer leads to guards
    // nothing, so the name is opened again.
    if (!namesFile(converted, file.get())) {
      if (attempt < kLockAttempts) continue;
      fileFailure(name, EWOULDBLOCK);
    }
    if (::ftruncate(file.get(), 0) != 0) fileFailure(name, errno);
    writeOpenFile(name, file.get(), bytes);
    return HeldFile(std::string(name), file.release());
  }
}

std::optional<FileIdentity> fileIdentity(std::string_view name) {
  try {
    struct stat status;
    if (!statusOf(name, status)) return std::nullopt;
    return identityOf(status);
  } catch (const Failure&) {
    // A malformed name names no file.
    return std::nullopt;
  }
}

DiskFile readDiskFile(std::string_view name, ReadBuffer& buffer, const ReadProgress& progress) {
  std::string converted;
  if (!usableName(name, converted)) return {};
  // Without blocking: opening a FIFO or a serial line must not wait for the
  // other end. Regular files read the same either way.
  ScopedDescriptor file(openConverted(converted, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!file.isValid()) {
    // Most failures are names of nothing, which a second look would only
    // confirm; the others may be a directory or a file not to be read.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return lookWithoutReading(converted);
  }
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return {};
  DiskFile found = unreadDiskFile(status);
  if (found.kind != DiskFile::Kind::kUnreadable) return found;
  if (static_cast<std::uint64_t>(status.st_size) >= kReadLimit) return found;
  const auto size = static_cast<std::size_t>(status.st_size);
  char* const into = buffer.room(size);
  if (!readExactly(file.get(), into, size, progress) || !file.close()) return found;
  found.kind = DiskFile::Kind::kFile;
  found.bytes = std::string_view(into, size);
  found.stamp = stampOf(status);
  return found;
}

std::optional<FileStamp> fileStamp(std::string_view name) {
  std::string converted;
  struct stat status;
  if (!usableName(name, converted) || ::stat(converted.c_str(), &status) != 0) return std::nullopt;
  return stampOf(status);
}

}  // namespace kestrum::platform
