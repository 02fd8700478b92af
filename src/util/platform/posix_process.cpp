// The process for the POSIX calls: its own path and arguments, the
// environment, and the command interpreter that it starts and waits for,
// found by the Windows layer's rule.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include "util/platform/captured_readers.h"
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

// What the shell would run: a regular file that this process may execute.
bool isExecutableFile(const std::string& name) {
  struct stat status;
  const std::string path = systemName(name);
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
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

// The processors of the affinity mask (taskset, cgroups' cpusets), not
// those online: threads beyond the ones the process may run on only take
// turns with it. A mask too small for the system's processors is grown
// until the call takes it.
std::size_t processorCount() {
  for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    const bool got = ::sched_getaffinity(0, size, set) == 0;
    const int count = got ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (got) return count > 1 ? static_cast<std::size_t>(count) : 1;
    if (error != EINVAL) break;
  }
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

// The interpreter's path, found as the Windows layer finds it: no search of
// the system's own (posix_spawnp's) decides which program runs.
std::string locatedInterpreter() {
  const std::string name = interpreterName();
  const std::string located =
      locateShellProgram(name, environmentVariable("PATH"), fileExists, false);
  if (located.empty()) fileFailure(name, ENOENT);
  return systemName(located);
}

// Starts the program file with these words as its argument vector; with
// output and error descriptors, its standard output and standard error go
// there.
pid_t startProgram(const std::string& program, StringList words, int output = -1, int errors = -1) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (const int error = prepareSpawn(attributes); error != 0) fileFailure(program, error);
  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error == 0 && output >= 0) {
    error = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  }
  pid_t child = 0;
  if (error == 0) {
    error = posix_spawn(&child, program.c_str(), &actions, &attributes, arguments.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) fileFailure(program, error);
  return child;
}

// Starts "interpreter -c text".
pid_t startInterpreter(const std::string& interpreter, std::string_view commandText,
                       int output = -1, int errors = -1) {
  return startProgram(interpreter, {interpreter, "-c", std::string(commandText)}, output, errors);
}

// One of the commands run at once, and the threads that read its pipes to
// their ends.
struct CapturedChild {
  pid_t pid = 0;
  CapturedRun run;
  CapturedReaders readers;

  void join() { readers.join(run); }
};

// Reads until every process holding the write end has ended, then closes
// the read end.
void readToEnd(int pipe, std::string& bytes) {
  char piece[4096];
  for (;;) {
    const ssize_t got = ::read(pipe, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  ::close(pipe);
}

// Both ends close on exec: a child gets its copy of the write end through
// dup2 only, so no other command holds the pipe open.
void openPipe(const std::string& interpreter, int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) fileFailure(interpreter, errno);
}

}  // namespace

std::string commandProgram(std::string_view name) {
  return locateShellProgram(name, environmentVariable("PATH"), isExecutableFile, true);
}

int runCommand(std::string_view commandText) {
  const std::string interpreter = locatedInterpreter();
  return waitForExit(startInterpreter(interpreter, commandText), interpreter);
}

void runCommandsAtOnce(const StringList& commandTexts, const RunEnded& ended) {
  const std::string interpreter = locatedInterpreter();
  std::vector<CapturedChild> children(commandTexts.size());
  const auto waitForAll = [&] {
    for (CapturedChild& child : children) {
      child.join();
      if (child.pid > 0) waitForExit(child.pid, interpreter);
    }
  };
  try {
    for (std::size_t i = 0; i < commandTexts.size(); ++i) {
      CapturedChild& child = children[i];
      int output[2] = {-1, -1}, errors[2] = {-1, -1};
      try {
        openPipe(interpreter, output);
        openPipe(interpreter, errors);
        child.readers.markStart();
        child.pid = startInterpreter(interpreter, commandTexts[i], output[1], errors[1]);
      } catch (...) {
        for (const int end : {output[0], output[1], errors[0], errors[1]}) {
          if (end >= 0) ::close(end);
        }
        throw;
      }
      ::close(output[1]);
      ::close(errors[1]);
      child.readers.start(output[0], errors[0], readToEnd, child.run);
    }
  } catch (...) {
    waitForAll();
    throw;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    CapturedChild& child = children[i];
    child.join();
    child.run.status = waitForExit(child.pid, interpreter);
    child.pid = 0;
    ended(i, child.run);
  }
}

// A name without a directory is one in the current directory, as on
// Windows: posix_spawn searches nowhere.
int runProgram(std::string_view program, const StringList& arguments) {
  const std::string file = systemName(program);
  StringList words{file};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return waitForExit(startProgram(file, std::move(words)), file);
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
