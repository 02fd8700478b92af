// The read floor: opens, sizes, reads and closes each file named in a list
// (one name a line), and nothing else. It is the least that any program
// must do to see the bytes that kestrum reads, and the whole-process
// benchmark measures kestrum against it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::vector<std::string> namesIn(const char* listFile) {
  std::vector<std::string> names;
  FILE* list = std::fopen(listFile, "rb");
  if (list == nullptr) return names;
  std::string text;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, list)) > 0) text.append(block, got);
  std::fclose(list);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// One buffer for every file, grown to the largest; never cleared.
char* buffer = nullptr;
std::size_t capacity = 0;

char* room(std::size_t size) {
  if (size > capacity) {
    std::free(buffer);
    buffer = static_cast<char*>(std::malloc(size));
    capacity = size;
  }
  return buffer;
}

#ifdef _WIN32
std::size_t readOne(const std::string& name) {
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  DWORD got = 0;
  if (size != INVALID_FILE_SIZE && size > 0) ReadFile(file, room(size), size, &got, nullptr);
  CloseHandle(file);
  return got;
}
#else
std::size_t readOne(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  struct stat status;
  std::size_t done = 0;
  if (fstat(file, &status) == 0) {
    const auto size = static_cast<std::size_t>(status.st_size);
    char* into = room(size);
    while (done < size) {
      const ssize_t got = read(file, into + done, size - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
  }
  close(file);
  return done;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_floor LIST\n");
    return 2;
  }
  std::size_t total = 0;
  for (const std::string& name : namesIn(argv[1])) total += readOne(name);
  // The exit status depends on the bytes read, so no read can be left out.
  return total == 0 ? 1 : 0;
}
