#pragma once

#include <string>

#include "driver/run_state.h"
#include "util/text.h"

namespace kestrum {

// What a run with no arguments prints.
inline constexpr std::string_view kNoFilesText = " No files ";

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
