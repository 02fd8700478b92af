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
//   dmd_print.txt     when present, "out " and the command line go to standard
//                     output and "err " and the command line to standard
//                     error, each with CR LF
//   dmd_fail.txt      lines "CODE TEXT": the exit code of a run whose command
//                     line holds TEXT (the first such line counts)
//   dmd_slow.txt      lines "MS TEXT": a run whose command line holds TEXT
//                     waits MS milliseconds before it exits
//   dmd_of.txt        when present, the file that an "-of" argument names is
//                     created (empty)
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

// Stand-ins run at once append one after the other: the file is opened for
// one writer, and a stand-in that meets another one's open tries again.
bool appendFile(const char* name, const char* bytes, DWORD count) {
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 500; ++attempt) {
    file = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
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

void writeStream(DWORD which, const char* prefix, const char* line) {
  const HANDLE stream = GetStdHandle(which);
  DWORD written = 0;
  WriteFile(stream, prefix, static_cast<DWORD>(lstrlenA(prefix)), &written, nullptr);
  WriteFile(stream, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
  WriteFile(stream, "\r\n", 2, &written, nullptr);
}

bool holds(const char* text, const char* part, int partLength) {
  if (partLength == 0) return false;
  for (; *text != '\0'; ++text) {
    int i = 0;
    while (i < partLength && text[i] == part[i]) ++i;
    if (i == partLength) return true;
  }
  return false;
}

// The number of the first line "NUMBER TEXT" of the list whose TEXT the
// command line holds; `otherwise` when there is none.
int numberFor(char* list, const char* commandLine, int otherwise) {
  while (*list != '\0') {
    char* end = list;
    while (*end != '\0' && !isLineEnd(*end)) ++end;
    const int number = parseNumber(list);
    const char* text = list;
    while (text < end && *text != ' ') ++text;
    if (text < end) ++text;
    if (holds(commandLine, text, static_cast<int>(end - text))) return number;
    if (*end == '\0') break;
    list = end + 1;
  }
  return otherwise;
}

bool createOfFile(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
  if (arguments == nullptr) return false;
  bool ok = true;
  for (int i = 1; i < count; ++i) {
    const wchar_t* argument = arguments[i];
    if (argument[0] != L'-' || argument[1] != L'o' || argument[2] != L'f') continue;
    HANDLE file = CreateFileW(argument + 3, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ok = file != INVALID_HANDLE_VALUE && ok;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  LocalFree(arguments);
  return ok;
}

}  // namespace

int main() {
  const wchar_t* wideLine = GetCommandLineW();
  int length = 0;
  const char* commandLine = utf8Of(wideLine, &length);
  // A failure here must not look like a compiler's verdict: 99 to 95 are
  // codes no test asks for.
  if (commandLine == nullptr) return 99;
  // One write, so that the lines of stand-ins run at once stay whole.
  char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(length) + 1));
  if (line == nullptr) return 99;
  CopyMemory(line, commandLine, static_cast<SIZE_T>(length));
  line[length] = '\n';
  if (!appendFile("dmd_received.txt", line, static_cast<DWORD>(length) + 1)) return 99;
  if (readFile("dmd_print.txt") != nullptr) {
    writeStream(STD_OUTPUT_HANDLE, "out ", commandLine);
    writeStream(STD_ERROR_HANDLE, "err ", commandLine);
  }
  if (readFile("dmd_of.txt") != nullptr && !createOfFile(wideLine)) return 94;
  if (char* slow = readFile("dmd_slow.txt")) {
    Sleep(static_cast<DWORD>(numberFor(slow, commandLine, 0)));
  }
  if (char* fail = readFile("dmd_fail.txt")) {
    const int code = numberFor(fail, commandLine, 0);
    if (code != 0) return code;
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
