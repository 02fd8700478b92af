#pragma once

// Source reading and module resolution: grows the source list by the module
// files that its sources import, found under the module roots.

#include "util/text.h"

namespace kestrum {

// Returns the source list followed by every module file reached through
// imports, in order of discovery.
StringList collectSources(StringList sources, bool utf16, const StringList& moduleRoots);

}  // namespace kestrum
