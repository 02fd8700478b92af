#pragma once

// The compiler call as cmd must read it: the one batch line, and the
// response file that takes what cmd cannot carry. Pure: no operating-system
// call.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace kestrum {

inline constexpr std::string_view kBatchFileName = "kst_autobuild.bat";
inline constexpr std::string_view kResponseFileName = "kst_autobuild.rsp";
// cmd takes a batch line of up to 8191 characters, but at 8191 it already
// warns that the line may be cut ("Line in Batch processing possibly
// truncated"); from 8192 on it cuts it and runs the rest as a command of
// its own. The longest line it reads whole and quietly is one shorter.
inline constexpr std::size_t kLongestBatchLine = 8190;

// Where an entry of the compiler call came from, which decides how it is
// written and what the clean step does with it.
enum class EntryKind {
  kSource,       // a D source the user named or configured
  kFoundModule,  // a module file that discovery found on disk
  kOtherFile,    // a file named besides the sources: an input of the build
  kSwitch,
};

struct LineEntry {
  std::string text;
  EntryKind kind;
};
using LineEntries = std::vector<LineEntry>;

// The entries in the order the compiler gets them: the sources, the module
// files found from them, the other files, then the switches.
LineEntries lineEntries(const StringList& sources, const StringList& foundModules,
                        const StringList& otherFiles, const StringList& switches);

// The texts of the entries of the given kinds, in their order.
StringList textsOf(const LineEntries& entries, std::initializer_list<EntryKind> kinds);

// A "%" that the user typed or configured may name an environment variable,
// which only cmd expands; a name found on disk means itself.
bool needsExpansion(const LineEntry& entry);

struct BuildScript {
  std::string batchLine;
  // When an entry holds letters beyond ASCII, which cmd cannot carry: the
  // entries up to the last such one. When the plain line would be too long
  // for cmd: at least the files, and, if the line is still too long, the
  // switches after them. Never an entry holding a "%" for cmd to expand.
  bool usesResponseFile = false;
  std::string responseFile;
};

// The call of the compiler with the entries, in line order (the files before
// the switches), every entry in the form that reaches the compiler whole; a
// found module whose name starts with "@" or "-" is named from the current
// folder, ".\" first. Throws Failure when the line stays too long for cmd
// because an entry on it needs cmd's "%" expansion, or because the compiler
// leaves no room beside the response file.
BuildScript composeBuildScript(std::string_view compiler, const LineEntries& entries);
// The same with another name for the response file, which the line names
// after "@".
BuildScript composeBuildScript(std::string_view compiler, const LineEntries& entries,
                               std::string_view responseFileName);

}  // namespace kestrum
