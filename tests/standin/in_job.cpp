// Runs a program inside a job object, as a build service or a CI runner
// starts its steps, so that a test sees what kestrum does when the process
// that starts it is already in a job. Started as
//   in_job.exe PROGRAM ARGUMENTS...
// it starts the rest of its command line, as it stands, in a new job that
// allows no breakaway, waits for it and exits with its exit code; 90 when
// the job or the program could not be set up.

#include <windows.h>

namespace {

// The command line after the program name and the blanks behind it.
wchar_t* commandTail(wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return 90;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandTail(GetCommandLineW()), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) ||
      !AssignProcessToJobObject(job, process.hProcess)) {
    return 90;
  }
  ResumeThread(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 90;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
