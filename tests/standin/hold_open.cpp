// Holds a file open without sharing, as another program that has it open
// would, so that a test can see what kestrum does with a file it cannot
// read. Started as
//   hold_open.exe NAME SIGNAL
// it opens NAME, creates SIGNAL.held once the file is open, and keeps it
// open until SIGNAL.release appears (or two minutes have passed). Exit code
// 0 when it held the file, 1 when it could not open it.

#include <windows.h>

#include <string>

namespace {

bool exists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string name = argv[1];
  const std::string signal = argv[2];
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const HANDLE marker = CreateFileA((signal + ".held").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  for (int waited = 0; waited < 120000 && !exists(signal + ".release"); waited += 10) Sleep(10);
  CloseHandle(file);
  return 0;
}
