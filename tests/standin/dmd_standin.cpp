// A stand-in for the D compiler, copied into a test's work directory as
// dmd.exe. It records the exact command line it was started with, so a
// test sees the bytes the real compiler would parse, and it can leave
// object files behind and choose its exit code:
//   dmd_received.txt  GetCommandLineA() and "\n" are appended on every run
//   dmd_make.txt      each line names a file to create (empty content)
//   dmd_exit.txt      a decimal exit code; 0 when the file is absent
// Plain Win32 only: the bytes must not pass through any C runtime
// conversion on their way to the file.

#include <windows.h>

namespace {

// The whole content of a file, zero-terminated; nullptr when it cannot be
// read. Freed by the process's end.
char* readFile(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD size = GetFileSize(file, nullptr);
  char* content = size == INVALID_FILE_SIZE
                      ? nullptr
                      : static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
  DWORD got = 0;
  if (content != nullptr && (!ReadFile(file, content, size, &got, nullptr) || got != size)) {
    content = nullptr;
  }
  CloseHandle(file);
  if (content != nullptr) content[size] = '\0';
  return content;
}

bool appendFile(const char* name, const char* bytes, DWORD count) {
  HANDLE file = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, count, &written, nullptr);
  CloseHandle(file);
  return ok && written == count;
}

bool createEmptyFile(const char* name) {
  HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Cuts the list into zero-terminated lines in place.
bool createListedFiles(char* list) {
  bool ok = true;
  while (*list != '\0') {
    char* end = list;
    while (*end != '\0' && !isLineEnd(*end)) ++end;
    const bool last = *end == '\0';
    *end = '\0';
    if (end != list) ok = createEmptyFile(list) && ok;
    if (last) break;
    list = end + 1;
  }
  return ok;
}

int parseExitCode(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (negative) ++text;
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

}  // namespace

int main() {
  const char* commandLine = GetCommandLineA();
  const DWORD length = static_cast<DWORD>(lstrlenA(commandLine));
  // A failure here must not look like a compiler's verdict: 99 and 98 are
  // codes no test asks for.
  if (!appendFile("dmd_received.txt", commandLine, length) ||
      !appendFile("dmd_received.txt", "\n", 1)) {
    return 99;
  }

  char* list = readFile("dmd_make.txt");
  if (list != nullptr && !createListedFiles(list)) return 98;

  const char* exitText = readFile("dmd_exit.txt");
  return exitText != nullptr ? parseExitCode(exitText) : 0;
}
