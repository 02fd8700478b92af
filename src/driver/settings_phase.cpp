#include "driver/settings_phase.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

#include "driver/build_script.h"
#include "settings/ini.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

constexpr std::string_view kSettingsName = "kestrum.ini";

// What the files say about the compiler and the source folders, used once
// both files are read: a folder name that cannot be used then ends the run
// instead of failing a load attempt.
struct DeferredSettings {
  std::optional<std::string> compiler;  // from the first file with the key
  StringList sourcePaths;               // one value per loaded file
  // Where an empty importpaths value put its bare "-I" among the words.
  std::vector<std::size_t> bareImportSwitches;
};

// Blanks and tabs alone name no folder: cmd drops them from the end of the
// switch, as in 'importpaths= // none'.
bool namesNoFolder(std::string_view importPaths) {
  return importPaths.find_first_not_of(" \t") == std::string_view::npos;
}

// A value such as 'ldmd2 // the ldc one' keeps the blank before its
// comment, which names no program and no folder.
std::string withoutOuterBlanks(std::string_view text) {
  return std::string(withoutOuter(text, " \t\n\v\f\r"));
}

void readSettings(const std::string& path, RunState& state, DeferredSettings& deferred) {
  const ini settings(path);
  for (std::string& word : splitAtBlanks(settings.get("CONFIG", "switches"))) {
    state.configuredWords.push_back(std::move(word));
  }
  const std::string importPaths = settings.get("CONFIG", "importpaths");
  if (namesNoFolder(importPaths)) {
    deferred.bareImportSwitches.push_back(state.configuredWords.size());
  }
  state.configuredWords.push_back("-I" + importPaths);
  state.debugValue = settings.get("CONFIG", "debug");
  if (!deferred.compiler && settings.has("CONFIG", "compiler")) {
    deferred.compiler = settings.get("CONFIG", "compiler");
  }
  deferred.sourcePaths.push_back(settings.get("CONFIG", "sourcepaths"));
  for (const std::string& entry : splitAtSeparator(settings.get("CONFIG", "exclude"), ";")) {
    const std::string moduleName = withoutOuterBlanks(entry);
    if (!moduleName.empty()) state.excludedModules.push_back(moduleName);
  }
}

// Only a settings file that is missing, with no backup to restore it from
// on the next run, gets the default text: a file that exists holds the
// user's settings even when it cannot be read now. Another run started at
// the same moment may create the file between the look and the write: it
// is there then, as the write wanted, and that run's text stays.
void writeDefaultIfMissing(const std::string& path) {
  if (platform::fileExists(path) || platform::fileExists(kSettingsBackupName)) return;
  try {
    platform::writeNewFile(path, kDefaultSettingsText);
  } catch (const Failure&) {
    if (!platform::fileExists(path)) throw;
  }
}

// One load attempt. What the attempt read before failing stays.
template <typename Steps>
void loadAttempt(const std::string& path, Steps steps) {
  try {
    steps();
  } catch (const std::exception&) {
    printLine(kFailedLoadingText);
    writeDefaultIfMissing(path);
  }
}

// The compiler the settings name; empty when they name none.
std::string configuredCompiler(const std::optional<std::string>& value) {
  return value ? withoutOuterBlanks(*value) : std::string();
}

// dmd reads a bare "-I" as an empty import path, and the default line keeps
// it as batch files and users have always seen it. Other compilers of dmd's
// switches need not: ldmd2 takes the next argument as the path, so the
// switch after it (or its own runtime's path) would be lost. With a
// configured compiler an importpaths value naming no folder passes nothing.
void dropBareImportSwitches(const std::vector<std::size_t>& positions, StringList& words) {
  for (auto position = positions.rbegin(); position != positions.rend(); ++position) {
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(*position));
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// 'source\' and 'source' are one folder, whose module files are listed as
// 'source\a.d'. A drive's root ('C:\') and the root of the current drive
// ('\') keep their separator, which their meaning depends on.
std::string folderOf(std::string_view entry) {
  std::string folder = withoutOuterBlanks(entry);
  while (folder.size() > 1 && isSeparator(folder.back()) && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

// Every existing folder named by the values, in order and once, joins the
// import roots after the current directory and reaches the compiler as
// "-I" and the folder, after the configured switches.
void addSourceFolders(const StringList& values, RunState& state) {
  for (const std::string& value : values) {
    for (const std::string& entry : splitAtSeparator(value, ";")) {
      const std::string folder = folderOf(entry);
      if (folder.empty()) continue;
      checkUtf8(folder);
      if (listContains(state.moduleRoots, folder) || !platform::fileExists(folder)) continue;
      state.moduleRoots.push_back(folder);
      state.configuredWords.push_back("-I" + folder);
    }
  }
}

void printBanner(const StringList& arguments, const RunState& state) {
  const auto printList = [](std::string_view heading, const StringList& entries) {
    printLine(heading);
    for (const std::string& entry : entries) printLine(banner::kEntryFormat, {entry});
  };
  printLine(banner::kTop);
  printList(banner::kArguments, arguments);
  printList(banner::kConfigured, state.configuredWords);
  printList(banner::kCompiler, {state.compiler});
  printList(banner::kImportRoots, state.moduleRoots);
  printLine(banner::kSpecialImports);
  printLine(banner::kBottom);
}

}  // namespace

void loadSettings(const StringList& arguments, RunState& state) {
  DeferredSettings deferred;
  const std::string localPath(kSettingsName);
  loadAttempt(localPath, [&] { readSettings(localPath, state, deferred); });

  const std::string programPath = directoryOf(arguments.at(0)) + "\\" + std::string(kSettingsName);
  loadAttempt(programPath, [&] {
    if (state.debugValue == "on") printLine(kLoadIniFileFormat, {programPath});
    readSettings(programPath, state, deferred);
  });

  const std::string compiler = configuredCompiler(deferred.compiler);
  if (!compiler.empty()) dropBareImportSwitches(deferred.bareImportSwitches, state.configuredWords);
  state.compiler = compiler.empty() ? std::string(kDefaultCompiler) : compiler;
  addSourceFolders(deferred.sourcePaths, state);
  if (state.debugValue == "on") printBanner(arguments, state);
}

}  // namespace kestrum
