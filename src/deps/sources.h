#pragma once

// Source reading and module resolution: grows the source list by the module
// files that its sources import, found under the module roots.

#include <optional>

#include "deps/conditions.h"
#include "util/text.h"

namespace kestrum {

struct DiscoveryRules {
  // Absent: every import is followed, whatever condition it stands under.
  std::optional<CompileConditions> conditions;
  // Modules never listed, with every module of theirs as packages.
  StringList excludedModules;
};

// True when the module is one of the names or lies in a package of theirs.
bool isExcludedModule(std::string_view moduleName, const StringList& excludedModules);

// Returns the source list followed by every module file reached through
// imports, in order of discovery.
StringList collectSources(StringList sources, bool utf16, const StringList& moduleRoots,
                          const DiscoveryRules& rules = {});

}  // namespace kestrum
