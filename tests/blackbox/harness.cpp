#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/command_line_reference.h"
#include "support/process_environment.h"

namespace kestrum::blackbox {
namespace fs = std::filesystem;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";
// By full path: a bare "cmd" could find a cmd.exe that a test planted in
// the work directory.
constexpr const char* kCmd = "C:\\windows\\system32\\cmd.exe";
// A run that takes longer than this is stuck (cmd waiting for input, say).
constexpr auto kRunLimit = std::chrono::seconds(120);

using support::pointersTo;

std::vector<std::string> harnessEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> variables{{"WINEDEBUG", "-all"}, {"LC_ALL", "C.UTF-8"}};
  for (const auto& [name, value] : extra) variables[name] = value;
  return support::environmentWith(variables);
}

void check(int result, const char* what) {
  if (result != 0) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
  }
}

void checkErrno(int result, const char* what) {
  if (result < 0) check(errno, what);
}

class Pipe {
 public:
  Pipe() { checkErrno(pipe2(ends_, O_CLOEXEC), "pipe2"); }
  ~Pipe() {
    closeWriteEnd();
    if (ends_[0] >= 0) close(ends_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeWriteEnd() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

// Reads what is there without blocking; false at end of file.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else {
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
}

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Collects stdout and stderr until the child ends. Programs that the child
// started in the background (a wineserver spun up on the way, say) may
// hold the pipes open far longer, so the end of the child, not the end of
// the pipes, ends the collection; what it wrote is in the pipes by then.
RunResult collect(pid_t pid, int outFd, int errFd) {
  RunResult result;
  fcntl(outFd, F_SETFL, O_NONBLOCK);
  fcntl(errFd, F_SETFL, O_NONBLOCK);
  bool outOpen = true, errOpen = true;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  for (;;) {
    pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    if (outOpen) outOpen = drain(outFd, result.out);
    if (errOpen) errOpen = drain(errFd, result.err);
    int waitStatus = 0;
    const pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
    if (ended == pid) {
      if (outOpen) drain(outFd, result.out);
      if (errOpen) drain(errFd, result.err);
      result.status = statusOf(waitStatus);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      ADD_FAILURE() << "run did not end within the time limit";
      result.status = -1;
      return result;
    }
  }
}

pid_t spawn(std::vector<std::string> argv, const fs::path& currentDirectory,
            const std::map<std::string, std::string>& extraEnv, int outFd, int errFd,
            int inFd = -1) {
  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "file actions");
  // No test types at cmd: a prompt must end in end of file, not a hang.
  if (inFd < 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, currentDirectory.c_str());
  auto environment = harnessEnvironment(extraEnv);
  auto argPointers = pointersTo(argv);
  auto envPointers = pointersTo(environment);
  pid_t pid = 0;
  const int result =
      posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  check(result, "posix_spawn");
  return pid;
}

// Runs a program with its output discarded, so that a daemon it leaves
// behind holds none of the harness's pipes.
int runQuietly(const std::vector<std::string>& argv) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  checkErrno(devNull, "/dev/null");
  const pid_t pid = spawn(argv, fs::temp_directory_path(), {}, devNull, devNull);
  close(devNull);
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  return statusOf(waitStatus);
}

// One wineserver that outlives each run by 20 s: without it every Wine
// start pays for a server start, and a server started by a run would hold
// that run's pipes.
class WineServer : public ::testing::Environment {
 public:
  void SetUp() override {
    // 0: started; 2: one is already running. Anything else means there is
    // no prefix yet: the first Wine start creates ~/.wine (several seconds).
    const int status = runQuietly({kWineServer, "-p20"});
    if (status == 0 || status == 2) return;
    runQuietly({kWine, kCmd, "/c", "exit"});
    // The server this first start left behind quits a few seconds later;
    // wait for it, or the lingering one could not start.
    runQuietly({kWineServer, "-w"});
    runQuietly({kWineServer, "-p20"});
  }
};

[[maybe_unused]] ::testing::Environment* const wineServer =
    ::testing::AddGlobalTestEnvironment(new WineServer);

}  // namespace

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string commandTail(std::string_view line) {
  return std::string(line.substr(reference::programNameEnd(line)));
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  return reference::commandLineWords(line);
}

RunResult runUnderWine(const std::vector<std::string>& argv, const fs::path& currentDirectory,
                       const std::map<std::string, std::string>& extraEnv, bool stdinOpenPipe) {
  Pipe out, err;
  std::optional<Pipe> in;
  if (stdinOpenPipe) in.emplace();
  const pid_t pid = spawn(argv, currentDirectory, extraEnv, out.writeEnd(), err.writeEnd(),
                          in ? in->readEnd() : -1);
  out.closeWriteEnd();
  err.closeWriteEnd();
  // The write end stays open until the run has ended: a read of standard
  // input waits instead of meeting end of file.
  return collect(pid, out.readEnd(), err.readEnd());
}

std::string windowsPath(const fs::path& unixPath) {
  std::string text = "Z:" + unixPath.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

HeldFile::HeldFile(const fs::path& file, const fs::path& signal) : signal_(signal) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  checkErrno(devNull, "/dev/null");
  pid_ = spawn({kWine, HOLD_OPEN_EXE, windowsPath(file), windowsPath(signal)},
               fs::temp_directory_path(), {}, devNull, devNull);
  close(devNull);
  const fs::path held = signal.string() + ".held";
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (!fs::exists(held)) {
    int waitStatus = 0;
    if (waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("hold_open could not open " + file.string());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("hold_open did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

HeldFile::~HeldFile() {
  if (pid_ < 0) return;
  writeBytes(signal_.string() + ".release", "");
  int waitStatus = 0;
  while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
  }
}

void KestrumRun::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "kestrum_bb.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  root_ = pattern;
  prog_ = root_ / "prog";
  work_ = root_ / "work";
  exe_ = prog_ / "kestrum.exe";
  fs::create_directories(prog_);
  fs::create_directories(work_);
  fs::copy_file(KESTRUM_EXE, exe_);
}

void KestrumRun::TearDown() {
  // A failed test leaves its directory for a look, when asked to.
  if (HasFailure() && std::getenv("KESTRUM_KEEP_FAILED") != nullptr) {
    std::cerr << "kept " << root_ << "\n";
    return;
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

RunResult KestrumRun::run(const std::vector<std::string>& args, const RunOptions& options) {
  if (!options.atPrompt && options.cmdSetup.empty() && options.program.empty() &&
      options.cmdAfter.empty()) {
    std::vector<std::string> argv = {kWine, exe_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // kestrum started this way always prints: cmd's echo of the line, its
    // own " No files " or an "Error: " line. A failing status with nothing
    // printed at all is Wine not having started it, which happens now and
    // then with many Wine processes starting at once; it is run again.
    RunResult result;
    for (int attempt = 0; attempt < 3; ++attempt) {
      result = runUnderWine(argv, work_, options.environment, options.stdinOpenPipe);
      if (result.status == 0 || !result.out.empty() || !result.err.empty()) break;
    }
    return result;
  }
  std::string script = "@echo off\r\n";
  for (const auto& command : options.cmdSetup) script += command + "\r\n";
  script += options.program.empty() ? windowsPath(exe_) : options.program;
  for (const auto& arg : args) script += " " + arg;
  script += "\r\n";
  for (const auto& command : options.cmdAfter) script += command + "\r\n";
  // Outside the work directory, so that it is no file the run left behind.
  writeBytes(root_ / "start.bat", script);
  return runUnderWine({kWine, kCmd, "/c", windowsPath(root_ / "start.bat")}, work_,
                      options.environment, options.stdinOpenPipe);
}

namespace {

// The text of what Wine's console wrote to the terminal: its control
// sequences (ESC [ ... final byte, ESC ] ... BEL or ESC \\) removed, except
// that a move to the right, which it writes in place of blanks, gives
// those blanks.
std::string withoutControlSequences(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == '[') {
      std::size_t count = 0;
      bool counted = false;
      while (i + 1 < text.size() && !(text[i + 1] >= 0x40 && text[i + 1] <= 0x7E)) {
        const char c = text[++i];
        if (c >= '0' && c <= '9') {
          count = count * 10 + static_cast<std::size_t>(c - '0');
          counted = true;
        }
      }
      if (++i < text.size() && text[i] == 'C') plain.append(counted ? count : 1, ' ');
    } else if (kind == ']') {
      while (i + 1 < text.size() && text[i + 1] != '\a' && text[i + 1] != '\x1b') ++i;
      ++i;
      if (i < text.size() && text[i] == '\x1b') ++i;
    }
  }
  return plain;
}

}  // namespace

RunResult KestrumRun::runOnConsole(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kWine, exe_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto environment = harnessEnvironment({});
  auto argPointers = pointersTo(argv);
  auto envPointers = pointersTo(environment);

  // No output translation: the bytes are the ones Wine wrote.
  termios modes{};
  cfmakeraw(&modes);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, &modes, &size);
  checkErrno(pid, "forkpty");
  if (pid == 0) {
    if (chdir(work_.c_str()) == 0) execve(argv[0].c_str(), argPointers.data(), envPointers.data());
    _exit(127);
  }
  // The terminal ends (EIO) when the last process holding it has gone;
  // a helper that Wine left behind may hold it a while after the run.
  constexpr auto kDrainAfterEnd = std::chrono::seconds(2);
  RunResult result;
  std::string raw;
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool ended = false;
  for (;;) {
    pollfd fds[1] = {{terminal, POLLIN, 0}};
    poll(fds, 1, 20);
    const bool open = drain(terminal, raw);
    int waitStatus = 0;
    if (!ended && waitpid(pid, &waitStatus, WNOHANG) == pid) {
      ended = true;
      result.status = statusOf(waitStatus);
      deadline = std::chrono::steady_clock::now() + kDrainAfterEnd;
    }
    if (ended && !open) break;
    if (std::chrono::steady_clock::now() > deadline) {
      if (ended) break;
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      ADD_FAILURE() << "console run did not end within the time limit";
      break;
    }
  }
  close(terminal);
  result.out = withoutControlSequences(raw);
  return result;
}

RunResult KestrumRun::runInJob(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kWine, IN_JOB_EXE, windowsPath(exe_)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runUnderWine(argv, work_);
}

RunResult KestrumRun::runKilledOnce(const fs::path& relative,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kWine, exe_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Pipe out, err;
  const pid_t pid = spawn(argv, work_, {}, out.writeEnd(), err.writeEnd());
  out.closeWriteEnd();
  err.closeWriteEnd();
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (!exists(relative)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << relative << " never appeared";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  return collect(pid, out.readEnd(), err.readEnd());
}

std::pair<RunResult, RunResult> KestrumRun::runTogether(const std::vector<std::string>& first,
                                                        const std::vector<std::string>& second) {
  const auto argvOf = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kWine, exe_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  RunResult other;
  std::thread secondRun([&] { other = runUnderWine(argvOf(second), work_); });
  RunResult one = runUnderWine(argvOf(first), work_);
  secondRun.join();
  return {one, other};
}

std::vector<RunResult> KestrumRun::runStaggered(const std::vector<fs::path>& directories,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds apart) {
  std::vector<std::string> argv = {kWine, exe_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<RunResult> results(directories.size());
  std::vector<std::thread> runs;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < directories.size(); ++i) {
    runs.emplace_back([&, i] {
      std::this_thread::sleep_until(start + apart * static_cast<int>(i));
      results[i] = runUnderWine(argv, directories[i]);
    });
  }
  for (std::thread& run : runs) run.join();
  return results;
}

void KestrumRun::writeFile(const fs::path& relative, std::string_view bytes) {
  writeBytes(work_ / relative, bytes);
}

std::string KestrumRun::readFile(const fs::path& relative) const {
  return readBytes(work_ / relative);
}

bool KestrumRun::exists(const fs::path& relative) const {
  return fs::exists(fs::symlink_status(work_ / relative));
}

void KestrumRun::makeDirectory(const fs::path& relative) {
  fs::create_directories(work_ / relative);
}

std::vector<std::string> KestrumRun::listFiles(const fs::path& dir) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_directory()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<HeldFile> KestrumRun::holdOpen(const fs::path& relative) {
  return std::make_unique<HeldFile>(work_ / relative, root_ / "hold");
}

void KestrumRun::setReadOnly(const fs::path& relative) {
  std::string name = relative.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  const RunResult result = runUnderWine({kWine, kCmd, "/c", "attrib", "+r", name}, work_);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
}

RunResult KestrumRun::runCmd(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {kWine, kCmd, "/c"};
  argv.insert(argv.end(), words.begin(), words.end());
  return runUnderWine(argv, work_);
}

RunResult KestrumRun::runWithVariables(
    const std::vector<std::pair<std::string, std::string>>& variables,
    const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const auto& [name, value] : variables) {
    words.push_back("set");
    std::istringstream parts(name + "=" + value + "&&");
    for (std::string part; std::getline(parts, part, ' ');) words.push_back(part);
  }
  words.push_back(windowsPath(exe_));
  words.insert(words.end(), args.begin(), args.end());
  return runCmd(words);
}

void KestrumRun::installCompiler() { copyStandInTo(work_ / "dmd.exe"); }

void KestrumRun::copyStandInTo(const fs::path& absolute) {
  fs::create_directories(absolute.parent_path());
  fs::copy_file(DMD_STANDIN_EXE, absolute);
}

void KestrumRun::compilerMakes(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) list += name + "\n";
  writeFile("dmd_make.txt", list);
}

void KestrumRun::compilerRenames(const std::string& from, const std::string& to) {
  writeFile("dmd_move.txt", from + "\n" + to + "\n");
}

void KestrumRun::compilerExitsWith(int code) { writeFile("dmd_exit.txt", std::to_string(code)); }

void KestrumRun::compilerTakes(int milliseconds) {
  writeFile("dmd_sleep.txt", std::to_string(milliseconds));
}

std::vector<std::string> KestrumRun::compilerCalls() const {
  std::vector<std::string> calls;
  if (!exists("dmd_received.txt")) return calls;
  std::istringstream lines(readFile("dmd_received.txt"));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

std::string KestrumRun::compilerResponseFiles() const {
  return exists("dmd_response.txt") ? readFile("dmd_response.txt") : std::string();
}

void KestrumRun::writeSettings(std::string_view text) {
  writeSettingsHere(text);
  writeProgramSettings(text);
}

void KestrumRun::writeSettingsHere(std::string_view text) {
  writeBytes(work_ / "kestrum.ini", text);
}

void KestrumRun::writeProgramSettings(std::string_view text) {
  writeBytes(prog_ / "kestrum.ini", text);
}

void KestrumRun::expectEndedBeforeTheBuild(const RunResult& result,
                                           std::string_view message) const {
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, errorOutput(message));
  EXPECT_FALSE(exists(kBatchFile));
  EXPECT_EQ(compilerCalls(), std::vector<std::string>{});
}

std::string KestrumRun::cmdEcho(std::string_view line) const {
  return "\r\n" + windowsPath(work_) + ">" + std::string(line) + " \r\n";
}

}  // namespace kestrum::blackbox
