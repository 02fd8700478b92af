#pragma once

#include <optional>
#include <string>

#include "deps/text_set.h"
#include "util/text.h"

namespace kestrum {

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
  // The "jobs" value, read like the compiler's: the number of groups
  // compiled at once.
  std::optional<std::string> jobs;
  StringList switches;    // no duplicates
  StringList sources;     // no duplicates
  StringList otherFiles;  // duplicates kept
  // What switches and sources hold, so that passing each item once costs
  // one look-up, not a walk of the list: settings may hold many thousands
  // of words.
  TextSet listedSwitches, listedSources;
};

}  // namespace kestrum
