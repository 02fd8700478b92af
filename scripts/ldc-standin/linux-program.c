/* Stands in, under Wine, for the program NAME.exe that the ldc stand-in
 * builds: the program itself is a Linux one, NAME beside this file, which
 * Wine starts but cannot wait for. This starts it through /bin/sh with the
 * arguments it was given, unchanged, waits for the status that the shell
 * writes to NAME.status when it ends, and exits with it. The standard
 * streams and the current directory are shared. Built by install.sh with
 * mingw-w64; the project's drive is Wine's Z:, the Unix root. */
#include <windows.h>

static const wchar_t *tail_of(const wchar_t *line) {
  int quoted = 0;
  for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
    if (*line == L'"') quoted = !quoted;
  }
  return line;
}

int main(void) {
  static wchar_t self[32768], program[32768], status[32768], line[65536];
  DWORD length = GetModuleFileNameW(NULL, self, 32768);
  if (length < 7 || lstrcmpiW(self + length - 4, L".exe") != 0) return 1;
  self[length - 4] = 0;
  lstrcpyW(status, self);
  lstrcatW(status, L".status");
  DeleteFileW(status);
  /* Z:\dir\main -> /dir/main */
  lstrcpyW(program, self + 2);
  for (wchar_t *c = program; *c; ++c) {
    if (*c == L'\\') *c = L'/';
  }
  lstrcpyW(line,
           L"Z:\\bin\\sh -c \"\\\"$0\\\" \\\"$@\\\"; echo $? >\\\"$0.status.tmp\\\"; "
           L"mv \\\"$0.status.tmp\\\" \\\"$0.status\\\"\" \"");
  lstrcatW(line, program);
  lstrcatW(line, L"\"");
  lstrcatW(line, tail_of(GetCommandLineW()));
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process;
  if (!CreateProcessW(L"Z:\\bin\\sh", line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    return 1;
  }
  while (GetFileAttributesW(status) == INVALID_FILE_ATTRIBUTES) Sleep(5);
  HANDLE file = CreateFileW(status, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  char text[16] = {0};
  DWORD got = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ReadFile(file, text, sizeof text - 1, &got, NULL);
    CloseHandle(file);
  }
  DeleteFileW(status);
  int code = 0;
  for (DWORD i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
    code = code * 10 + text[i] - '0';
  return code;
}
