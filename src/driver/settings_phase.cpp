#include "driver/settings_phase.h"

#include <exception>

#include "settings/ini.h"
#include "util/console.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

constexpr std::string_view kSettingsName = "kestrum.ini";

void readSettings(const std::string& path, StringList& settingsSwitches, std::string& debugValue) {
  const ini settings(path);
  for (std::string& word : splitAtBlanks(settings.get("CONFIG", "switches"))) {
    settingsSwitches.push_back(std::move(word));
  }
  settingsSwitches.push_back("-I" + settings.get("CONFIG", "importpaths"));
  debugValue = settings.get("CONFIG", "debug");
}

// Only a settings file that is missing, with no backup to restore it from
// on the next run, gets the default text: a file that exists holds the
// user's settings even when it cannot be read now.
void writeDefaultIfMissing(const std::string& path) {
  if (platform::fileExists(path) || platform::fileExists(kSettingsBackupName)) return;
  platform::writeNewFile(path, kDefaultSettingsText);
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

void printBanner(const StringList& arguments, const StringList& settingsSwitches,
                 const StringList& importPaths) {
  const auto printList = [](std::string_view heading, const StringList& entries) {
    printLine(heading);
    for (const std::string& entry : entries) printLine(banner::kEntryFormat, {entry});
  };
  printLine(banner::kTop);
  printList(banner::kArguments, arguments);
  printList(banner::kConfigured, settingsSwitches);
  printList(banner::kImportRoots, importPaths);
  printLine(banner::kSpecialImports);
  printLine(banner::kBottom);
}

}  // namespace

void loadSettings(const StringList& arguments, const StringList& importPaths,
                  StringList& settingsSwitches, std::string& debugValue) {
  const std::string localPath(kSettingsName);
  loadAttempt(localPath, [&] { readSettings(localPath, settingsSwitches, debugValue); });

  const std::string programPath = directoryOf(arguments.at(0)) + "\\" + std::string(kSettingsName);
  loadAttempt(programPath, [&] {
    if (debugValue == "on") printLine(kLoadIniFileFormat, {programPath});
    readSettings(programPath, settingsSwitches, debugValue);
  });

  if (debugValue == "on") printBanner(arguments, settingsSwitches, importPaths);
}

}  // namespace kestrum
