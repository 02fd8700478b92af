#include "util/platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/failure.h"
#include "support/scratch_dir.h"
#include "util/failure.h"
#include "util/text.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

#include "util/platform/ansi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace kestrum::platform {
namespace {

// What the tests need from the system beyond the layer under test: setting
// up situations and counting resources, once per platform.
namespace os {

#ifdef _WIN32

// Counted from the system's list of every open handle: Wine answers
// GetProcessHandleCount with 0 whatever is open.
std::size_t openHandleCount() {
  struct HandleEntry {
    PVOID object;
    ULONG_PTR process;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT objectType;
    ULONG attributes;
    ULONG reserved;
  };
  struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
  };
  using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  constexpr ULONG kExtendedHandleInformation = 64;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  EXPECT_NE(query, nullptr);
  if (query == nullptr) return 0;
  std::vector<char> buffer(1 << 16);
  LONG status;
  while ((status = query(kExtendedHandleInformation, buffer.data(),
                         static_cast<ULONG>(buffer.size()), nullptr)) == kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  EXPECT_EQ(status, 0);
  if (status != 0) return 0;
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  std::size_t count = 0;
  for (ULONG_PTR i = 0; i < list->count; ++i) {
    if (list->entries[i].process == GetCurrentProcessId()) ++count;
  }
  return count;
}

std::optional<std::string> environmentValue(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  value.resize(GetEnvironmentVariableA(name, value.data(), size));
  return value;
}

void setEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

// The 95/98/Me family gives the ANSI file calls, which cannot take every
// name, and "command.com" as the interpreter.
bool ntFamily() { return GetVersion() < 0x80000000u; }

std::string defaultInterpreter() {
  char directory[MAX_PATH];
  const UINT length = GetSystemDirectoryA(directory, MAX_PATH);
  return std::string(directory, length) + "\\cmd.exe";
}
const char* kInterpreterFileName = "cmd.exe";

void makeSparseFile(const std::string& name, std::uint64_t size) {
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
}

// Runs the body with standard output or error going to the named file (or
// device); gives back what the file then holds.
void withStreamRedirected(DWORD stream, const char* target, const std::function<void()>& body) {
  const HANDLE file = CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE previous = GetStdHandle(stream);
  SetStdHandle(stream, file);
  body();
  SetStdHandle(stream, previous);
  CloseHandle(file);
}
void withStdoutTo(const char* target, const std::function<void()>& body) {
  withStreamRedirected(STD_OUTPUT_HANDLE, target, body);
}
void withStderrTo(const char* target, const std::function<void()>& body) {
  withStreamRedirected(STD_ERROR_HANDLE, target, body);
}
const char* kNullDevice = "NUL";

void withStdoutToClosedPipe(const std::function<void()>& body) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  CloseHandle(reader);
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, writer);
  body();
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  CloseHandle(writer);
}

// Keeps the file open through a handle that shares nothing, as another
// program holding it would, for the length of the body.
const char* kNoFileLocks = nullptr;
void withFileLocked(const std::string& name, const std::function<void()>& body) {
  const HANDLE file =
      CreateFileW(std::filesystem::path(name).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  body();
  CloseHandle(file);
}

// The system's own text for the code of a locked file, without its line end.
std::string lockedFileText() {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_SHARING_VIOLATION, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text(buffer == nullptr ? "" : buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Names that open a device, not a file: the reserved names, in any case
// and with any extension.
StringList deviceNames() {
  return {"con.d", "CON.D", "aux.d", "nul.d", "Nul.txt", "com1.d", "lpt1.d", "prn.d"};
}

// The C runtime's own split of the command line, which the layer's split
// must agree with for plain arguments.
StringList expectedArguments(int, char**) {
  StringList arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

#else

std::size_t openHandleCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void setEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

bool ntFamily() { return true; }

std::string defaultInterpreter() { return "/bin/sh"; }
const char* kInterpreterFileName = "sh";

void makeSparseFile(const std::string& name, std::uint64_t size) {
  const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(file, 0);
  EXPECT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
  close(file);
}

void withDescriptorRedirected(int stream, const char* target, const std::function<void()>& body) {
  const int file = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(file, 0);
  const int previous = dup(stream);
  dup2(file, stream);
  close(file);
  body();
  dup2(previous, stream);
  close(previous);
}
void withStdoutTo(const char* target, const std::function<void()>& body) {
  withDescriptorRedirected(STDOUT_FILENO, target, body);
}
void withStderrTo(const char* target, const std::function<void()>& body) {
  withDescriptorRedirected(STDERR_FILENO, target, body);
}
const char* kNullDevice = "/dev/null";

void withStdoutToClosedPipe(const std::function<void()>& body) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const int previous = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  body();
  dup2(previous, STDOUT_FILENO);
  close(previous);
}

// Locks on POSIX are advisory: an open handle never keeps another from
// reading, writing or deleting the file.
const char* kNoFileLocks = "POSIX has no mandatory file locks";
void withFileLocked(const std::string&, const std::function<void()>&) {
  GTEST_FAIL() << kNoFileLocks;
}
std::string lockedFileText() { return {}; }

// A device and a FIFO that no one writes: opening it for reading the usual
// way would wait for a writer.
StringList deviceNames() {
  EXPECT_EQ(mkfifo("fifo.d", 0666), 0);
  return {"/dev/null", "fifo.d"};
}

StringList expectedArguments(int argc, char** argv) { return StringList(argv + 1, argv + argc); }

#endif

}  // namespace os

// Sets or clears an environment variable for one test and restores it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const char* name) : name_(name), saved_(os::environmentValue(name)) {}
  ~ScopedEnvironment() { os::setEnvironmentValue(name_, saved_); }
  void set(const std::string& value) { os::setEnvironmentValue(name_, value); }
  void clear() { os::setEnvironmentValue(name_, std::nullopt); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

const auto failureOf = support::failureMessage;

// A file failure: the name exactly as passed, ": ", and a system text that
// is well-formed UTF-8 and has lost the line end that system texts carry.
// Gives that text, which is empty for codes the system has no text for.
std::string expectFileFailure(const std::string& name, const std::function<void()>& operation) {
  const std::string message = failureOf(operation);
  const std::string prefix = name + ": ";
  EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
  if (message.size() < prefix.size()) return {};
  const std::string text = message.substr(prefix.size());
  EXPECT_FALSE(text.ends_with('\n') || text.ends_with('\r')) << message;
  EXPECT_NO_THROW(checkUtf8(text)) << message;
  return text;
}

void expectDescribedFileFailure(const std::string& name, const std::function<void()>& operation) {
  EXPECT_NE(expectFileFailure(name, operation), "") << name;
}

std::filesystem::path pathOf(const std::string& utf8Name) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8Name.data()), utf8Name.size()));
}

class PlatformTest : public support::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    initialise();
  }
  ReadBuffer buffer;
};

TEST_F(PlatformTest, FileExistsForFilesAndDirectoriesOnly) {
  put("a.d", "x");
  std::filesystem::create_directory("sub");
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "isOnDisk" : "fileExists");
    const auto there = onDisk ? isOnDisk : fileExists;
    EXPECT_TRUE(there("a.d"));
    EXPECT_TRUE(there(".\\a.d"));
    EXPECT_TRUE(there("sub"));
    EXPECT_TRUE(there("."));
    EXPECT_FALSE(there("missing.d"));
    EXPECT_FALSE(there("sub\\missing.d"));
    EXPECT_FALSE(there("missing\\a.d"));
    EXPECT_FALSE(there(""));
  }
}

TEST_F(PlatformTest, ReadGivesTheBytesExactly) {
  put("empty.d", "");
  EXPECT_EQ(readWholeFile("empty.d"), "");

  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  everyByte += "\r\n\n\r\x1A\xEF\xBB\xBF";
  put("sub/bytes.bin", everyByte);
  EXPECT_EQ(readWholeFile("sub\\bytes.bin"), everyByte);
}

TEST_F(PlatformTest, WriteCreatesOrTruncatesAndKeepsBytes) {
  writeWholeFile("new.txt", "line\r\nnext\n");
  EXPECT_EQ(contents("new.txt"), "line\r\nnext\n");

  put("long.txt", std::string(1000, 'L'));
  writeWholeFile("long.txt", "short\r\n");
  EXPECT_EQ(contents("long.txt"), "short\r\n");

  writeWholeFile("long.txt", "");
  EXPECT_TRUE(exists("long.txt"));
  EXPECT_EQ(std::filesystem::file_size("long.txt"), 0u);

  const std::string big(3 * 1024 * 1024 + 7, '\xA5');
  writeWholeFile("big.bin", big);
  EXPECT_EQ(readWholeFile("big.bin"), big);
}

TEST_F(PlatformTest, WriteNewFileNeverTouchesAnExistingOne) {
  expectDescribedFileFailure("sub\\new.txt", [] { writeNewFile("sub\\new.txt", "x"); });
  std::filesystem::create_directory("sub");
  writeNewFile("sub\\new.txt", "line\r\n");
  EXPECT_EQ(contents("sub/new.txt"), "line\r\n");
  expectDescribedFileFailure("sub\\new.txt", [] { writeNewFile("sub\\new.txt", "lost"); });
  EXPECT_EQ(contents("sub/new.txt"), "line\r\n");
  expectDescribedFileFailure("sub", [] { writeNewFile("sub", "lost"); });
  EXPECT_TRUE(std::filesystem::is_directory("sub"));
}

TEST_F(PlatformTest, ReplaceFileGivesTheNewNameInOneStep) {
  put("sub/a.tmp", "new");
  put("sub/a.ini", "old");
  replaceFile("sub\\a.tmp", "sub\\a.ini");
  EXPECT_EQ(contents("sub/a.ini"), "new");
  EXPECT_FALSE(exists("sub/a.tmp"));

  put("sub/b.tmp", "moved");
  replaceFile("sub\\b.tmp", "sub\\b.ini");
  EXPECT_EQ(contents("sub/b.ini"), "moved");
  EXPECT_FALSE(exists("sub/b.tmp"));

  expectDescribedFileFailure("sub\\c.ini", [] { replaceFile("sub\\missing", "sub\\c.ini"); });
  EXPECT_FALSE(exists("sub/c.ini"));
  EXPECT_EQ(failureOf([] { replaceFile("sub\\a.ini", "\xE9.ini"); }), kInvalidUtf8);
  EXPECT_EQ(contents("sub/a.ini"), "new");
}

TEST_F(PlatformTest, DeleteRemovesTheFile) {
  put("a.obj", "x");
  deleteFile("a.obj");
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_FALSE(fileExists("a.obj"));
}

TEST_F(PlatformTest, FileFailuresCarryTheNameAndTheSystemText) {
  std::filesystem::create_directory("sub");
  expectDescribedFileFailure("missing.d", [] { readWholeFile("missing.d"); });
  expectDescribedFileFailure("no\\such\\dir.d", [] { readWholeFile("no\\such\\dir.d"); });
  expectDescribedFileFailure("sub", [] { readWholeFile("sub"); });
  expectDescribedFileFailure("no\\such\\dir.d", [] { writeWholeFile("no\\such\\dir.d", "x"); });
  expectDescribedFileFailure("sub", [] { writeWholeFile("sub", "x"); });
  expectDescribedFileFailure("missing.obj", [] { deleteFile("missing.obj"); });
  // The name stays as the caller wrote it, UTF-8 included.
  expectDescribedFileFailure("caf\xC3\xA9\\missing.d",
                             [] { readWholeFile("caf\xC3\xA9\\missing.d"); });
  EXPECT_FALSE(exists("no"));
}

// A file that another handle holds without sharing can be neither read,
// written nor deleted; the failure names the file and the system's reason,
// and nothing of the file is lost. Once the handle is closed, all works.
TEST_F(PlatformTest, FileLockedByAnotherHandleFailsUntilItIsReleased) {
  if (os::kNoFileLocks != nullptr) GTEST_SKIP() << os::kNoFileLocks;
  put("locked.d", "import a;");
  const std::string reason = os::lockedFileText();
  ASSERT_NE(reason, "");
  const std::string locked = "locked.d: " + reason;
  os::withFileLocked("locked.d", [&] {
    EXPECT_EQ(failureOf([] { readWholeFile("locked.d"); }), locked);
    EXPECT_EQ(failureOf([] { writeWholeFile("locked.d", "x"); }), locked);
    EXPECT_EQ(failureOf([] { deleteFile("locked.d"); }), locked);
  });
  EXPECT_EQ(contents("locked.d"), "import a;");

  EXPECT_EQ(readWholeFile("locked.d"), "import a;");
  writeWholeFile("locked.d", "import b;");
  EXPECT_EQ(contents("locked.d"), "import b;");
  deleteFile("locked.d");
  EXPECT_FALSE(exists("locked.d"));
}

TEST_F(PlatformTest, MalformedNamesFailBeforeTouchingTheFileSystem) {
  for (const std::string name :
       {"\xE9x", "a\xC3", "\xED\xA0\x80.d", "\xC0\xAF.d", "\xF5\x80\x80\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(failureOf([&] { fileExists(name); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { isOnDisk(name); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { readWholeFile(name); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { writeWholeFile(name, "x"); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { deleteFile(name); }), kInvalidUtf8);
    EXPECT_EQ(fileIdentity(name), std::nullopt);
    EXPECT_EQ(failureOf([&] { readDiskFile(name, buffer); }), kInvalidUtf8);
  }
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(PlatformTest, UnicodeNamesReachTheFileSystemAsUnicode) {
  StringList names{"caf\xC3\xA9.d"};
  if (os::ntFamily()) {
    names.push_back("\xE6\x97\xA5\xE6\x9C\xAC.d");  // two CJK characters
    names.push_back("\xF0\x9D\x84\x9E.d");          // beyond U+FFFF: a surrogate pair
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    writeWholeFile(name, "content");
    EXPECT_TRUE(std::filesystem::exists(pathOf(name)));
    EXPECT_TRUE(fileExists(name));
    EXPECT_EQ(readWholeFile(name), "content");
    EXPECT_TRUE(fileIdentity(name).has_value());
    EXPECT_EQ(readDiskFile(name, buffer).bytes, "content");
    deleteFile(name);
    EXPECT_FALSE(std::filesystem::exists(pathOf(name)));
  }
}

// The 95/98/Me family reaches files through the ANSI code page, where a name
// with letters outside it cannot be spelt: the system would put question
// marks or look-alikes in their place, and "Łódź.d" spelt "Lodz.d" names
// another file. Every call fails on such a name, touching nothing. The NT
// family takes it. A run that names the family it expects (the test
// script's Windows 98 prefix) checks which branch ran.
TEST_F(PlatformTest, NamesOutsideTheAnsiCodePageNeedTheNtFamily) {
  put("Lodz.d", "keep");
  for (const std::string name : {"\xE6\x97\xA5\xE6\x9C\xAC.d", "\xC5\x81\xC3\xB3\x64\xC5\xBA.d"}) {
    if (os::ntFamily()) {
      writeWholeFile(name, "x");
      EXPECT_TRUE(fileExists(name));
      continue;
    }
    expectDescribedFileFailure(name, [&] { writeWholeFile(name, "x"); });
    expectDescribedFileFailure(name, [&] { writeNewFile(name, "x"); });
    expectDescribedFileFailure(name, [&] { readWholeFile(name); });
    expectDescribedFileFailure(name, [&] { deleteFile(name); });
    expectDescribedFileFailure(name, [&] { replaceFile("Lodz.d", name); });
    expectDescribedFileFailure(name, [&] { holdWrittenFile(name, "x", Hold::whileWriting); });
    EXPECT_FALSE(fileExists(name));
    EXPECT_EQ(fileIdentity(name), std::nullopt);
    EXPECT_EQ(readDiskFile(name, buffer).kind, DiskFile::Kind::kNothing);
  }
  EXPECT_EQ(contents("Lodz.d"), "keep");
  if (!os::ntFamily()) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  }
  if (const auto expected = os::environmentValue("KESTRUM_EXPECTED_FAMILY")) {
    EXPECT_EQ(os::ntFamily() ? "nt" : "9x", *expected);
  }
}

// The system reads a name up to its first zero byte: such a name must not
// act on the file named by the part before the zero.
TEST_F(PlatformTest, NameWithZeroByteNeverActsOnItsPrefix) {
  put("a", "keep");
  const std::string name("a\0b", 3);
  EXPECT_FALSE(fileExists(name));
  EXPECT_FALSE(isOnDisk(name));
  expectDescribedFileFailure(name, [&] { readWholeFile(name); });
  expectDescribedFileFailure(name, [&] { writeWholeFile(name, "lost"); });
  expectDescribedFileFailure(name, [&] { deleteFile(name); });
  EXPECT_EQ(fileIdentity(name), std::nullopt);
  EXPECT_EQ(readDiskFile(name, buffer).kind, DiskFile::Kind::kNothing);
  EXPECT_EQ(contents("a"), "keep");
}

// The classic size call gives only the low 32 bits: a file of 4 GiB and a
// few bytes must never come back as those few bytes.
TEST_F(PlatformTest, FilesOf4GiBOrMoreAreRefusedNotCut) {
  const std::uint64_t fourGiB = std::uint64_t{1} << 32;
  os::makeSparseFile("huge.bin", fourGiB + 5);
  ASSERT_EQ(std::filesystem::file_size("huge.bin"), fourGiB + 5);
  expectFileFailure("huge.bin", [] { readWholeFile("huge.bin"); });
  os::makeSparseFile("huge.bin", fourGiB);
  expectFileFailure("huge.bin", [] { readWholeFile("huge.bin"); });
}

// One open tells what a name is; its bytes come with it for a file only.
TEST_F(PlatformTest, ReadDiskFileTellsWhatANameNamesFromOneOpen) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  put("a.d", everyByte + "\r\n");
  put("empty.d", "");
  std::filesystem::create_directory("sub");
  os::makeSparseFile("huge.bin", (std::uint64_t{1} << 32) + 5);

  const DiskFile a = readDiskFile("a.d", buffer);
  EXPECT_EQ(a.kind, DiskFile::Kind::kFile);
  EXPECT_EQ(a.bytes, everyByte + "\r\n");
  const auto full = fileIdentity("a.d");
  ASSERT_TRUE(a.identity.has_value());
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(a.identity->index, full->index);
  if (a.identity->volume) {
    EXPECT_EQ(a.identity->volume, full->volume);
  }
  EXPECT_EQ(volumeSerial("a.d"), full->volume);
  EXPECT_EQ(readDiskFile(".\\a.d", buffer).identity->index, full->index);
  EXPECT_NE(readDiskFile("empty.d", buffer).identity->index, full->index);

  const DiskFile empty = readDiskFile("empty.d", buffer);
  EXPECT_EQ(empty.kind, DiskFile::Kind::kFile);
  EXPECT_EQ(empty.bytes.size(), 0u);

  const DiskFile sub = readDiskFile("sub", buffer);
  EXPECT_EQ(sub.kind, DiskFile::Kind::kDirectory);
  ASSERT_TRUE(sub.identity.has_value());
  EXPECT_EQ(sub.identity->index, fileIdentity("sub")->index);

  EXPECT_EQ(readDiskFile("huge.bin", buffer).kind, DiskFile::Kind::kUnreadable);
  for (const char* missing : {"missing.d", "missing\\a.d", "a.d\\x.d", ""}) {
    const DiskFile nothing = readDiskFile(missing, buffer);
    EXPECT_EQ(nothing.kind, DiskFile::Kind::kNothing) << missing;
    EXPECT_FALSE(nothing.identity.has_value()) << missing;
  }
}

// A large file is read in pieces; after each, the bytes read so far are
// shown, the last time all of them.
TEST_F(PlatformTest, ReadDiskFileShowsWhatWasReadAfterEachPiece) {
  std::string bytes(2 * kReadPiece + kReadPiece / 2, 'x');
  bytes[kReadPiece] = 'y';
  put("big.d", bytes);
  std::vector<std::size_t> shown;
  const DiskFile big = readDiskFile("big.d", buffer, [&](std::string_view readSoFar) {
    EXPECT_EQ(readSoFar, std::string_view(bytes).substr(0, readSoFar.size()));
    shown.push_back(readSoFar.size());
  });
  EXPECT_EQ(big.bytes, bytes);
  EXPECT_EQ(shown, (std::vector<std::size_t>{kReadPiece, 2 * kReadPiece, bytes.size()}));
}

// A device is no file: it is never read (a console or a pipe would make the
// read wait) and it does not count as there.
TEST_F(PlatformTest, DevicesAreNeitherReadNorThere) {
  for (const std::string& name : os::deviceNames()) {
    EXPECT_EQ(readDiskFile(name, buffer).kind, DiskFile::Kind::kNothing) << name;
    EXPECT_FALSE(isOnDisk(name)) << name;
  }
}

TEST_F(PlatformTest, FileHeldWithoutSharingIsThereButUnreadable) {
  if (os::kNoFileLocks != nullptr) GTEST_SKIP() << os::kNoFileLocks;
  put("locked.d", "import a;");
  const auto identity = fileIdentity("locked.d");
  os::withFileLocked("locked.d", [&] {
    const DiskFile locked = readDiskFile("locked.d", buffer);
    EXPECT_EQ(locked.kind, DiskFile::Kind::kUnreadable);
    EXPECT_TRUE(isOnDisk("locked.d"));
    EXPECT_EQ(locked.identity, identity);
  });
  EXPECT_EQ(readDiskFile("locked.d", buffer).bytes, "import a;");
}

TEST_F(PlatformTest, FileIdentityIgnoresSpelling) {
  put("a.d", "x");
  put("b.d", "x");
  std::filesystem::create_directory("sub");
  const auto a = fileIdentity("a.d");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(fileIdentity(".\\a.d"), a);
  EXPECT_EQ(fileIdentity("sub\\..\\a.d"), a);
  EXPECT_NE(fileIdentity("b.d"), a);
  ASSERT_TRUE(fileIdentity("b.d").has_value());

  const auto sub = fileIdentity("sub");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(fileIdentity("sub\\."), sub);
  EXPECT_NE(sub, a);

  EXPECT_EQ(fileIdentity("missing.d"), std::nullopt);
  EXPECT_EQ(fileIdentity("missing\\a.d"), std::nullopt);
}

TEST_F(PlatformTest, NoOperationLeavesAHandleOpen) {
  put("a.d", "content");
  std::filesystem::create_directory("sub");
  os::makeSparseFile("huge.bin", (std::uint64_t{1} << 32) + 1);
  const auto exercise = [this] {
    EXPECT_ANY_THROW(readWholeFile("missing.d"));
    EXPECT_ANY_THROW(readWholeFile("sub"));
    EXPECT_ANY_THROW(readWholeFile("huge.bin"));  // fails after the open
    EXPECT_ANY_THROW(writeWholeFile("sub", "x"));
    EXPECT_ANY_THROW(deleteFile("missing.d"));
    EXPECT_EQ(readWholeFile("a.d"), "content");
    writeWholeFile("b.d", "content");
    EXPECT_TRUE(fileIdentity("a.d").has_value());
    EXPECT_TRUE(fileIdentity("sub").has_value());
    EXPECT_FALSE(fileIdentity("missing.d").has_value());
    EXPECT_EQ(readDiskFile("a.d", buffer).kind, DiskFile::Kind::kFile);
    EXPECT_EQ(readDiskFile("sub", buffer).kind, DiskFile::Kind::kDirectory);
    EXPECT_EQ(readDiskFile("huge.bin", buffer).kind, DiskFile::Kind::kUnreadable);
    EXPECT_EQ(readDiskFile("missing.d", buffer).kind, DiskFile::Kind::kNothing);
    EXPECT_ANY_THROW(holdWrittenFile("sub", "x", Hold::whileWriting));
    holdWrittenFile("held.bat", "x", Hold::whileWriting);
    holdWrittenFile("held.rsp", "x", Hold::afterWriting).remove();
  };
  exercise();  // the first calls may open what the system keeps for later
  const std::size_t before = os::openHandleCount();
  for (int i = 0; i < 1000; ++i) exercise();
  EXPECT_EQ(os::openHandleCount(), before);
}

TEST_F(PlatformTest, RunCommandGivesTheInterpreterExitCode) {
  EXPECT_EQ(runCommand("exit 0"), 0);
  EXPECT_EQ(runCommand("exit 3"), 3);
  // The call waits: what the command writes is there when it returns.
  EXPECT_EQ(runCommand("echo hi>out.txt"), 0);
  EXPECT_EQ(contents("out.txt").substr(0, 2), "hi");
}

TEST_F(PlatformTest, RunCommandFindsTheDefaultInterpreterWhenComspecIsUnset) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family's interpreter is command.com";
  ScopedEnvironment comspec("COMSPEC");
  comspec.clear();
  EXPECT_EQ(runCommand("exit 5"), 5);
}

// The failure names the interpreter as it was given, or the file that was
// found for it and could not be started.
TEST_F(PlatformTest, RunCommandFailsWhenTheInterpreterCannotStart) {
  ScopedEnvironment comspec("COMSPEC");
  const std::string missing = (dir() / "no such" / "interpreter.exe").string();
  comspec.set(missing);
  expectDescribedFileFailure(missing, [] { runCommand("exit 0"); });
  comspec.set("no\\such\\interpreter.exe");
  expectDescribedFileFailure("no\\such\\interpreter.exe", [] { runCommand("exit 0"); });

  put("notes.exe", "echo this is no program\n");
  const std::string text = (dir() / "notes.exe").string();
  comspec.set(text);
  expectDescribedFileFailure(text, [] { runCommand("exit 0"); });
}

TEST_F(PlatformTest, RunCommandStartsAnInterpreterWhosePathHasABlank) {
  std::filesystem::create_directory("my dir");
  std::filesystem::copy_file(os::defaultInterpreter(),
                             std::filesystem::path("my dir") / os::kInterpreterFileName);
  ScopedEnvironment comspec("COMSPEC");
  comspec.set((dir() / "my dir" / os::kInterpreterFileName).string());
  EXPECT_EQ(runCommand("exit 4"), 4);
}

// Another writer, a second hold included, fails while the file is held,
// and readers that allow what the hold does get the bytes.
TEST_F(PlatformTest, HeldFileKeepsOtherWritersOutUntilItIsLetGo) {
  for (const Hold hold : {Hold::whileWriting, Hold::afterWriting}) {
    SCOPED_TRACE(hold == Hold::whileWriting ? "while writing" : "after writing");
    {
      HeldFile held = holdWrittenFile("build.bat", "dmd a.d", hold);
      EXPECT_TRUE(held.holds());
      EXPECT_EQ(contents("build.bat"), "dmd a.d");
      // Readers that allow reading only, as compilers read.
      if (hold == Hold::afterWriting) {
        EXPECT_EQ(readWholeFile("build.bat"), "dmd a.d");
      }
      const std::string reason =
          expectFileFailure("build.bat", [&] { holdWrittenFile("build.bat", "dmd b.d", hold); });
      EXPECT_NE(reason, "");
      if (os::kNoFileLocks == nullptr) {
        EXPECT_EQ(reason, os::lockedFileText());
        EXPECT_EQ(failureOf([] { writeWholeFile("build.bat", "x"); }), "build.bat: " + reason);
      }
      EXPECT_EQ(contents("build.bat"), "dmd a.d");
    }
    // Let go of, the file stays and can be held again.
    EXPECT_EQ(contents("build.bat"), "dmd a.d");
    HeldFile again = holdWrittenFile("build.bat", "dmd c.d", hold);
    EXPECT_EQ(contents("build.bat"), "dmd c.d");
  }
}

TEST_F(PlatformTest, HeldFileIsDeletedWhileHeldAndTheNameIsFreeAfter) {
  for (const Hold hold : {Hold::whileWriting, Hold::afterWriting}) {
    HeldFile held = holdWrittenFile("build.rsp", "a.d b.d", hold);
    held.remove();
    EXPECT_FALSE(held.holds());
    EXPECT_FALSE(exists("build.rsp"));
    held.remove();  // nothing left to do
    HeldFile next = holdWrittenFile("build.rsp", "c.d", hold);
    EXPECT_EQ(contents("build.rsp"), "c.d");
  }
}

// Something that ignores the hold (a compiler) gave the held file another
// name and made a new file under the old one. Deleting deletes the held
// file, never the name: the new file stays. Windows from Vista on deletes
// the held file under its new name; where the system cannot (POSIX, which
// deletes only names, and Wine, whose second handle is to the new file) it
// stays as it was. On 95/98/Me the hold shares no deleting, so nothing can
// rename it.
TEST_F(PlatformTest, HeldFileRemovedAfterItsNameWasGivenToAnotherFileLeavesThatFile) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family lets no one rename a held file";
  for (const Hold hold : {Hold::whileWriting, Hold::afterWriting}) {
    SCOPED_TRACE(hold == Hold::whileWriting ? "while writing" : "after writing");
    HeldFile held = holdWrittenFile("build.bat", "ours", hold);
    std::filesystem::rename("build.bat", "moved.bat");
    put("build.bat", "theirs");
    held.remove();
    EXPECT_FALSE(held.holds());
    EXPECT_EQ(contents("build.bat"), "theirs");
    if (exists("moved.bat")) {
      EXPECT_EQ(contents("moved.bat"), "ours");
    }
    std::filesystem::remove("moved.bat");
  }
}

// Moving hands the hold on: the moved-from object lets go of nothing.
TEST_F(PlatformTest, HeldFileMovesItsHold) {
  HeldFile outer;
  EXPECT_FALSE(outer.holds());
  {
    HeldFile inner = holdWrittenFile("build.bat", "one", Hold::whileWriting);
    outer = std::move(inner);
  }
  EXPECT_TRUE(outer.holds());
  EXPECT_ANY_THROW(holdWrittenFile("build.bat", "two", Hold::whileWriting));
  HeldFile other = holdWrittenFile("other.bat", "x", Hold::whileWriting);
  outer = std::move(other);  // lets go of build.bat
  HeldFile again = holdWrittenFile("build.bat", "three", Hold::whileWriting);
  EXPECT_EQ(contents("build.bat"), "three");
  EXPECT_ANY_THROW(holdWrittenFile("other.bat", "y", Hold::whileWriting));
}

TEST_F(PlatformTest, ArgumentZeroIsTheExecutablesFullPath) {
  char program[] = "typed-name";
  char first[] = "a.d";
  char second[] = "-O";
  char* argv[] = {program, first, second, nullptr};
  const StringList arguments = argumentList(3, argv);
  ASSERT_FALSE(arguments.empty());
  // The current directory is the scratch directory: only a full path
  // still names the executable from here.
  EXPECT_TRUE(fileExists(arguments[0])) << arguments[0];
  EXPECT_FALSE(directoryOf(arguments[0]).empty()) << arguments[0];
  EXPECT_TRUE(fileExists(directoryOf(arguments[0]))) << arguments[0];
  EXPECT_EQ(StringList(arguments.begin() + 1, arguments.end()), os::expectedArguments(3, argv));
}

TEST_F(PlatformTest, StandardStreamsGetTheBytesUnchanged) {
  const std::string text = "one\r\ntwo\n\xC3\xA9" + std::string(100000, 'z');
  os::withStdoutTo("out.bin", [&] { writeStdout(text); });
  EXPECT_EQ(contents("out.bin"), text);
  os::withStderrTo("err.bin", [] {
    writeStderr("Error: ");
    writeStderr("message");
  });
  EXPECT_EQ(contents("err.bin"), "Error: message");
}

TEST_F(PlatformTest, ConsoleMeansACharacterDevice) {
  bool toFile = true;
  os::withStdoutTo("out.bin", [&] { toFile = stdoutIsConsole(); });
  EXPECT_FALSE(toFile);
  bool toDevice = false;
  os::withStdoutTo(os::kNullDevice, [&] { toDevice = stdoutIsConsole(); });
  EXPECT_TRUE(toDevice);
}

TEST_F(PlatformTest, WritingToAClosedStdoutIsSurvived) {
  os::withStdoutToClosedPipe([] {
    writeStdout("lost");
    writeStdout(std::string(200000, 'x'));
  });
  // Still running, and the stream works again once it leads somewhere.
  os::withStdoutTo("out.bin", [] { writeStdout("after"); });
  EXPECT_EQ(contents("out.bin"), "after");
}

#ifdef _WIN32
// The 95/98/Me family gives its command line and program path in the ANSI
// code page (1252 under Wine). As UTF-8 they must come back byte for byte
// through the conversion that its file calls use.
TEST(AnsiCodePage, BytesBecomeUtf8AndComeBackUnchanged) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  EXPECT_EQ(ansi::toUtf8(""), "");
  EXPECT_EQ(ansi::toUtf8("a.d \"my dir\\b.d\" -O"), "a.d \"my dir\\b.d\" -O");
  EXPECT_EQ(ansi::toUtf8("C:\\Users\\Jos\xE9\\caf\xE9.d"), "C:\\Users\\Jos\xC3\xA9\\caf\xC3\xA9.d");
  EXPECT_EQ(ansi::toUtf8("\x80\xFC\xFF"), "\xE2\x82\xAC\xC3\xBC\xC3\xBF");
  for (int byte = 1; byte < 256; ++byte) {
    const std::string text = "x" + std::string(1, static_cast<char>(byte)) + ".d";
    const std::string utf8 = ansi::toUtf8(text);
    EXPECT_NO_THROW(checkUtf8(utf8)) << byte;
    EXPECT_EQ(ansi::fromUtf8(utf8), text) << byte;
  }
}

// A letter that a code page lacks has no form in it: the system's
// look-alike (L for Ł, µ for Greek μ, e for an e with a separate accent) or
// its "?" would name another file.
TEST(AnsiCodePage, LettersItLacksHaveNoFormInIt) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  for (const char* text : {"\xC5\x81\xC3\xB3\x64\xC5\xBA.d", "\xCE\xBC.d", "e\xCC\x81.d",
                           "\xE6\x97\xA5.d", "\xF0\xA0\x80\x80.d"}) {
    EXPECT_EQ(ansi::fromUtf8(text), std::nullopt) << text;
  }
  EXPECT_THROW(ansi::fromUtf8("\xC5"), Failure);
}

// The interpreter reads the batch file in the OEM code page without a
// console (437 under Wine): its letters come in that code page, and a
// letter it lacks never as a look-alike.
TEST(InterpreterText, ExactInTheConsoleCodePageOrNotAtAll) {
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  if (codePage != 437) GTEST_SKIP() << "console code page " << codePage;
  EXPECT_EQ(interpreterText("dmd a.d -I%OS%"), "dmd a.d -I%OS%");
  EXPECT_EQ(interpreterText("-I\xC3\xA9\xC3\xBC\xCE\xA3"), "-I\x82\x81\xE4");
  for (const char* text :
       {"\xC5\x81ukasz", "\xCE\xBC", "e\xCC\x81", "\xE2\x82\xAC", "\xE6\x97\xA5"}) {
    EXPECT_EQ(interpreterText(text), std::nullopt) << text;
  }
  EXPECT_THROW(interpreterText("\xC5"), Failure);
}
// A search path directory that has no UTF-8 form (an unpaired surrogate)
// is passed over, not the end of the search.
TEST_F(PlatformTest, RunCommandSearchesPastADirectoryWithoutAUtf8Name) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family's interpreter is command.com";
  ScopedEnvironment comspec("COMSPEC");
  ScopedEnvironment path("PATH");
  comspec.clear();
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring search = L"C:\\x\xD800y;" + std::wstring(system, length);
  SetEnvironmentVariableW(L"PATH", search.c_str());
  EXPECT_EQ(runCommand("exit 5"), 5);
}

// An interpreter path with a letter of the ANSI code page, set as the ANSI
// bytes a 95/98/Me user has: it is found and started, and a failure names
// it in UTF-8.
TEST_F(PlatformTest, RunCommandTakesAnInterpreterPathInTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  std::filesystem::create_directory(std::filesystem::path(u8"Jos\u00e9"));
  std::filesystem::copy_file(os::defaultInterpreter(),
                             std::filesystem::path(u8"Jos\u00e9") / os::kInterpreterFileName);
  ScopedEnvironment comspec("COMSPEC");
  comspec.set(dir().string() + "\\Jos\xE9\\" + os::kInterpreterFileName);
  EXPECT_EQ(runCommand("exit 4"), 4);
  comspec.set(dir().string() + "\\Jos\xE9\\none.exe");
  expectDescribedFileFailure(dir().string() + "\\Jos\xC3\xA9\\none.exe",
                             [] { runCommand("exit 0"); });
}

#else
// As in the Windows layer, a bare interpreter name is looked for along the
// search path only, empty entries passed over: the "sh" planted in the
// current directory, which a search of the system's own would start for the
// empty entry, never runs.
TEST_F(PlatformTest, RunCommandFindsABareInterpreterAlongTheSearchPathOnly) {
  put("sh", "#!/bin/sh\necho ran > planted.txt\nexit 9\n");
  ASSERT_EQ(chmod("sh", 0755), 0);
  ScopedEnvironment comspec("COMSPEC");
  ScopedEnvironment path("PATH");
  comspec.set("sh");
  path.set(":/nonexistent:/bin");
  EXPECT_EQ(runCommand("exit 7"), 7);
  EXPECT_FALSE(exists("planted.txt"));
  path.set("");
  EXPECT_EQ(failureOf([] { runCommand("exit 0"); }), "sh: " + std::string(std::strerror(ENOENT)));
  EXPECT_FALSE(exists("planted.txt"));
}
#endif

}  // namespace
}  // namespace kestrum::platform
