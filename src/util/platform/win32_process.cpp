// The process for the Windows calls: its own path and command line, and the
// command interpreter that it starts and waits for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/command_line.h"
#include "util/interpreter.h"
#include "util/platform/ansi.h"
#include "util/platform/captured_readers.h"
#include "util/platform/platform.h"
#include "util/platform/win32.h"
#include "util/text.h"

namespace kestrum::platform {
namespace {

using namespace win32;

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

// Starts a command line of UTF-8 text, which the call may write to. With
// an application named, that file is started, found by the system in no
// place but where the name says. With output and error handles
// (inheritable), the process writes its standard output and standard error
// there and reads this process's standard input.
bool startProcess(const std::string& application, const std::string& commandLine,
                  PROCESS_INFORMATION& process, HANDLE output = nullptr, HANDLE errors = nullptr) {
  const auto giveStreams = [output, errors](auto& startup) {
    if (output == nullptr) return;
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = errors;
  };
  if (wideCalls()) {
    std::wstring line = utf16Of(commandLine);
    const std::wstring file = utf16Of(application);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    giveStreams(startup);
    return CreateProcessW(application.empty() ? nullptr : file.c_str(), line.data(), nullptr,
                          nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != FALSE;
  }
  // The interpreter's path came from the ANSI code page, so it has its
  // exact form there; the command text is the batch file's ASCII name.
  std::optional<std::string> line = ansi::fromUtf8(commandLine);
  std::optional<std::string> file = ansi::fromUtf8(application);
  if (!line || !file) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  giveStreams(startup);
  return CreateProcessA(application.empty() ? nullptr : file->c_str(), line->data(), nullptr,
                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != FALSE;
}

// The job calls: 95/98/Me has no job objects.
struct JobCalls {
  using Create = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES*, const wchar_t*);
  using SetLimits = BOOL(WINAPI*)(HANDLE, JOBOBJECTINFOCLASS, void*, DWORD);
  using Assign = BOOL(WINAPI*)(HANDLE, HANDLE);
  Create create = optionalCall<Create>(L"kernel32.dll", "CreateJobObjectW");
  SetLimits setLimits = optionalCall<SetLimits>(L"kernel32.dll", "SetInformationJobObject");
  Assign assign = optionalCall<Assign>(L"kernel32.dll", "AssignProcessToJobObject");
};

const JobCalls& jobCalls() {
  static const JobCalls calls;
  return calls;
}

// Puts this process, once, into a job whose processes the system ends when
// its last handle closes. Every process started from here on is born into
// the job, so nothing the interpreter starts is ever outside it. The one
// handle is this process's (it is not inherited) and stays open until the
// process ends: however it ends, killed included, the system closes the
// handle then and ends the interpreter and all it started. Where the
// system has no job objects (95/98/Me), or this process runs in a job
// that it cannot leave for a second one (a build service's, before
// Windows 8), it stays as it is and the build runs as without a job.
void joinJobThatEndsWithThisProcess() {
  static const bool joined = [] {
    const JobCalls& calls = jobCalls();
    if (calls.create == nullptr || calls.setLimits == nullptr || calls.assign == nullptr) {
      return false;
    }
    ScopedHandle job(calls.create(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.isValid() ||
        !calls.setLimits(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !calls.assign(job.get(), GetCurrentProcess())) {
      return false;
    }
    job.release();
    return true;
  }();
  static_cast<void>(joined);
}

// How often a start that failed with an internal error is tried.
constexpr int kStartAttempts = 5;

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

// The located interpreter, never the bare name: left to itself, the system
// would look in the current directory first.
std::string locatedInterpreter() {
  const std::string name = interpreterName();
  const std::string interpreter = locateProgram(name, searchPath(), fileExists);
  if (interpreter.empty()) fileFailure(name, ERROR_FILE_NOT_FOUND);
  return interpreter;
}

// Starts the command line inside the job; failures name the program file.
PROCESS_INFORMATION startInJob(const std::string& application, const std::string& commandLine,
                               const std::string& program, HANDLE output = nullptr,
                               HANDLE errors = nullptr) {
  joinJobThatEndsWithThisProcess();
  PROCESS_INFORMATION process{};
  // Wine, in a job, now and then refuses a start with an internal error
  // that the next attempt does not meet; no process was started then.
  for (int attempt = 1; !startProcess(application, commandLine, process, output, errors);
       ++attempt) {
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      fileFailure(program, error);
    }
    Sleep(10);
  }
  return process;
}

// Waits for the process; its exit code, or the error code of the call that
// failed.
DWORD waitForExit(HANDLE process, DWORD& exitCode) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return GetLastError();
  if (!GetExitCodeProcess(process, &exitCode)) return GetLastError();
  return ERROR_SUCCESS;
}

// Waits for the started process and gives its exit code; failures name
// the program file.
int exitCodeOf(const PROCESS_INFORMATION& process, const std::string& program) {
  const ScopedHandle processHandle(process.hProcess);
  const ScopedHandle threadHandle(process.hThread);
  DWORD exitCode = 0;
  if (const DWORD error = waitForExit(processHandle.get(), exitCode); error != ERROR_SUCCESS) {
    fileFailure(program, error);
  }
  return static_cast<int>(exitCode);
}

// One of the commands run at once: its process, the read ends of its
// pipes, and the threads that read each pipe to its end.
struct CapturedChild {
  ScopedHandle process{nullptr};
  ScopedHandle output{nullptr}, errors{nullptr};
  CapturedRun run;
  CapturedReaders readers;

  void join() { readers.join(run); }
};

// Reads until every process holding the write end has ended.
void readToEnd(HANDLE pipe, std::string& bytes) {
  char piece[4096];
  DWORD got = 0;
  while (ReadFile(pipe, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
}

// A pipe whose read end this process keeps and whose write end the next
// process started inherits.
ScopedHandle pipeFor(const std::string& interpreter, ScopedHandle& readEnd) {
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) fileFailure(interpreter, GetLastError());
  readEnd = ScopedHandle(read);
  ScopedHandle writeEnd(write);
  if (!SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    fileFailure(interpreter, GetLastError());
  }
  return writeEnd;
}

}  // namespace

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

std::string commandProgram(std::string_view name) {
  return locateCommand(name, environmentVariable("PATH"), environmentVariable("PATHEXT"),
                       [](const std::string& candidate) {
                         const std::optional<FileStamp> stamp = fileStamp(candidate);
                         return stamp && !stamp->directory;
                       });
}

int runCommand(std::string_view commandText) {
  const std::string interpreter = locatedInterpreter();
  return exitCodeOf(startInJob({}, interpreterCommandLine(interpreter, commandText), interpreter),
                    interpreter);
}

bool processRunning(std::uint64_t id) {
  // 95/98/Me has no such right to ask for; it is asked for the same.
  const ScopedHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(id)));
  if (!process.isValid()) return GetLastError() != ERROR_INVALID_PARAMETER;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

int runProgram(std::string_view program, const StringList& arguments) {
  const std::string file(program);
  return exitCodeOf(startInJob(file, programCommandLine(program, arguments), file), file);
}

void runCommandsAtOnce(const StringList& commandTexts, const RunEnded& ended) {
  const std::string interpreter = locatedInterpreter();
  std::vector<CapturedChild> children(commandTexts.size());
  // Whatever ends the starts, the commands already running are waited for.
  const auto waitForAll = [&children] {
    for (CapturedChild& child : children) {
      child.join();
      if (child.process.isValid()) WaitForSingleObject(child.process.get(), INFINITE);
    }
  };
  try {
    for (std::size_t i = 0; i < commandTexts.size(); ++i) {
      CapturedChild& child = children[i];
      // Only this command's write ends are inheritable, and only while it
      // starts: a pipe that another command's processes held open would
      // not end with its own command.
      ScopedHandle output = pipeFor(interpreter, child.output);
      ScopedHandle errors = pipeFor(interpreter, child.errors);
      child.readers.markStart();
      const PROCESS_INFORMATION process =
          startInJob({}, interpreterCommandLine(interpreter, commandTexts[i]), interpreter,
                     output.get(), errors.get());
      CloseHandle(process.hThread);
      child.process = ScopedHandle(process.hProcess);
      output.close();
      errors.close();
      child.readers.start(child.output.get(), child.errors.get(), readToEnd, child.run);
    }
  } catch (...) {
    waitForAll();
    throw;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    CapturedChild& child = children[i];
    child.join();
    DWORD exitCode = 0;
    if (const DWORD error = waitForExit(child.process.get(), exitCode); error != ERROR_SUCCESS) {
      waitForAll();
      fileFailure(interpreter, error);
    }
    child.run.status = static_cast<int>(exitCode);
    ended(i, child.run);
  }
}

// A value whose UTF-16 holds an unpaired surrogate has no UTF-8 form and
// reads as unset.
std::string environmentVariable(std::string_view name) {
  if (!wideCalls()) {
    const std::optional<std::string> ansiName = ansi::fromUtf8(name);
    if (!ansiName) return {};
    return ansi::toUtf8(environmentValueBy(GetEnvironmentVariableA, ansiName->c_str()));
  }
  const std::wstring value = environmentValueBy(GetEnvironmentVariableW, utf16Of(name).c_str());
  return wellFormed(value) ? utf8FromWide(value) : std::string();
}

OwnSystem ownSystem() { return {OperatingSystem::kWindows, false}; }

}  // namespace kestrum::platform
