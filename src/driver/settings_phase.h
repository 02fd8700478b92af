#pragma once

#include <string>

#include "util/text.h"

namespace kestrum {

inline constexpr std::string_view kDefaultSettingsText =
    "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off";

// Loads "kestrum.ini" from the current directory and then from beside the
// executable (argument 0), appending their switches and "-I" entries and
// taking their debug value; writes the default text where a load fails on a
// missing file that no backup can restore, and prints the diagnostics when
// debug is "on".
void loadSettings(const StringList& arguments, const StringList& importPaths,
                  StringList& settingsSwitches, std::string& debugValue);

}  // namespace kestrum
