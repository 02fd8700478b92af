#pragma once

// The in-memory platform that the logic tests link against in place of
// win32.cpp or posix.cpp. It models a Windows file system: names are
// resolved against a current directory "C:\work", "\" and "/" both
// separate, "." and ".." are followed, letter case is ignored (or kept,
// for the POSIX model), and a file must lie in a directory that exists. It
// records every file and command call in order, gives standard output and
// standard error back as bytes, and fails a call on a name when a test asks
// it to, with the text the system gives.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace kestrum::support {

class MemoryPlatform {
 public:
  // The one instance that the platform calls act on.
  static MemoryPlatform& instance();

  // Back to an empty current directory "C:\work" and an empty program
  // directory "C:\prog" (where argument 0 puts kestrum.exe), with no
  // output, calls, failures, command behaviour or call hook.
  void reset(bool ignoresCase = true);

  // Set-up, as a user would find it: a file with its bytes (its directories
  // made as needed) or a directory.
  void put(std::string_view name, std::string_view bytes);
  void makeDirectory(std::string_view name);
  // The bytes of a file; empty when there is no file of that name.
  std::optional<std::string> file(std::string_view name) const;
  bool isDirectory(std::string_view name) const;
  bool exists(std::string_view name) const { return file(name) || isDirectory(name); }
  // Every file, by full name as the model spells it, sorted.
  StringList files() const;

  // The kinds of call that are recorded and can be made to fail.
  enum class Call { kExists, kRead, kWrite, kDelete, kRun };
  // Makes every later call of this kind on the name fail, with the system
  // text given (kExists then throws, as a name that cannot be converted
  // does; kRun fails as an interpreter that cannot be started, throwing
  // "cmd.exe: " and the text). Held files are written and deleted as kWrite
  // and kDelete.
  void failOn(Call call, std::string_view name, std::string systemText = "Access denied.");
  // Each call so far as "<kind> <name as passed>", e.g. "read .\a.d".
  const StringList& calls() const { return calls_; }
  // The calls of one kind, names as passed.
  StringList callsOf(Call call) const;

  // What running a command does: gets the command text, gives the exit
  // code. By default nothing happens and the code is 0.
  std::function<int(std::string_view)> onCommand;
  // Called with each recorded file call before it acts, as another process
  // could act in between: e.g. one that creates the file about to be
  // written. By default nothing happens.
  std::function<void(Call, std::string_view)> beforeCall;

  std::string out, err;
  bool console = false;
  // What targetVersions() gives: a Windows target.
  StringList targetSure{"Windows", "LittleEndian"};
  StringList targetPossible{"Win64", "X86_64"};
  StringList arguments{"C:\\prog\\kestrum.exe"};

  // Used by the platform calls.
  std::string key(std::string_view name) const;
  bool parentExists(const std::string& key) const;
  void record(Call call, std::string_view name);
  std::optional<std::string> failure(Call call, std::string_view name) const;
  std::map<std::string, std::string>& fileMap() { return files_; }
  std::vector<std::string>& directories() { return directories_; }
  std::size_t identityOf(const std::string& key);
  // The files held now, by handle; a write of one fails as on Windows.
  std::map<std::intptr_t, std::string>& holds() { return holds_; }
  bool isHeld(const std::string& key) const;
  std::intptr_t nextHandle() { return ++lastHandle_; }

 private:
  bool ignoresCase_ = true;
  std::map<std::string, std::string> files_;  // key -> bytes
  std::vector<std::string> directories_;      // keys
  std::map<std::string, std::size_t> identities_;
  std::map<std::pair<Call, std::string>, std::string> failures_;
  std::map<std::intptr_t, std::string> holds_;
  std::intptr_t lastHandle_ = 0;
  StringList calls_;
};

}  // namespace kestrum::support
