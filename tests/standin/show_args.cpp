// A stand-in for the program a build makes, copied into a test's work
// directory as the output that "-run" starts. It shows what it received
// and where it ran, and can choose its exit code:
//   standard output   one line per argument as CommandLineToArgvW splits
//                     the command line (the C runtime's rules), in UTF-8
//                     between "<" and ">"
//   program_ran.txt   created at the start, holding the current directory
//   program_exit.txt  a decimal exit code; 0 when the file is absent
//   program_sleep.txt milliseconds to wait before exiting; program_woke.txt
//                     is created after the wait, so that a test sees
//                     whether it lived to its end
// Plain Win32 only, as the compiler stand-in.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace {

void write(HANDLE out, const char* bytes, DWORD count) {
  DWORD written = 0;
  WriteFile(out, bytes, count, &written, nullptr);
}

// A small decimal number from the file; the fallback when it is absent.
DWORD numberIn(const char* name, DWORD fallback) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fallback;
  char text[32] = {};
  DWORD got = 0;
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  DWORD value = 0;
  for (DWORD i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<DWORD>(text[i] - '0');
  }
  return value;
}

void createFile(const char* name, const char* bytes, DWORD count) {
  HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  write(file, bytes, count);
  CloseHandle(file);
}

}  // namespace

int main() {
  char directory[MAX_PATH * 4] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  createFile("program_ran.txt", directory, length);

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    static char utf8[65536];
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, utf8, sizeof utf8, nullptr, nullptr);
    write(out, "<", 1);
    if (size > 1) write(out, utf8, static_cast<DWORD>(size - 1));
    write(out, ">\r\n", 3);
  }

  const DWORD sleep = numberIn("program_sleep.txt", 0);
  if (sleep > 0) {
    Sleep(sleep);
    createFile("program_woke.txt", "", 0);
  }
  return static_cast<int>(numberIn("program_exit.txt", 0));
}
