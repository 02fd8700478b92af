#include "driver/usage.h"

#include "driver/settings_phase.h"
#include "util/console.h"
#include "util/text.h"

#ifndef KESTRUM_VERSION
#error "the build names the version"
#endif

namespace kestrum {
namespace {

constexpr std::string_view kUsageLines[] = {
    "Usage: kestrum [items] [-run SOURCE.d [program arguments]]",
    "",
    "Builds a D program: the sources you name, the modules they import (found",
    "below the current directory and the settings' sourcepaths) and the settings'",
    "switches go on one compiler line in kst_autobuild.bat, which cmd runs.",
    "",
    "Items:",
    "  NAME.d, NAME.di   a D source, whose imports are followed",
    "  -anything         a compiler switch, passed on once",
    "  anything else     a file for the compiler (library, object file)",
    "",
    "kestrum's own:",
    "  -clean            delete the object files and the build files afterwards",
    "  -utf16            read every source as UTF-16 little-endian",
    "  -run SOURCE.d ... build with that source, then start the program with the",
    "                    arguments after it; kestrum ends with its status",
    "  --help            this text",
    "  --version         the version",
    "",
    "Settings: kestrum.ini, section [CONFIG], read from the current directory,",
    "then from the folder of kestrum.exe. Keys:",
};

constexpr std::string_view kDocumentsLines[] = {
    "",
    "Documents: README.md and doc\\ in the kestrum zip, beside kestrum.exe.",
};

}  // namespace

std::string_view versionText() { return KESTRUM_VERSION; }

void printUsage() {
  for (std::string_view line : kUsageLines) printLine("%s", {line});
  printLine("  %s", {knownSettingsKeys()});
  for (std::string_view line : kDocumentsLines) printLine("%s", {line});
}

void printVersion() { printLine("kestrum %s", {versionText()}); }

}  // namespace kestrum
