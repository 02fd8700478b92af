#pragma once

// The operating-system calls. One implementation per platform, chosen by
// the build: the Windows layer (win32_*.cpp, behind win32.h) or the POSIX
// layer (posix.cpp); nothing else touches the system. The POSIX layer
// serves the native build (the tests of what crosses the system, the
// sanitizers, fuzzers and benchmarks) and keeps the Windows layer's
// promises. The logic tests link neither: the in-memory platform of
// tests/support/memory_platform.* stands in for both.
// File names are UTF-8 texts; failures are thrown as Failure with
// "<name>: <system text>".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/text.h"

namespace kestrum::platform {

// Called once at start-up, before any file call.
void initialise();

// Argument 0 is the full path of the running executable; the rest are the
// command-line arguments as typed. All of them in UTF-8, whatever code page
// the system works in.
StringList argumentList(int argc, char** argv);

// The number that tells this process from every other one running now.
std::uint64_t processId();
// The processors this process may run on at once; at least 1.
std::size_t processorCount();
// Whether a process of that number runs now; true when the system does
// not tell (another user's process), so that nothing of it is touched.
bool processRunning(std::uint64_t id);

// The bytes are UTF-8: a file or pipe gets them as they are, a console
// shows their letters.
void writeStdout(std::string_view bytes);
void writeStderr(std::string_view bytes);
// True when standard output is a console (a character device).
bool stdoutIsConsole();
// The bytes that end a printed line.
std::string_view lineEnd();

// True for anything the file system reports attributes for, directories
// included. Only the conversion of the name can throw.
bool fileExists(std::string_view name);
// True when the name names a file or a directory on disk; false for
// nothing and for what opens as no disk object: a device ('con', 'nul',
// 'com1', with any extension), a pipe, a socket. Nothing is read. Only the
// conversion of the name can throw.
bool isOnDisk(std::string_view name);
// Others may rename or delete the file while it is read; the bytes are
// those of the file that was opened.
std::string readWholeFile(std::string_view name);
// Creates the file or truncates an existing one, then writes all bytes.
void writeWholeFile(std::string_view name, std::string_view bytes);
// Creates the file and writes all bytes; fails, touching nothing, when a
// file of that name exists.
void writeNewFile(std::string_view name, std::string_view bytes);
void deleteFile(std::string_view name);
// The names of the files and directories in a directory, without "." and
// ".."; empty when it cannot be listed. Only the conversion of the name
// can throw.
StringList directoryEntries(std::string_view directory);
// Gives the file "from" the name "to" in one step, replacing a file of that
// name. Both names lie in one directory. Failures name "to".
void replaceFile(std::string_view from, std::string_view to);

// A UTF-8 text in the form in which the command interpreter reads a batch
// file: cmd reads it in the console's code page, which is mostly no UTF-8.
// ASCII stays as it is. Empty when that code page lacks a letter of the
// text: no look-alike and no "?" stands in for it. Malformed UTF-8 throws
// Failure(kInvalidUtf8).
std::optional<std::string> interpreterText(std::string_view text);

// Runs the command text through the command interpreter and waits for it.
// Gives the interpreter's exit code. An interpreter that cannot be found or
// started throws "<interpreter>: <system text>".
int runCommand(std::string_view commandText);
// Starts the program file itself (no interpreter, no search along PATH: a
// name without a directory is one in the current directory) with these
// arguments, each arriving whole as the C runtime splits a command line,
// sharing this process's console and standard streams, and waits for it.
// The program ends with this process, as the interpreter does. Gives its
// exit code; a program that cannot be started throws
// "<program>: <system text>".
int runProgram(std::string_view program, const StringList& arguments);

// The program file that the command interpreter starts for a command's
// name, found by the system's rules: on Windows cmd's (a bare name in the
// current directory first, then along PATH, with PATHEXT's extensions), on
// POSIX the shell's (along PATH split at ":", the name as given, an
// executable file). Empty when there is none. Only the conversion of a
// name can throw.
std::string commandProgram(std::string_view name);

// What one of several commands run at once gave: the interpreter's exit
// code, what it and what it started wrote to standard output and to
// standard error, and the microseconds from its start until both streams
// ended (what it started had ended or let go of them).
struct CapturedRun {
  int status = 0;
  std::string output, errors;
  std::uint64_t microseconds = 0;
};
// Called for each command, in the order of the texts, once it and every
// command before it have ended.
using RunEnded = std::function<void(std::size_t index, const CapturedRun& run)>;

// Runs every command text through the command interpreter at the same
// time, as runCommand does one, each with its own pipes for standard
// output and standard error (standard input is this process's), and waits
// for all of them. An interpreter that cannot be started throws as runCommand does,
// once the commands already started have ended.
void runCommandsAtOnce(const StringList& commandTexts, const RunEnded& ended);

// Writes what a command wrote to a pipe to standard output or standard
// error as it came, as its own writes would have reached the stream: a
// file or pipe gets the bytes, a console reads them in its code page.
void writeCapturedStdout(std::string_view bytes);
void writeCapturedStderr(std::string_view bytes);

// Creates the directory; one that exists already is left as it is.
// Failures name the directory.
void createDirectory(std::string_view name);

// When a held file is taken: that decides which readers it lets in and
// whether it keeps other writers out by itself.
enum class Hold {
  // From the moment it is created, so that no other writer can ever get in
  // between: the file can keep a second run out. Its readers must allow
  // writing, as the command interpreter does when it reads a batch file.
  whileWriting,
  // From just after it is written, in a form that readers allowing reading
  // only accept, as compilers read their files. Between writing and
  // holding nothing keeps others out: take it under a whileWriting hold.
  afterWriting,
};

// A file that this process wrote and keeps open for itself until it lets
// go: others can read it meanwhile, but another writer, a second hold
// included, fails with "<name>: <system text>" (on Windows a sharing
// violation; under POSIX an advisory lock that only holds respect). Let go
// at the end of its scope, the file staying; remove() deletes it first.
class HeldFile {
 public:
  HeldFile() = default;  // holds nothing
  // Moving and letting go are the same everywhere; release() and remove()
  // are the platform's.
  HeldFile(HeldFile&& other) noexcept
      : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, kNoHandle)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      release();
      name_ = std::move(other.name_);
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { release(); }

  bool holds() const { return handle_ != kNoHandle; }
  // Deletes the file and lets go of it, leaving no moment in which another
  // run could take the name and lose its file to this deletion.
  void remove();

 private:
  friend HeldFile holdWrittenFile(std::string_view name, std::string_view bytes, Hold hold);
  static constexpr std::intptr_t kNoHandle = -1;
  HeldFile(std::string name, std::intptr_t handle) : name_(std::move(name)), handle_(handle) {}
  void release() noexcept;

  std::string name_;
  std::intptr_t handle_ = kNoHandle;  // the system's handle or descriptor
};

// Creates the file or truncates an existing one, writes all bytes and
// holds it.
HeldFile holdWrittenFile(std::string_view name, std::string_view bytes, Hold hold);

// Identifies a file on disk independently of how its name is spelt: its
// index on its volume and, where known, the volume's serial number.
struct FileIdentity {
  std::uint64_t index = 0;
  // Empty when the call that gave the index did not give the volume too;
  // volumeSerial() asks for it then.
  std::optional<std::uint64_t> volume;
  bool operator==(const FileIdentity&) const = default;
};
// Index and volume of what the name names, directories included. Empty
// when the name names nothing that can be opened.
std::optional<FileIdentity> fileIdentity(std::string_view name);
// The serial of the volume that holds what the name names; empty when the
// name cannot be opened. Taken from the full identity on every platform.
inline std::optional<std::uint64_t> volumeSerial(std::string_view name) {
  const auto identity = fileIdentity(name);
  if (!identity) return std::nullopt;
  return identity->volume;
}

// What a directory entry tells of a file without opening it: its size and
// its last-write time (in the system's own unit), and whether it is a
// directory.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t time = 0;
  bool directory = false;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of what the name names; empty when it names nothing. Only the
// conversion of the name can throw.
std::optional<FileStamp> fileStamp(std::string_view name);

// The value of an environment variable in UTF-8; empty when it is unset.
std::string environmentVariable(std::string_view name);

// The memory that file reads fill, kept from one read to the next and
// grown to the largest file; never cleared before a read fills it.
class ReadBuffer {
 public:
  // Room for at least `size` bytes; what the buffer held before is lost.
  char* room(std::size_t size) {
    if (size > capacity_) {
      data_ = std::make_unique_for_overwrite<char[]>(size);
      capacity_ = size;
    }
    return data_.get();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// What one open of a name for reading found.
struct DiskFile {
  enum class Kind {
    // The name names nothing, or nothing that is a disk file or a
    // directory: a device, a pipe, a socket.
    kNothing,
    kDirectory,
    // A disk file that exists but could not be opened or read whole: held
    // by another program, not permitted, 4 GiB or more, shorter than its size.
    kUnreadable,
    // A regular disk file, read whole: `bytes` views its content.
    kFile,
  };
  Kind kind = Kind::kNothing;
  // Empty for kNothing, and when the system gave no index.
  std::optional<FileIdentity> identity;
  // In the buffer given to the read; valid until its next use.
  std::string_view bytes;
  // For kFile: the size and last-write time the open handle gave before
  // the bytes were read, in the units of fileStamp, so that a later
  // fileStamp tells whether the file was written since.
  std::optional<FileStamp> stamp;
};
// Given the bytes read so far after each piece of a file is read, while that
// piece is still in the processor's cache: a check of the bytes that runs
// here reads them from the cache, not from memory.
using ReadProgress = std::function<void(std::string_view readSoFar)>;
// Large files are read in pieces of this size.
inline constexpr std::size_t kReadPiece = 256 * 1024;

// Opens the name once and takes from that one handle whether it exists,
// what it is, its identity and, for a regular disk file, its bytes. A device
// is never read. Only the conversion of the name can throw.
DiskFile readDiskFile(std::string_view name, ReadBuffer& buffer, const ReadProgress& progress = {});

// The system this build runs on, which is the one its users build for:
// discovery takes the target's version identifiers from it.
enum class OperatingSystem {
  kWindows,
  kLinux,
  kMacOS,
  kFreeBSD,
  kOpenBSD,
  kNetBSD,
  kDragonFlyBSD,
  kSolaris,
  kOtherPosix,
};
struct OwnSystem {
  OperatingSystem os;
  bool bigEndian;
};
OwnSystem ownSystem();

// The extension, without its dot, of the object files the system's
// compilers write and its linkers take: "obj" on Windows, "o" elsewhere.
inline std::string_view objectExtension() {
  return ownSystem().os == OperatingSystem::kWindows ? "obj" : "o";
}

}  // namespace kestrum::platform
