// A stand-in for the D compiler, copied into a test's work directory as
// dmd.exe. It records the exact command line it was started with, so a
// test sees the letters the real compiler would parse, and it can leave
// object files behind and choose its exit code:
//   dmd_received.txt  GetCommandLineW() in UTF-8 and "\n" are appended on
//                     every run (the compilers read the wide form)
//   dmd_response.txt  the bytes of each response file named by an "@"
//                     argument are appended, as the file held them
//   dmd_move.txt      two lines, two ASCII names: the file of the first is
//                     renamed to the second before anything is created
//   dmd_make.txt      each line names a file to create (empty content), in
//                     UTF-8
//   dmd_exit.txt      a decimal exit code; 0 when the file is absent
//   dmd_sleep.txt     milliseconds to wait before exiting, so that a run
//                     stays in the compiler while another one starts;
//                     dmd_woke.txt is created after the wait, so that a
//                     test sees whether it lived to its end
// Plain Win32 only: the bytes must not pass through any C runtime
// conversion on their way to the file.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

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

// The name is UTF-8, as the real compiler takes its names.
bool createEmptyFile(const char* name) {
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) == 0) {
    return false;
  }
  HANDLE file =
      CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// The UTF-8 form of a zero-terminated wide text, zero-terminated; nullptr
// when it cannot be converted.
char* utf8Of(const wchar_t* text, int* length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* converted = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
  if (converted == nullptr ||
      WideCharToMultiByte(CP_UTF8, 0, text, -1, converted, size, nullptr, nullptr) != size) {
    return nullptr;
  }
  *length = size - 1;
  return converted;
}

bool recordResponseFiles(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
  if (arguments == nullptr) return false;
  bool ok = true;
  for (int i = 1; i < count; ++i) {
    if (arguments[i][0] != L'@') continue;
    HANDLE file = CreateFileW(arguments[i] + 1, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ok = false;
      continue;
    }
    const DWORD size = GetFileSize(file, nullptr);
    char* content = size == INVALID_FILE_SIZE
                        ? nullptr
                        : static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
    DWORD got = 0;
    ok = content != nullptr && ReadFile(file, content, size, &got, nullptr) && got == size &&
         appendFile("dmd_response.txt", content, size) && ok;
    CloseHandle(file);
  }
  LocalFree(arguments);
  return ok;
}

// Cuts the text into two zero-terminated lines in place and renames the
// file of the first to the second.
bool moveListedFile(char* names) {
  char* end = names;
  while (*end != '\0' && !isLineEnd(*end)) ++end;
  if (*end == '\0') return false;
  *end = '\0';
  char* to = end + 1;
  while (isLineEnd(*to)) ++to;
  for (end = to; *end != '\0' && !isLineEnd(*end); ++end) {
  }
  *end = '\0';
  return MoveFileA(names, to) != FALSE;
}

int parseNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (negative) ++text;
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

}  // namespace

int main() {
  const wchar_t* wideLine = GetCommandLineW();
  int length = 0;
  const char* commandLine = utf8Of(wideLine, &length);
  // A failure here must not look like a compiler's verdict: 99 to 95 are
  // codes no test asks for.
  if (commandLine == nullptr ||
      !appendFile("dmd_received.txt", commandLine, static_cast<DWORD>(length)) ||
      !appendFile("dmd_received.txt", "\n", 1)) {
    return 99;
  }
  if (!recordResponseFiles(wideLine)) return 97;

  char* move = readFile("dmd_move.txt");
  if (move != nullptr && !moveListedFile(move)) return 95;

  char* list = readFile("dmd_make.txt");
  if (list != nullptr && !createListedFiles(list)) return 98;

  const char* sleepText = readFile("dmd_sleep.txt");
  if (sleepText != nullptr) {
    Sleep(static_cast<DWORD>(parseNumber(sleepText)));
    if (!appendFile("dmd_woke.txt", "", 0)) return 96;
  }

  const char* exitText = readFile("dmd_exit.txt");
  return exitText != nullptr ? parseNumber(exitText) : 0;
}
