// The POSIX calls behind the platform layer, for the native build that the
// fast unit tests use. It keeps the promises of the Windows layer: the same
// names mean the same files, and failures read the same way.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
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

extern char** environ;

namespace kestrum::platform {
namespace {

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

[[noreturn]] void fileFailure(std::string_view name, int code) {
  throw Failure(std::string(name) + ": " + std::strerror(code));
}

// Windows takes "\" and "/" alike as separators: turning each "\" into "/"
// makes a name mean the same tree in both builds. A zero byte inside a name
// would end it early and so name another file: such a name is refused as
// invalid by the calls below.
std::string systemName(std::string_view name) {
  std::string converted(name);
  std::replace(converted.begin(), converted.end(), '\\', '/');
  return converted;
}

bool holdsZeroByte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// The names of every file call are checked as the Windows layer must check
// them, so that both builds fail alike on malformed names.
std::string checkedName(std::string_view name) {
  checkUtf8(name);
  return systemName(name);
}

int openConverted(const std::string& converted, int flags) {
  int descriptor;
  do {
    descriptor = ::open(converted.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int openFile(std::string_view name, int flags) {
  const std::string converted = checkedName(name);
  if (holdsZeroByte(name)) {
    errno = EINVAL;
    return -1;
  }
  return openConverted(converted, flags);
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

// A name that could not be opened for reading: only a directory or a
// regular file still counts as something there.
DiskFile lookWithoutReading(const std::string& converted) {
  struct stat status;
  if (::stat(converted.c_str(), &status) != 0) return {};
  DiskFile found;
  if (S_ISDIR(status.st_mode)) {
    found.kind = DiskFile::Kind::kDirectory;
  } else if (S_ISREG(status.st_mode)) {
    found.kind = DiskFile::Kind::kUnreadable;
  } else {
    return {};
  }
  found.identity = identityOf(status);
  return found;
}

void writeOpenFile(std::string_view name, int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fileFailure(name, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A stream that was closed or cannot take more output loses it: there
    // is nowhere left to report that.
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string executablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string interpreterName() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return comspec;
  return "/bin/sh";
}

// The exit status of the child; killed by a signal, the shells' convention.
int waitForExit(pid_t child, std::string_view interpreter) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fileFailure(interpreter, errno);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The child gets the default action for SIGPIPE back, which the program
// itself ignores (see initialise). Gives 0 or the error code.
int prepareSpawn(posix_spawnattr_t& attributes) {
  if (const int error = posix_spawnattr_init(&attributes); error != 0) return error;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  if (error != 0) posix_spawnattr_destroy(&attributes);
  return error;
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

void initialise() {
  // Output to a closed pipe must fail the write, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
}

StringList argumentList(int argc, char** argv) {
  // With "\" as its separator, argument 0 gives its directory to the path
  // rules as a Windows path would.
  std::string self = executablePath();
  if (self.empty() && argc > 0) self = argv[0];
  std::replace(self.begin(), self.end(), '/', '\\');
  StringList arguments{std::move(self)};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void writeStdout(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

void writeStderr(std::string_view bytes) { writeAll(STDERR_FILENO, bytes); }

bool stdoutIsConsole() {
  // A character device, as the Windows layer asks; terminals are that.
  struct stat status;
  return ::fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
}

std::string_view lineEnd() { return "\n"; }

bool fileExists(std::string_view name) {
  const std::string converted = checkedName(name);
  if (holdsZeroByte(name)) return false;
  struct stat status;
  return ::stat(converted.c_str(), &status) == 0;
}

bool isOnDisk(std::string_view name) {
  const std::string converted = checkedName(name);
  if (holdsZeroByte(name)) return false;
  struct stat status;
  return ::stat(converted.c_str(), &status) == 0 &&
         (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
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
  const std::string converted = checkedName(name);
  if (holdsZeroByte(name)) fileFailure(name, EINVAL);
  if (::unlink(converted.c_str()) != 0) fileFailure(name, errno);
}

void replaceFile(std::string_view from, std::string_view to) {
  const std::string source = checkedName(from);
  const std::string target = checkedName(to);
  if (holdsZeroByte(from) || holdsZeroByte(to)) fileFailure(to, EINVAL);
  if (::rename(source.c_str(), target.c_str()) != 0) fileFailure(to, errno);
}

// The shell reads its scripts' bytes as they are, as UTF-8; malformed text
// fails as the Windows layer's conversion fails.
std::optional<std::string> interpreterText(std::string_view text) {
  checkUtf8(text);
  return std::string(text);
}

int runCommand(std::string_view commandText) {
  const std::string name = interpreterName();
  std::string interpreter = systemName(name);
  std::string text(commandText);
  std::string option = "-c";
  char* arguments[] = {interpreter.data(), option.data(), text.data(), nullptr};

  posix_spawnattr_t attributes;
  if (const int error = prepareSpawn(attributes); error != 0) fileFailure(name, error);
  pid_t child = 0;
  const int error =
      posix_spawnp(&child, interpreter.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) fileFailure(name, error);
  return waitForExit(child, name);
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
    const std::string converted = checkedName(name);
    if (holdsZeroByte(name)) return std::nullopt;
    struct stat status;
    if (::stat(converted.c_str(), &status) != 0) return std::nullopt;
    return identityOf(status);
  } catch (const Failure&) {
    // A malformed name names no file.
    return std::nullopt;
  }
}

DiskFile readDiskFile(std::string_view name, ReadBuffer& buffer, const ReadProgress& progress) {
  const std::string converted = checkedName(name);
  if (holdsZeroByte(name)) return {};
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
  DiskFile found;
  found.identity = identityOf(status);
  if (S_ISDIR(status.st_mode)) {
    found.kind = DiskFile::Kind::kDirectory;
    return found;
  }
  if (!S_ISREG(status.st_mode)) return {};
  found.kind = DiskFile::Kind::kUnreadable;
  if (static_cast<std::uint64_t>(status.st_size) >= kReadLimit) return found;
  const auto size = static_cast<std::size_t>(status.st_size);
  char* const into = buffer.room(size);
  if (!readExactly(file.get(), into, size, progress) || !file.close()) return found;
  found.kind = DiskFile::Kind::kFile;
  found.bytes = std::string_view(into, size);
  return found;
}

// The system this build runs on, as the compilers name it; its CPU, ABI
// and runtime are left to the compiler.
TargetVersions targetVersions() {
  TargetVersions target{{"Posix"},
                        {"X86", "X86_64", "ARM", "ARM_Thumb", "ARM_SoftFloat", "ARM_SoftFP",
                         "ARM_HardFloat", "AArch64", "PPC", "PPC64", "PPC_HardFloat",
                         "PPC_SoftFloat", "MIPS32", "MIPS64", "MIPS_O32", "MIPS_N32", "MIPS_N64",
                         "MIPS_HardFloat", "MIPS_SoftFloat", "RISCV32", "RISCV64", "SPARC64",
                         "S390", "SystemZ", "LoongArch64", "LoongArch_HardFloat", "ELFv1",
                         "ELFv2", "D_InlineAsm_X86", "D_InlineAsm_X86_64", "D_LP64", "D_X32",
                         "D_HardFloat", "D_SoftFloat", "D_PIC", "D_PIE", "D_SIMD", "D_AVX",
                         "D_AVX2", "CppRuntime_Clang", "CppRuntime_LLVM", "CppRuntime_Gcc",
                         "CppRuntime_GNU"}};
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  target.sure.push_back("BigEndian");
#else
  target.sure.push_back("LittleEndian");
#endif
#if defined(__linux__)
  target.sure.push_back("linux");
  for (const char* runtime : {"Android", "CRuntime_Glibc", "CRuntime_Musl", "CRuntime_Bionic",
                              "CRuntime_UClibc", "CRuntime_Newlib"}) {
    target.possible.push_back(runtime);
  }
#elif defined(__APPLE__)
  target.sure.push_back("OSX");
  target.sure.push_back("Apple");
  target.possible.push_back("D_ObjectiveC");
#elif defined(__FreeBSD__)
  target.sure.push_back("FreeBSD");
#elif defined(__OpenBSD__)
  target.sure.push_back("OpenBSD");
#elif defined(__NetBSD__)
  target.sure.push_back("NetBSD");
#elif defined(__DragonFly__)
  target.sure.push_back("DragonFlyBSD");
#elif defined(__sun)
  target.sure.push_back("Solaris");
#endif
  return target;
}

}  // namespace kestrum::platform
