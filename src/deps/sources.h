#pragma once

// Source reading and module resolution: grows the source list by the module
// files that its sources import, found under the module roots.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deps/conditions.h"
#include "deps/source_file.h"
#include "util/text.h"

namespace kestrum {

struct DiscoveryRules {
  // Absent: every import is followed, whatever condition it stands under.
  std::optional<CompileConditions> conditions;
  // Modules never listed, with every module of theirs as packages.
  StringList excludedModules;
  // Threads that scan files beside the reading; absent: as many as suit
  // the machine. The list is the same whatever the number.
  std::optional<int> scanWorkers;
  // Whether each file's digest is taken, and the files of excluded modules
  // are hashed.
  bool withDigests = false;
};

// One entry of the source list.
struct ListedFile {
  std::string name;  // as given, or as found under a root
  bool given = false;
  SourceDigest digest;      // empty unless asked for
  std::uint64_t bytes = 0;  // read from the file; 0 when it could not be read whole
  // The positions in the list of the files its imports gave, each once, in
  // the order of the imports; the file itself left out.
  std::vector<std::size_t> imports;
};

// The file of a module that `exclude` leaves out, found under a root as an
// import would find it: not listed, and its imports not followed, but the
// compiler may read it all the same.
struct ExcludedFile {
  std::string name;
  std::optional<std::uint64_t> hash;  // empty when the file was not read whole
};

struct SourceList {
  // The given entries, each file once however it is spelt, then every module
  // file reached through imports, in order of discovery.
  std::vector<ListedFile> files;
  // With digests only, in the order their imports were met.
  std::vector<ExcludedFile> excluded;
};

SourceList collectSources(StringList sources, bool utf16, const StringList& moduleRoots,
                          const DiscoveryRules& rules = {});

// The names of the list's entries, given or found ones only or all.
StringList givenNames(const SourceList& list);
StringList foundNames(const SourceList& list);
StringList listedNames(const SourceList& list);

}  // namespace kestrum
