#pragma once

// Source reading and module resolution: grows the source list by the module
// files that its sources import, found under the import path roots.

#include <string_view>

#include "util/text.h"

namespace kestrum {

// Returns the source list followed by every module file reached through
// imports, in order of discovery.
StringList collectSources(StringList sources, bool utf16, const StringList& importPaths);

// The given list followed by the module files newly named in one file; the
// given list unchanged when the file cannot be read, decoded or scanned.
StringList scanSourceFile(const StringList& importPaths, bool utf16, const StringList& sources,
                          std::string_view path);

// Appends the module's file under the first root that holds it, unless
// that file is listed already.
void resolveModule(std::string_view moduleName, const StringList& importPaths, StringList& sources);

}  // namespace kestrum
