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

// One load attempt; a file that cannot be loaded is replaced by the default
// settings text. What the attempt read before failing stays.
template <typename Steps>
void loadAttempt(const std::string& path, Steps steps) {
  try {
    steps();
  } catch (const std::exception&) {
    printLine("Failed loading ini");
    platform::writeWholeFile(path, kDefaultSettingsText);
  }
}

void printBanner(const StringList& arguments, const StringList& settingsSwitches,
                 const StringList& importPaths) {
  printLine("------------------- BUILD ----------------------");
  printLine("Args: ");
  for (const std::string& argument : arguments) printLine("\t%s", {argument});
  printLine("Config: ");
  for (const std::string& word : settingsSwitches) printLine("\t%s", {word});
  printLine("Import-Paths: ");
  for (const std::string& root : importPaths) printLine("\t%s", {root});
  printLine("Special-Imports: ");
  printLine("------------------------------------------------");
}

}  // namespace

void loadSettings(const StringList& arguments, const StringList& importPaths,
                  StringList& settingsSwitches, std::string& debugValue) {
  const std::string localPath(kSettingsName);
  loadAttempt(localPath, [&] { readSettings(localPath, settingsSwitches, debugValue); });

  const std::string programPath = directoryOf(arguments.at(0)) + "\\" + std::string(kSettingsName);
  loadAttempt(programPath, [&] {
    if (debugValue == "on") printLine("Load Ini File: %s", {programPath});
    readSettings(programPath, settingsSwitches, debugValue);
  });

  if (debugValue == "on") printBanner(arguments, settingsSwitches, importPaths);
}

}  // namespace kestrum
