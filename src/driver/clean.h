#pragma once

// The clean step: after the compiler's run, the object files it wrote for
// the call are deleted.

#include <functional>

#include "driver/batch_line.h"

namespace kestrum {

// True when a switch spells "-clean" in any case: it asks for cleaning and
// is passed on to the compiler all the same.
bool asksForCleaning(const LineEntries& entries);

// Deletes the object files that the compiler wrote for the call, as
// compilerOutputs names them; none when it cannot name them. An object name
// that names a source, a found module, one of the other files or a build
// file, in its spelling or on disk, stays, and so does a device.
void deleteObjectFiles(const LineEntries& entries);

// The clean step of a run that finds its build up to date: the object
// files and the build files that an earlier build of the call left. While
// another run holds the batch file it is building here, and everything
// stays for it.
void cleanWithoutBuilding(const LineEntries& entries);
// The same with what a build of another form left, which deleteOutputs
// deletes, before the batch and response files.
void cleanWithoutBuilding(const std::function<void()>& deleteOutputs);

}  // namespace kestrum
