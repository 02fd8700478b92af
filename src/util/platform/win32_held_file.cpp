// Files that a run holds while the build runs: the batch file and the
// response file.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/platform/platform.h"
#include "util/platform/win32.h"

namespace kestrum::platform {

using namespace win32;

void HeldFile::release() noexcept {
  if (holds()) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)));
}

void HeldFile::remove() {
  if (!holds()) return;
  if (wideCalls()) {
    // The handle shares deleting, so the file goes while it is still held;
    // it vanishes when the handle closes.
    deleteFile(name_);
    release();
    return;
  }
  // 95/98/Me cannot share deleting: the file is let go of first.
  release();
  deleteFile(name_);
}

HeldFile holdWrittenFile(std::string_view name, std::string_view bytes, Hold hold) {
  // Others may read, and this process may delete the file while it holds
  // it; the 95/98/Me family refuses the delete share as an invalid
  // parameter.
  const DWORD sharing = FILE_SHARE_READ | (wideCalls() ? FILE_SHARE_DELETE : 0);
  const SystemName systemName(name);
  ScopedHandle file(INVALID_HANDLE_VALUE);
  if (hold == Hold::whileWriting) {
    file = openFile(systemName, GENERIC_WRITE, sharing, CREATE_ALWAYS, kWholeFileFlags);
    if (!file.isValid()) fileFailure(name, GetLastError());
    writeOpenFile(name, file, bytes);
  } else {
    // A handle that can write would shut out every reader that allows
    // reading only.
    writeWholeFile(name, bytes);
    file = openFile(systemName, GENERIC_READ, sharing, OPEN_EXISTING, kWholeFileFlags);
    if (!file.isValid()) fileFailure(name, GetLastError());
  }
  return HeldFile(std::string(name), reinterpret_cast<std::intptr_t>(file.release()));
}

}  // namespace kestrum::platform
