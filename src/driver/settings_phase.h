#pragma once

#include <string>

#include "driver/run_state.h"
#include "util/text.h"

namespace kestrum {

// The texts of the settings phase; the tests and the shipped kestrum.ini
// are held to these.
inline constexpr std::string_view kDefaultSettingsText =
    "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off";
inline constexpr std::string_view kFailedLoadingText = "Failed loading ini";
inline constexpr std::string_view kLoadIniFileFormat = "Load Ini File: %s";
// The keys of the section CONFIG that kestrum reads; any other gets a
// warning.
inline constexpr std::string_view kKnownSettingsKeys[] = {
    "switches", "importpaths", "compiler", "sourcepaths", "exclude", "rebuild", "jobs", "debug"};
inline constexpr std::string_view kSettingsSection = "CONFIG";
// The known keys, joined by ", ", as the warnings and --help list them.
std::string knownSettingsKeys();
// The program the batch line calls when the settings name none.
inline constexpr std::string_view kDefaultCompiler = "dmd";
// The build banner: its frame, the heading of each list it shows and the
// form of a list entry.
namespace banner {
inline constexpr std::string_view kTop = "------------------- BUILD ----------------------";
inline constexpr std::string_view kArguments = "Args: ";
inline constexpr std::string_view kConfigured = "Config: ";
inline constexpr std::string_view kCompiler = "Compiler: ";
inline constexpr std::string_view kImportRoots = "Import-Paths: ";
inline constexpr std::string_view kSpecialImports = "Special-Imports: ";
inline constexpr std::string_view kBottom = "------------------------------------------------";
inline constexpr std::string_view kEntryFormat = "\t%s";
}  // namespace banner

// Loads "kestrum.ini" from the current directory and then from beside the
// executable (argument 0) into the state: their switches and "-I" entries
// (none for an empty importpaths once a compiler is configured), their debug
// value, the compiler and the source folders, which join the import roots
// and are handed to the compiler as "-I" switches. Writes the
// default text where a load fails on a missing file that no backup can
// restore, and prints the diagnostics when debug is "on". A mistake in a
// file (a key that is not known, a section CONFIG in another letter case
// where none is spelt so, a rebuild value that means nothing, UTF-16 that
// cannot be read) gets one "Warning: " line on standard error naming the
// file and the line; the run goes on. Throws, naming the file and the key,
// when a value that reaches the compiler line is not well-formed UTF-8.
void loadSettings(const StringList& arguments, RunState& state);

}  // namespace kestrum
