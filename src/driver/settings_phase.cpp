#include "driver/settings_phase.h"

#include <algorithm>
#include <exception>
#include <iterator>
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

// Where a value comes from: the settings file and the key.
struct Origin {
  std::string file;
  std::string_view key;
};

// A word of the files' switches, or the "-I" of an importpaths value.
struct ConfiguredWord {
  std::string text;
  Origin origin;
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
  std::string compilerFile;             // that file
  std::optional<std::string> rebuild;   // likewise
  std::optional<std::string> jobs;      // likewise
  StringList sourcePaths;               // one value per loaded file
  StringList sourcePathsFiles;          // the file of each
};

// A value that reaches the compiler line is UTF-8; one that is not (a file
// saved in an 8-bit code page) is named by its file and key.
void checkSettingEncoding(std::string_view text, const Origin& origin) {
  if (wellFormedUtf8Prefix(text) == text.size()) return;
  throw Failure(origin.file + ", key " + std::string(origin.key) + ": " + kInvalidUtf8);
}

// A key or value as a warning shows it: in double quotes, each byte of a
// sequence that is no UTF-8 as \xNN, so that the line stays readable text.
std::string shown(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const std::size_t good = wellFormedUtf8Prefix(text);
    out += text.substr(0, good);
    if (good == text.size()) break;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(text[good]);
    out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    text.remove_prefix(good + 1);
  }
  return out + "\"";
}

bool isKnownKey(std::string_view key) {
  return std::find(std::begin(kKnownSettingsKeys), std::end(kKnownSettingsKeys), key) !=
         std::end(kKnownSettingsKeys);
}

void warnAt(const std::string& path, std::size_t line, const std::string& text) {
  printWarning(path + "(" + std::to_string(line) + "): " + text);
}

// The mistakes that would otherwise leave a setting unread without a word:
// a UTF-16 text that cannot be read, keys kestrum does not know, and a
// section CONFIG spelt in another letter case when no section is spelt
// CONFIG exactly.
void warnAboutMistakes(const std::string& path, const ini& settings) {
  if (!settings.undecodable().empty()) {
    printWarning(path + ": the UTF-16 text cannot be read (" + settings.undecodable() +
                 "), so none of its settings is");
  }
  const auto& lines = settings.lines();
  const bool hasSection = std::any_of(lines.begin(), lines.end(), [](const ini::Line& line) {
    return line.isHeader && line.section == kSettingsSection;
  });
  for (const ini::Line& line : lines) {
    if (line.isHeader) {
      if (!hasSection && equalsIgnoringAsciiCase(line.section, kSettingsSection)) {
        warnAt(path, line.number,
               "the section [" + line.section + "] is not read: kestrum reads the keys of [" +
                   std::string(kSettingsSection) + "] (" + knownSettingsKeys() + ")");
      }
    } else if (line.section == kSettingsSection && !isKnownKey(line.key)) {
      warnAt(path, line.number,
             "the key " + shown(line.key) + " of [" + std::string(kSettingsSection) +
                 "] is not known and is not read; the keys are " + knownSettingsKeys());
    }
  }
}

// The line that sets the key last, which is the one that counts.
std::size_t lineOfKey(const ini& settings, std::string_view key) {
  std::size_t number = 0;
  for (const ini::Line& line : settings.lines()) {
    if (!line.isHeader && line.section == kSettingsSection && line.key == key) number = line.number;
  }
  return number;
}

// "rebuild" decides between two ways of building; another value builds
// every time, as "always" does.
void warnAboutRebuildValue(const std::string& path, const ini& settings, std::string_view value) {
  const std::string_view word = withoutOuterBlanks(value);
  if (word.empty() || word == "changed" || word == "always") return;
  warnAt(path, lineOfKey(settings, "rebuild"),
         "the key \"rebuild\" has the value " + shown(word) +
             ", which is none of changed, always and empty: every run builds");
}

// Blanks and tabs alone name no folder: cmd drops them from the end of the
// switch, as in 'importpaths= // none'.
bool namesNoFolder(std::string_view importPaths) {
  return withoutArgumentBlanks(importPaths).empty();
}

void readSettings(const std::string& path, RunState& state, DeferredSettings& deferred) {
  const ini settings(path);
  warnAboutMistakes(path, settings);
  for (std::string& word : splitAtBlanks(settings.get(kSettingsSection, "switches"))) {
    deferred.words.push_back({std::move(word), {path, "switches"}});
  }
  const std::string importPaths = settings.get(kSettingsSection, "importpaths");
  deferred.words.push_back({"-I" + importPaths, {path, "importpaths"}, namesNoFolder(importPaths)});
  state.debugValue = settings.get(kSettingsSection, "debug");
  if (!deferred.compiler && settings.has(kSettingsSection, "compiler")) {
    deferred.compiler = settings.get(kSettingsSection, "compiler");
    deferred.compilerFile = path;
  }
  if (!deferred.rebuild && settings.has(kSettingsSection, "rebuild")) {
    deferred.rebuild = settings.get(kSettingsSection, "rebuild");
    warnAboutRebuildValue(path, settings, *deferred.rebuild);
  }
  if (!deferred.jobs && settings.has(kSettingsSection, "jobs")) {
    deferred.jobs = settings.get(kSettingsSection, "jobs");
  }
  deferred.sourcePaths.push_back(settings.get(kSettingsSection, "sourcepaths"));
  deferred.sourcePathsFiles.push_back(path);
  for (const std::string& entry :
       splitAtSeparator(settings.get(kSettingsSection, "exclude"), ";")) {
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
    if (compilerConfigured && word.bareImportSwitch) continue;
    checkSettingEncoding(word.text, word.origin);
    configuredWords.push_back(word.text);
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
void addSourceFolders(const StringList& values, const StringList& files, RunState& state) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (const std::string& entry : splitAtSeparator(values[i], ";")) {
      const std::string folder = folderOf(entry);
      if (folder.empty()) continue;
      checkSettingEncoding(folder, {files[i], "sourcepaths"});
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

std::string knownSettingsKeys() {
  return joinWithSeparator(StringList(std::begin(kKnownSettingsKeys), std::end(kKnownSettingsKeys)),
                           ", ");
}

void loadSettings(const StringList& arguments, RunState& state) {
  DeferredSettings deferred;
  const std::string localPath(kSettingsName);
  loadAttempt(localPath, [&] { readSettings(localPath, state, deferred); });

  const std::string programPath = inFolder(directoryOf(arguments.at(0)), kSettingsName);
  loadAttempt(programPath, [&] {
    if (state.debugValue == "on") printLine(kLoadIniFileFormat, {programPath});
    readSettings(programPath, state, deferred);
  });

  const std::string compiler = configuredCompiler(deferred.compiler);
  checkSettingEncoding(compiler, {deferred.compilerFile, "compiler"});
  addConfiguredWords(deferred.words, !compiler.empty(), state.configuredWords);
  state.compiler = compiler.empty() ? std::string(kDefaultCompiler) : compiler;
  state.rebuildChanged = withoutOuterBlanks(deferred.rebuild.value_or("")) == "changed";
  state.jobs = deferred.jobs;
  addSourceFolders(deferred.sourcePaths, deferred.sourcePathsFiles, state);
  if (state.debugValue == "on") printBanner(arguments, state);
}

}  // namespace kestrum
