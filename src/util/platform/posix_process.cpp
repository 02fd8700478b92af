// The process for the POSIX calls: its own path and arguments, the
// environment, and the command interpreter that it starts and waits for,
// found by the Windows layer's rule.

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/interpreter.h"
#include "util/platform/platform.h"
#include "util/platform/posix.h"
#include "util/text.h"

extern char** environ;

namespace kestrum::platform {
namespace {

using namespace posix;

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

// The search path in the form of the Windows layer's, ";" between the
// directories.
std::string searchPath() {
  const char* path = std::getenv("PATH");
  std::string directories = path == nullptr ? "" : path;
  std::replace(directories.begin(), directories.end(), ':', ';');
  return directories;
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

}  // namespace

void initialise() {
  // Output to a closed pipe must fail the write, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
}

std::uint64_t processId() { return static_cast<std::uint64_t>(::getpid()); }

bool processRunning(std::uint64_t id) {
  const auto pid = static_cast<pid_t>(id);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::size_t processorCount() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 1 ? static_cast<std::size_t>(online) : 1;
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

namespace {

// Starts the program file with these words as its argument vector and
// waits for it.
int spawnAndWait(const std::string& program, StringList words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (const int error = prepareSpawn(attributes); error != 0) fileFailure(program, error);
  pid_t child = 0;
  const int error =
      posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) fileFailure(program, error);
  return waitForExit(child, program);
}

}  // namespace

int runCommand(std::string_view commandText) {
  const std::string name = interpreterName();
  // As on Windows, the located path is what gets started: no search of the
  // system's own (posix_spawnp's) decides which program runs.
  const std::string located = locateProgram(name, searchPath(), fileExists, kNameAsGiven);
  if (located.empty()) fileFailure(name, ENOENT);
  const std::string interpreter = systemName(located);
  return spawnAndWait(interpreter, {interpreter, "-c", std::string(commandText)});
}

// A name without a directory is one in the current directory, as on
// Windows: posix_spawn searches nowhere.
int runProgram(std::string_view program, const StringList& arguments) {
  const std::string file = systemName(program);
  StringList words{file};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return spawnAndWait(file, std::move(words));
}

std::string environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

OwnSystem ownSystem() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  constexpr bool kBigEndian = true;
#else
  constexpr bool kBigEndian = false;
#endif
#if defined(__linux__)
  return {OperatingSystem::kLinux, kBigEndian};
#elif defined(__APPLE__)
  return {OperatingSystem::kMacOS, kBigEndian};
#elif defined(__FreeBSD__)
  return {OperatingSystem::kFreeBSD, kBigEndian};
#elif defined(__OpenBSD__)
  return {OperatingSystem::kOpenBSD, kBigEndian};
#elif defined(__NetBSD__)
  return {OperatingSystem::kNetBSD, kBigEndian};
#elif defined(__DragonFly__)
  return {OperatingSystem::kDragonFlyBSD, kBigEndian};
#elif defined(__sun)
  return {OperatingSystem::kSolaris, kBigEndian};
#else
  return {OperatingSystem::kOtherPosix, kBigEndian};
#endif
}

}  // namespace kestrum::platform
