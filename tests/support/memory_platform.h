#pragma once

// The in-memory platform that the logic tests link against in place of
// the Windows or the POSIX layer. It models a Windows file system: names are
// resolved against a current directory "C:\work", "\" and "/" both
// separate, "." and ".." are followed, letter case is ignored (or kept,
// for the POSIX model), and a file must lie in a directory that exists. It
// records every file, identity and command call in order, gives standard
// output and standard error back as bytes, fails a call on a name when a
// test asks it to, with the text the system gives, and refuses the texts
// that a test says the console's code page cannot carry.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum::support {

// The process id that the model's platform gives.
inline constexpr std::uint64_t kProcessId = 4242;

class MemoryPlatform {
 public:
  // The one instance that the platform calls act on.
  static MemoryPlatform& instance();

  // Back to an empty current directory "C:\work" and an empty program
  // directory "C:\prog" (where argument 0 puts kestrum.exe), with no
  // output, calls, failures, missing letters, command behaviour or call
  // hook.
  void reset(bool ignoresCase = true);

  // Set-up, as a user would find it: a file with its bytes (its directories
  // made as needed) or a directory.
  void put(std::string_view name, std::string_view bytes);
  void makeDirectory(std::string_view name);
  // Takes a file away, as a user deleting it would.
  void remove(std::string_view name);
  // The bytes of a file; empty when there is no file of that name.
  std::optional<std::string> file(std::string_view name) const;
  bool isDirectory(std::string_view name) const;
  bool exists(std::string_view name) const { return file(name) || isDirectory(name); }
  // Every file, by full name as the model spells it, sorted.
  StringList files() const;
  // The full name as the model spells it ("c:\work\a.d" for "a.d"); empty
  // for a name that names nothing.
  std::string key(std::string_view name) const;
  // A file's last-write time: every write gives it a later one than any
  // before; a test can set it back, as a tool that keeps times would.
  std::uint64_t timeOf(std::string_view name) const;
  void setTime(std::string_view name, std::uint64_t time);
  // The environment variables, by name as given.
  std::map<std::string, std::string> environment;

  // The kinds of call that are recorded and can be made to fail.
  // kIdentity is a look-up of a file's identity, which cannot fail;
  // kProgram a program started directly, recorded as its command line.
  enum class Call { kExists, kRead, kWrite, kDelete, kRun, kIdentity, kProgram };
  // Makes every later call of this kind on the name fail, with the system
  // text given (kExists then throws, as a name that cannot be converted
  // does; kRun fails as an interpreter that cannot be started, throwing
  // "cmd.exe: " and the text). Held files are written and deleted as kWrite
  // and kDelete.
  void failOn(Call call, std::string_view name, std::string systemText = "Access denied.");
  // Makes interpreterText refuse every later text that holds these bytes,
  // as a console code page that lacks the letter they spell does.
  void consoleLacks(std::string_view letter) { lettersTheConsoleLacks_.emplace_back(letter); }
  // Each call so far as "<kind> <name as passed>", e.g. "read .\a.d".
  const StringList& calls() const { return calls_; }
  void forgetCalls() { calls_.clear(); }
  // The calls of one kind, names as passed.
  StringList callsOf(Call call) const;

  // What running a command does: gets the command text, gives the exit
  // code. By default nothing happens and the code is 0.
  std::function<int(std::string_view)> onCommand;
  // What a program started directly does (it must exist as a file): gets
  // its name and arguments, gives the exit code; by default 0.
  std::function<int(std::string_view, const StringList&)> onProgram;
  // Called with each recorded file call before it acts, as another process
  // could act in between: e.g. one that creates the file about to be
  // written. By default nothing happens.
  std::function<void(Call, std::string_view)> beforeCall;

  std::string out, err;
  bool console = false;
  // What ownSystem() gives.
  platform::OwnSystem system{platform::OperatingSystem::kWindows, false};
  StringList arguments{"C:\\prog\\kestrum.exe"};
  // The processes that processRunning() finds running, besides none.
  std::vector<std::uint64_t> running{kProcessId};
  // What processorCount() gives. One keeps discovery on the calling
  // thread, so that the calls are recorded in their order; a test that
  // sets more reads from several threads, which the model serialises.
  std::size_t processors = 1;

 private:
  // The platform calls of memory_platform.cpp, which act on the model.
  friend class MemoryPlatformCalls;

  bool parentExists(const std::string& key) const;
  void record(Call call, std::string_view name);
  std::optional<std::string> failure(Call call, std::string_view name) const;
  std::size_t identityOf(const std::string& key);
  bool isHeld(const std::string& key) const;
  bool consoleCarries(std::string_view text) const;
  // Gives the file of the key a new last-write time.
  void touch(const std::string& key) { times_[key] = ++clock_; }

  bool ignoresCase_ = true;
  std::map<std::string, std::string> files_;  // key -> bytes
  std::vector<std::string> directories_;      // keys
  std::map<std::string, std::size_t> identities_;
  std::map<std::string, std::uint64_t> times_;
  std::uint64_t clock_ = 0;
  std::map<std::pair<Call, std::string>, std::string> failures_;
  StringList lettersTheConsoleLacks_;
  // The files held now, by handle; a write of one fails as on Windows.
  std::map<std::intptr_t, std::string> holds_;
  std::intptr_t lastHandle_ = 0;
  StringList calls_;
};

}  // namespace kestrum::support
