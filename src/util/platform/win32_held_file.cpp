// Files that a run holds while the build runs: the batch file and the
// response file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/platform/platform.h"
#include "util/platform/win32.h"

namespace kestrum::platform {
namespace {

using namespace win32;

// The calls that delete a file through a handle to it: 95/98/Me and NT
// before Vista lack them.
struct HandleDeleteCalls {
  using ReOpen = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
  using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, void*, DWORD);
  ReOpen reOpen = optionalCall<ReOpen>(L"kernel32.dll", "ReOpenFile");
  SetInformation setInformation =
      optionalCall<SetInformation>(L"kernel32.dll", "SetFileInformationByHandle");
};

const HandleDeleteCalls& handleDeleteCalls() {
  static const HandleDeleteCalls calls;
  return calls;
}

// Marks the held file for deletion through a second handle to the same
// file, whatever it is named by now: it goes when the last handle closes.
// The held handle has no delete access of its own, since a reader that
// shares reading only (a compiler reading the response file) cannot open
// a file while any handle to it may delete it. False where the system
// cannot do this, and where the second handle is to another file: Wine
// reopens by the name the file had when it was opened.
bool deleteThroughHandle(HANDLE held) {
  const HandleDeleteCalls& calls = handleDeleteCalls();
  if (calls.reOpen == nullptr || calls.setInformation == nullptr) return false;
  const ScopedHandle deleter(
      calls.reOpen(held, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
  if (!deleter.isValid()) return false;
  const std::optional<FileIdentity> identity = fullIdentityOf(held);
  if (!identity || fullIdentityOf(deleter.get()) != identity) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return calls.setInformation(deleter.get(), FileDispositionInfo, &disposition,
                              sizeof disposition) != FALSE;
}

// True while the name names the held file; something that ignores the
// hold may have renamed it and made another file of that name. Nothing of
// the build runs any more when its files are deleted (see runCommand), so
// no other program of it can make the name lead elsewhere after the look.
bool namesHeldFile(const std::string& name, HANDLE held) {
  const std::optional<FileIdentity> heldIdentity = fullIdentityOf(held);
  const std::optional<FileIdentity> named = fileIdentity(name);
  return heldIdentity && named && *heldIdentity == *named;
}

}  // namespace

void HeldFile::release() noexcept {
  if (holds()) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)));
}

void HeldFile::remove() {
  if (!holds()) return;
  const auto held = reinterpret_cast<HANDLE>(handle_);
  if (deleteThroughHandle(held)) return release();
  // By name, and only while the name still leads to the held file: a file
  // made under the name meanwhile is not this run's to delete.
  const bool ours = namesHeldFile(name_, held);
  if (wideCalls()) {
    // The handle shares deleting, so the file goes while it is still held;
    // it vanishes when the handle closes.
    if (ours) deleteFile(name_);
    return release();
  }
  // 95/98/Me cannot share deleting: the file is let go of first.
  release();
  if (ours) deleteFile(name_);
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
