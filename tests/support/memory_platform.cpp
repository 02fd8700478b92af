#include "support/memory_platform.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "util/command_line.h"
#include "util/failure.h"
#include "util/interpreter.h"
#include "util/platform/platform.h"

namespace kestrum::support {
namespace {

// The texts the system gives for the failures the model knows.
constexpr const char* kFileNotFound = "File not found.";
constexpr const char* kPathNotFound = "Path not found.";
constexpr const char* kAccessDenied = "Access denied.";
constexpr const char* kInvalidName = "Invalid name.";
constexpr const char* kFileExists = "File exists.";
constexpr const char* kSharingViolation = "Sharing violation.";

constexpr const char* kCallNames[] = {"exists", "read",     "write",  "delete",
                                      "run",    "identity", "program"};

bool hasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

std::string parentOf(const std::string& key) {
  const std::size_t slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

[[noreturn]] void fail(std::string_view name, std::string_view text) {
  throw Failure(std::string(name) + ": " + std::string(text));
}

}  // namespace

MemoryPlatform& MemoryPlatform::instance() {
  static MemoryPlatform platform;
  return platform;
}

void MemoryPlatform::reset(bool ignoresCase) {
  ignoresCase_ = ignoresCase;
  files_.clear();
  identities_.clear();
  times_.clear();
  environment.clear();
  failures_.clear();
  lettersTheConsoleLacks_.clear();
  holds_.clear();
  calls_.clear();
  directories_ = {key("C:\\work"), key("C:\\prog")};
  onCommand = nullptr;
  onProgram = nullptr;
  running = {support::kProcessId};
  beforeCall = nullptr;
  out.clear();
  err.clear();
  console = false;
  processors = 1;
  arguments = {"C:\\prog\\kestrum.exe"};
  system = {platform::OperatingSystem::kWindows, false};
}

// The full name of what a name names, "C:\..." with "\" only, "." and ".."
// followed, lower case where case is ignored; empty for a name that names
// nothing (empty, or holding a byte no file name may hold).
std::string MemoryPlatform::key(std::string_view name) const {
  if (name.empty() || name.find_first_of(std::string_view("*?\"<>|\0", 7)) != name.npos) return {};
  std::string path(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  if (!hasDrive(path)) path = (path.front() == '\\' ? "C:" : "C:\\work\\") + path;
  StringList parts;
  for (const std::string& part : splitAtSeparator(path.substr(2), "\\")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string full = path.substr(0, 2);
  for (const std::string& part : parts) full += "\\" + part;
  if (ignoresCase_) {
    for (char& c : full) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return full;
}

bool MemoryPlatform::parentExists(const std::string& key) const {
  const std::string parent = parentOf(key);
  return parent.size() == 2 ||
         std::find(directories_.begin(), directories_.end(), parent) != directories_.end();
}

void MemoryPlatform::put(std::string_view name, std::string_view bytes) {
  const std::string k = key(name);
  for (std::string dir = parentOf(k); dir.size() > 2; dir = parentOf(dir)) {
    if (!isDirectory(dir)) directories_.push_back(dir);
  }
  files_[k] = std::string(bytes);
  touch(k);
}

void MemoryPlatform::remove(std::string_view name) { files_.erase(key(name)); }

std::uint64_t MemoryPlatform::timeOf(std::string_view name) const {
  const auto found = times_.find(key(name));
  return found == times_.end() ? 0 : found->second;
}

void MemoryPlatform::setTime(std::string_view name, std::uint64_t time) {
  times_[key(name)] = time;
}

void MemoryPlatform::makeDirectory(std::string_view name) {
  const std::string k = key(name);
  for (std::string dir = k; dir.size() > 2; dir = parentOf(dir)) {
    if (!isDirectory(dir)) directories_.push_back(dir);
  }
}

std::optional<std::string> MemoryPlatform::file(std::string_view name) const {
  const auto found = files_.find(key(name));
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

bool MemoryPlatform::isDirectory(std::string_view name) const {
  const std::string k = key(name);
  return !k.empty() && std::find(directories_.begin(), directories_.end(), k) != directories_.end();
}

StringList MemoryPlatform::files() const {
  StringList names;
  for (const auto& [k, bytes] : files_) names.push_back(k);
  return names;
}

void MemoryPlatform::failOn(Call call, std::string_view name, std::string systemText) {
  failures_[{call, call == Call::kRun ? std::string(name) : key(name)}] = std::move(systemText);
}

StringList MemoryPlatform::callsOf(Call call) const {
  const std::string prefix = std::string(kCallNames[static_cast<int>(call)]) + " ";
  StringList names;
  for (const std::string& entry : calls_) {
    if (entry.starts_with(prefix)) names.push_back(entry.substr(prefix.size()));
  }
  return names;
}

void MemoryPlatform::record(Call call, std::string_view name) {
  calls_.push_back(std::string(kCallNames[static_cast<int>(call)]) + " " + std::string(name));
}

std::optional<std::string> MemoryPlatform::failure(Call call, std::string_view name) const {
  const auto found = failures_.find({call, call == Call::kRun ? std::string(name) : key(name)});
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

bool MemoryPlatform::isHeld(const std::string& key) const {
  return std::any_of(holds_.begin(), holds_.end(),
                     [&](const auto& hold) { return hold.second == key; });
}

std::size_t MemoryPlatform::identityOf(const std::string& key) {
  return identities_.emplace(key, identities_.size() + 1).first->second;
}

bool MemoryPlatform::consoleCarries(std::string_view text) const {
  return std::none_of(lettersTheConsoleLacks_.begin(), lettersTheConsoleLacks_.end(),
                      [&](const std::string& letter) { return text.find(letter) != text.npos; });
}

// What the platform calls below reach of the model.
class MemoryPlatformCalls {
 public:
  static MemoryPlatform& model() { return MemoryPlatform::instance(); }
  static std::map<std::string, std::string>& files() { return model().files_; }
  static bool parentExists(const std::string& key) { return model().parentExists(key); }
  static void record(MemoryPlatform::Call call, std::string_view name) {
    model().record(call, name);
  }
  static std::optional<std::string> failure(MemoryPlatform::Call call, std::string_view name) {
    return model().failure(call, name);
  }
  static std::size_t identityOf(const std::string& key) { return model().identityOf(key); }
  static bool isHeld(const std::string& key) { return model().isHeld(key); }
  static std::intptr_t hold(const std::string& key) {
    model().holds_[++model().lastHandle_] = key;
    return model().lastHandle_;
  }
  static void letGo(std::intptr_t handle) { model().holds_.erase(handle); }
  static bool consoleCarries(std::string_view text) { return model().consoleCarries(text); }
  static void touch(const std::string& key) { model().touch(key); }
  static std::map<std::string, std::uint64_t>& times() { return model().times_; }
};

}  // namespace kestrum::support

namespace kestrum::platform {

using Call = support::MemoryPlatform::Call;
using Model = support::MemoryPlatformCalls;

namespace {

support::MemoryPlatform& model() { return Model::model(); }

// Checks the name as the real layers do, records the call and throws the
// failure a test asked for.
std::string enter(Call call, std::string_view name) {
  checkUtf8(name);
  Model::record(call, name);
  if (model().beforeCall) model().beforeCall(call, name);
  if (const auto text = Model::failure(call, name)) support::fail(name, *text);
  return model().key(name);
}

}  // namespace

void initialise() {}

StringList argumentList(int, char**) { return model().arguments; }

std::uint64_t processId() { return support::kProcessId; }

std::size_t processorCount() { return model().processors; }

void writeStdout(std::string_view bytes) { model().out.append(bytes); }
void writeStderr(std::string_view bytes) { model().err.append(bytes); }
bool stdoutIsConsole() { return model().console; }
std::string_view lineEnd() { return "\n"; }

bool fileExists(std::string_view name) {
  const std::string key = enter(Call::kExists, name);
  return !key.empty() && (Model::files().count(key) != 0 || model().isDirectory(name));
}

// The model knows no devices: what exists is on disk.
bool isOnDisk(std::string_view name) { return fileExists(name); }

std::string readWholeFile(std::string_view name) {
  const std::string key = enter(Call::kRead, name);
  if (key.empty()) support::fail(name, support::kInvalidName);
  const auto found = Model::files().find(key);
  if (found != Model::files().end()) return found->second;
  if (model().isDirectory(name)) support::fail(name, support::kAccessDenied);
  support::fail(name, Model::parentExists(key) ? support::kFileNotFound : support::kPathNotFound);
}

namespace {

void write(std::string_view name, std::string_view bytes, bool mustBeNew) {
  const std::string key = enter(Call::kWrite, name);
  if (key.empty()) support::fail(name, support::kInvalidName);
  if (model().isDirectory(name)) support::fail(name, support::kAccessDenied);
  if (!Model::parentExists(key)) support::fail(name, support::kPathNotFound);
  if (mustBeNew && Model::files().count(key) != 0) support::fail(name, support::kFileExists);
  if (Model::isHeld(key)) support::fail(name, support::kSharingViolation);
  Model::files()[key] = std::string(bytes);
  Model::touch(key);
}

}  // namespace

void writeWholeFile(std::string_view name, std::string_view bytes) { write(name, bytes, false); }

void writeNewFile(std::string_view name, std::string_view bytes) { write(name, bytes, true); }

void deleteFile(std::string_view name) {
  const std::string key = enter(Call::kDelete, name);
  if (key.empty()) support::fail(name, support::kInvalidName);
  if (model().isDirectory(name)) support::fail(name, support::kAccessDenied);
  if (Model::files().erase(key) == 0) {
    support::fail(name, Model::parentExists(key) ? support::kFileNotFound : support::kPathNotFound);
  }
}

void replaceFile(std::string_view from, std::string_view to) {
  checkUtf8(from);
  const std::string target = enter(Call::kWrite, to);
  const std::string source = model().key(from);
  const auto found = Model::files().find(source);
  if (found == Model::files().end() || target.empty()) support::fail(to, support::kFileNotFound);
  if (model().isDirectory(to)) support::fail(to, support::kAccessDenied);
  std::string bytes = std::move(found->second);
  Model::files().erase(found);
  Model::files()[target] = std::move(bytes);
  // Renaming keeps the time, as on disk.
  Model::times()[target] = Model::times()[source];
}

// The model's interpreter reads UTF-8, so the line keeps its bytes, unless
// a test made the console lack one of its letters; it is checked as the
// Windows layer checks it while converting.
std::optional<std::string> interpreterText(std::string_view text) {
  checkUtf8(text);
  if (!Model::consoleCarries(text)) return std::nullopt;
  return std::string(text);
}

int runCommand(std::string_view commandText) {
  Model::record(Call::kRun, commandText);
  if (const auto text = Model::failure(Call::kRun, commandText)) support::fail("cmd.exe", *text);
  return model().onCommand ? model().onCommand(commandText) : 0;
}

bool processRunning(std::uint64_t id) {
  return std::find(model().running.begin(), model().running.end(), id) != model().running.end();
}

StringList directoryEntries(std::string_view directory) {
  const std::string prefix = model().key(directory) + "\\";
  StringList names;
  if (prefix.size() == 1) return names;
  const auto addChild = [&](const std::string& key) {
    if (key.starts_with(prefix) && key.find('\\', prefix.size()) == std::string::npos) {
      names.push_back(key.substr(prefix.size()));
    }
  };
  for (const std::string& file : model().files()) addChild(file);
  return names;
}

int runProgram(std::string_view program, const StringList& arguments) {
  Model::record(Call::kProgram, programCommandLine(program, arguments));
  if (!model().file(program)) support::fail(program, "File not found.");
  return model().onProgram ? model().onProgram(program, arguments) : 0;
}
// The commands run one after the other, in order: the model has no time.
void runCommandsAtOnce(const StringList& commandTexts, const RunEnded& ended) {
  std::vector<CapturedRun> runs;
  for (const std::string& text : commandTexts) {
    Model::record(Call::kRun, text);
    if (const auto failure = Model::failure(Call::kRun, text)) support::fail("cmd.exe", *failure);
    CapturedRun run;
    run.status = model().onCommand ? model().onCommand(text) : 0;
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) ended(i, runs[i]);
}

void writeCapturedStdout(std::string_view bytes) { model().out.append(bytes); }
void writeCapturedStderr(std::string_view bytes) { model().err.append(bytes); }

void createDirectory(std::string_view name) {
  if (!model().isDirectory(name)) model().makeDirectory(name);
}

void HeldFile::release() noexcept {
  if (holds()) Model::letGo(std::exchange(handle_, kNoHandle));
}

void HeldFile::remove() {
  if (!holds()) return;
  // Deleting is shared, as on Windows: the hold does not stand in the way.
  deleteFile(name_);
  release();
}

HeldFile holdWrittenFile(std::string_view name, std::string_view bytes, Hold) {
  writeWholeFile(name, bytes);
  return HeldFile(std::string(name), Model::hold(model().key(name)));
}

// Discovery reads on several threads when a test gives it more than one
// processor, while its own thread looks up identities: the calls it makes
// act on the model one at a time.
static std::mutex discoveryCalls;

std::optional<FileIdentity> fileIdentity(std::string_view name) {
  const std::lock_guard lock(discoveryCalls);
  Model::record(Call::kIdentity, name);
  if (wellFormedUtf8Prefix(name) != name.size()) return std::nullopt;
  const std::string key = model().key(name);
  if (key.empty() || (Model::files().count(key) == 0 && !model().isDirectory(name))) {
    return std::nullopt;
  }
  return FileIdentity{Model::identityOf(key), 1};
}

// One call, recorded as a read: a name that names nothing is no failure
// here, and a read made to fail leaves the file there but unreadable.
DiskFile readDiskFile(std::string_view name, ReadBuffer& buffer, const ReadProgress& progress) {
  const std::lock_guard lock(discoveryCalls);
  checkUtf8(name);
  Model::record(Call::kRead, name);
  const std::string key = model().key(name);
  if (key.empty()) return {};
  DiskFile found;
  if (model().isDirectory(name)) {
    found.kind = DiskFile::Kind::kDirectory;
  } else if (const auto file = Model::files().find(key); file != Model::files().end()) {
    if (Model::failure(Call::kRead, name)) {
      found.kind = DiskFile::Kind::kUnreadable;
    } else {
      found.kind = DiskFile::Kind::kFile;
      char* const into = buffer.room(file->second.size());
      std::copy(file->second.begin(), file->second.end(), into);
      found.bytes = std::string_view(into, file->second.size());
      found.stamp = FileStamp{file->second.size(), model().timeOf(name), false};
      // In pieces, as the system layers read.
      for (std::size_t done = 0; progress && done < found.bytes.size();) {
        done = std::min(found.bytes.size(), done + kReadPiece);
        progress(found.bytes.substr(0, done));
      }
    }
  } else {
    return {};
  }
  // The index only, as the Windows layer gives it.
  found.identity = FileIdentity{Model::identityOf(key), std::nullopt};
  return found;
}

// Recorded as an exists call: it asks for what the entry says, nothing read.
std::optional<FileStamp> fileStamp(std::string_view name) {
  const std::string key = enter(Call::kExists, name);
  if (key.empty()) return std::nullopt;
  if (model().isDirectory(name)) return FileStamp{0, 0, true};
  const auto found = Model::files().find(key);
  if (found == Model::files().end()) return std::nullopt;
  return FileStamp{found->second.size(), model().timeOf(name), false};
}

std::string environmentVariable(std::string_view name) {
  const auto found = model().environment.find(std::string(name));
  return found == model().environment.end() ? std::string() : found->second;
}

OwnSystem ownSystem() { return model().system; }

// The model's names are Windows names: cmd's rules.
std::string commandProgram(std::string_view name) {
  return locateCommand(name, environmentVariable("PATH"), environmentVariable("PATHEXT"),
                       [](const std::string& candidate) {
                         const std::optional<FileStamp> stamp = fileStamp(candidate);
                         return stamp && !stamp->directory;
                       });
}

}  // namespace kestrum::platform
