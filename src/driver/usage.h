#pragma once

// What kestrum says of itself: "--help" and "--version".

#include <string_view>

namespace kestrum {

// The version of this build, as the project names it.
std::string_view versionText();

// Prints the usage: the items, the own flags, the settings keys and where
// the documents are.
void printUsage();
// Prints "kestrum " and the version.
void printVersion();

}  // namespace kestrum
