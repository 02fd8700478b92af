#pragma once

// The clean step: after the compiler's run, the object files it wrote for
// the sources are deleted.

#include "driver/batch_line.h"

namespace kestrum {

// True when a switch spells "-clean" in any case: it asks for cleaning and
// is passed on to the compiler all the same.
bool asksForCleaning(const LineEntries& entries);

// Deletes the object file that the compiler wrote for each source and found
// module: in the current directory, under the source's file name.
// An object name that names one of the other files, in its spelling or on
// disk, is an input of the build and stays.
void deleteObjectFiles(const LineEntries& entries);

}  // namespace kestrum
