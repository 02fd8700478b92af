#pragma once

// Source reading and module resolution: grows the source list by the module
// files that its sources import, found under the module roots.

#include <cstddef>

#include "util/text.h"

namespace kestrum {

// Returns the source list, each file once however it is spelt, followed by
// every module file reached through imports, in order of discovery. Sets
// *givenListed, when asked, to the number of given entries the list starts
// with.
StringList collectSources(StringList sources, bool utf16, const StringList& moduleRoots,
                          std::size_t* givenListed = nullptr);

}  // namespace kestrum
