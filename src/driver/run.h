#pragma once

#include <optional>

#include "deps/text_set.h"
#include "util/text.h"

namespace kestrum {

// What a run with no arguments prints.
inline constexpr std::string_view kNoFilesText = " No files ";

// What the phases of one run pass between them.
struct RunState {
  // The words of the settings files' "switches" and their "-I" entries, in
  // load order, duplicates kept: switches, sources and other files alike,
  // sorted after the command-line items.
  StringList configuredWords;
  std::string debugValue;
  std::string compiler;  // what the batch line calls
  // Where module files are looked for: the current directory, then the
  // configured source folders.
  StringList moduleRoots{"."};
  // The settings' exclude lists, the current directory's first.
  StringList excludedModules;
  bool clean = false;
  bool utf16 = false;
  // "rebuild=changed": a build the same as the last successful one is not
  // run again.
  bool rebuildChanged = false;
  // "-run SOURCE ...": the arguments after the source, which the program
  // the build makes is started with.
  std::optional<StringList> programArguments;
  StringList switches;    // no duplicates
  StringList sources;     // no duplicates
  StringList otherFiles;  // duplicates kept
  // What switches and sources hold, so that passing each item once costs
  // one look-up, not a walk of the list: settings may hold many thousands
  // of words.
  TextSet listedSwitches, listedSources;
};

// Sorts items into the own flags, the compiler switches, the D sources and
// the other files of the state, in order.
void classifyItems(const StringList& items, RunState& state);
// The same for the command line's items, where "-run" is kestrum's own:
// the item after it is a source, and every item after that an argument of
// the program. Throws when no item follows "-run".
void classifyCommandLine(const StringList& items, RunState& state);

// The program a "-run" starts: the build's one output, when it is a
// program whose name kestrum can tell. Throws otherwise ("-c", "-o-",
// "-lib", "-shared", an "@file"...).
std::string programToRun(const RunState& state);

// The whole run, from the argument list to the compiler call. Returns the
// exit status: that of the compiler's run, or 0 when nothing was built.
int runSequence(const StringList& arguments);

}  // namespace kestrum
