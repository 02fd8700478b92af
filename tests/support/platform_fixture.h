#pragma once

// What the tests of the platform layer share: the system calls that set up
// situations and count resources beyond the layer under test (once per
// platform), the check of a file failure, and the fixture.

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
#include "util/platform/platform.h"
#include "util/text.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace kestrum::platform {

// What the tests need from the system beyond the layer under test: setting
// up situations and counting resources, once per platform.
namespace os {

#ifdef _WIN32

// Counted from the system's list of every open handle: Wine answers
// GetProcessHandleCount with 0 whatever is open.
inline std::size_t openHandleCount() {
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

inline std::optional<std::string> environmentValue(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  value.resize(GetEnvironmentVariableA(name, value.data(), size));
  return value;
}

inline void setEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

// The 95/98/Me family gives the ANSI file calls, which cannot take every
// name, and "command.com" as the interpreter.
inline bool ntFamily() { return GetVersion() < 0x80000000u; }

inline std::string defaultInterpreter() {
  char directory[MAX_PATH];
  const UINT length = GetSystemDirectoryA(directory, MAX_PATH);
  return std::string(directory, length) + "\\cmd.exe";
}
inline constexpr const char* kInterpreterFileName = "cmd.exe";

inline void makeSparseFile(const std::string& name, std::uint64_t size) {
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
inline void withStreamRedirected(DWORD stream, const char* target,
                                 const std::function<void()>& body) {
  const HANDLE file = CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE previous = GetStdHandle(stream);
  SetStdHandle(stream, file);
  body();
  SetStdHandle(stream, previous);
  CloseHandle(file);
}
inline void withStdoutTo(const char* target, const std::function<void()>& body) {
  withStreamRedirected(STD_OUTPUT_HANDLE, target, body);
}
inline void withStderrTo(const char* target, const std::function<void()>& body) {
  withStreamRedirected(STD_ERROR_HANDLE, target, body);
}
inline constexpr const char* kNullDevice = "NUL";

inline void withStdoutToClosedPipe(const std::function<void()>& body) {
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
inline constexpr const char* kNoFileLocks = nullptr;
inline void withFileLocked(const std::string& name, const std::function<void()>& body) {
  const HANDLE file =
      CreateFileW(std::filesystem::path(name).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  body();
  CloseHandle(file);
}

// The system's own text for the code of a locked file, without its line end.
inline std::string lockedFileText() {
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
inline StringList deviceNames() {
  return {"con.d", "CON.D", "aux.d", "nul.d", "Nul.txt", "com1.d", "lpt1.d", "prn.d"};
}

// The C runtime's own split of the command line, which the layer's split
// must agree with for plain arguments.
inline StringList expectedArguments(int, char**) {
  StringList arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

#else

inline std::size_t openHandleCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

inline std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

inline void setEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

inline bool ntFamily() { return true; }

inline std::string defaultInterpreter() { return "/bin/sh"; }
inline constexpr const char* kInterpreterFileName = "sh";

inline void makeSparseFile(const std::string& name, std::uint64_t size) {
  const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(file, 0);
  EXPECT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
  close(file);
}

inline void withDescriptorRedirected(int stream, const char* target,
                                     const std::function<void()>& body) {
  const int file = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(file, 0);
  const int previous = dup(stream);
  dup2(file, stream);
  close(file);
  body();
  dup2(previous, stream);
  close(previous);
}
inline void withStdoutTo(const char* target, const std::function<void()>& body) {
  withDescriptorRedirected(STDOUT_FILENO, target, body);
}
inline void withStderrTo(const char* target, const std::function<void()>& body) {
  withDescriptorRedirected(STDERR_FILENO, target, body);
}
inline constexpr const char* kNullDevice = "/dev/null";

inline void withStdoutToClosedPipe(const std::function<void()>& body) {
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
inline constexpr const char* kNoFileLocks = "POSIX has no mandatory file locks";
inline void withFileLocked(const std::string&, const std::function<void()>&) {
  GTEST_FAIL() << kNoFileLocks;
}
inline std::string lockedFileText() { return {}; }

// A device and a FIFO that no one writes: opening it for reading the usual
// way would wait for a writer.
inline StringList deviceNames() {
  EXPECT_EQ(mkfifo("fifo.d", 0666), 0);
  return {"/dev/null", "fifo.d"};
}

inline StringList expectedArguments(int argc, char** argv) {
  return StringList(argv + 1, argv + argc);
}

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

inline const auto failureOf = support::failureMessage;

// A file failure: the name exactly as passed, ": ", and a system text that
// is well-formed UTF-8 and has lost the line end that system texts carry.
// Gives that text, which is empty for codes the system has no text for.
inline std::string expectFileFailure(const std::string& name,
                                     const std::function<void()>& operation) {
  const std::string message = failureOf(operation);
  const std::string prefix = name + ": ";
  EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
  if (message.size() < prefix.size()) return {};
  const std::string text = message.substr(prefix.size());
  EXPECT_FALSE(text.ends_with('\n') || text.ends_with('\r')) << message;
  EXPECT_NO_THROW(checkUtf8(text)) << message;
  return text;
}

inline void expectDescribedFileFailure(const std::string& name,
                                       const std::function<void()>& operation) {
  EXPECT_NE(expectFileFailure(name, operation), "") << name;
}

inline std::filesystem::path pathOf(const std::string& utf8Name) {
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

}  // namespace kestrum::platform
