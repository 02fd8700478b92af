#pragma once

// Source reading and module resolution: grows the source list by the module
// files that its sources import, found under the module roots.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "deps/conditions.h"
#include "deps/string_imports.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {

// What one listed file held, taken from the bytes discovery read, so that
// no file is read twice.
struct SourceDigest {
  std::optional<std::uint64_t> hash;  // empty when the file was not read whole
  // The file's size and time as the read found them, beside the hash: a
  // stamp that moved later means the hashed bytes may not be the file's.
  std::optional<platform::FileStamp> stamp;
  // Empty when the bytes could not be decoded.
  std::optional<StringImports> stringImports;
};

struct DiscoveryRules {
  // Absent: every import is followed, whatever condition it stands under.
  std::optional<CompileConditions> conditions;
  // Modules never listed, with every module of theirs as packages.
  StringList excludedModules;
  // Threads that scan files beside the reading; absent: as many as suit
  // the machine. The list is the same whatever the number.
  std::optional<int> scanWorkers;
};

// True when the module is one of the names or lies in a package of theirs.
bool isExcludedModule(std::string_view moduleName, const StringList& excludedModules);

// Returns the source list, each file once however it is spelt, followed by
// every module file reached through imports, in order of discovery. With
// `digests`, also what each entry of the list held, entry by entry. Sets
// *givenListed, when asked, to the number of given entries the list starts
// with.
StringList collectSources(StringList sources, bool utf16, const StringList& moduleRoots,
                          const DiscoveryRules& rules = {},
                          std::vector<SourceDigest>* digests = nullptr,
                          std::size_t* givenListed = nullptr);

}  // namespace kestrum
