#include "driver/settings_phase.h"

#include <exception>
#include <optional>
#include <vector>

#include "settings/ini.h"
#include "util/command_line.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

constexpr std::string_view kSettingsName = "kestrum.ini";

// A word of the files' switches, or the "-I" of an importpaths value.
struct ConfiguredWord {
  std::string text;
  // The "-I" of an importpaths value that names no folder.
  bool bareImportSwitch = false;
};

// What the files say about the words, the compiler and the source folders,
// used once both files are read: whether a bare "-I" is passed depends on
// the compiler, and a folder name that cannot be used then ends the run
// instead of failing a load attempt.
struct DeferredSettings {
  std::vector<ConfiguredWord> words;    // in load order
  std::optional<std::string> compiler;  // from the first file with the key
  std::optional<std::string> rebuild;   // likewise
  std::optional<std::string> jobs;      // likewise
  StringList sourcePaths;               // one value per loaded file
};

// Blanks and tabs alone name no folder: cmd drops them from the end of the
// switch, as in 'importpaths= // none'.
bool namesNoFolder(std::string_view importPaths) {
  return withoutArgumentBlanks(importPaths).empty();
}

void readSettings(const std::string& path, RunState& state, DeferredSettings& deferred) {
  const ini settings(path);
  for (std::string& word : splitAtBlanks(settings.get("CONFIG", "switches"))) {
    deferred.words.push_back({std::move(word)});
  }
  const std::string importPaths = settings.get("CONFIG", "importpaths");
  deferred.words.push_back({"-I" + importPaths, namesNoFolder(importPaths)});
  state.debugValue = settings.get("CONFIG", "debug");
  if (!deferred.compiler && settings.has("CONFIG", "compiler")) {
    deferred.compiler = settings.get("CONFIG", "compiler");
  }
  if (!deferred.rebuild && settings.has("CONFIG", "rebuild")) {
    deferred.rebuild = settings.get("CONFIG", "rebuild");
  }
  if (!deferred.jobs && settings.has("CONFIG", "jobs"))
    deferred.jobs = settings.get("CONFIG", "jobs");
  deferred.sourcePaths.push_back(settings.get("CONFIG", "sourcepaths"));
  for (const std::string& entry : splitAtSeparator(settings.get("CONFIG", "exclude"), ";")) {
    const std::string moduleName(withoutOuterBlanks(entry));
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

// The compiler the settings name; empty when they name none. A value such
// as 'ldmd2 // the ldc one' keeps the blank before its comment, which names
// no program.
std::string configuredCompiler(const std::optional<std::string>& value) {
  return value ? std::string(withoutOuterBlanks(*value)) : std::string();
}

// dmd reads a bare "-I" as an empty import path, and the default line keeps
// it as batch files and users have always seen it. Other compilers of dmd's
// switches need not: ldmd2 takes the next argument as the path, so the
// switch after it (or its own runtime's path) would be lost. With a
// configured compiler an importpaths value naming no folder passes nothing.
void addConfiguredWords(const std::vector<ConfiguredWord>& words, bool compilerConfigured,
                        StringList& configuredWords) {
  for (const ConfiguredWord& word : words) {
    if (!(compilerConfigured && word.bareImportSwitch)) configuredWords.push_back(word.text);
  }
}

// What the folder trimming drops from the end of a folder name.
constexpr std::string_view kFolderSeparators = "\\/";

bool endsInSeparator(std::string_view folder) {
  return kFolderSeparators.find(folder.back()) != std::string_view::npos;
}

// 'source\' and 'source' are one folder, whose module files are listed as
// 'source\a.d'. A drive's root ('C:\') and the root of the current drive
// ('\') keep their separator, which their meaning depends on. Blanks around
// the name, as before a comment in 'source // ours', name no folder.
std::string folderOf(std::string_view entry) {
  std::string folder(withoutOuterBlanks(entry));
  while (folder.size() > 1 && endsInSeparator(folder) && folder[folder.size() - 2] != ':') {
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
  addConfiguredWords(deferred.words, !compiler.empty(), state.configuredWords);
  state.compiler = compiler.empty() ? std::string(kDefaultCompiler) : compiler;
  state.rebuildChanged = withoutOuterBlanks(deferred.rebuild.value_or("")) == "changed";
  state.jobs = deferred.jobs;
  addSourceFolders(deferred.sourcePaths, state);
  if (state.debugValue == "on") printBanner(arguments, state);
}

}  // namespace kestrum
