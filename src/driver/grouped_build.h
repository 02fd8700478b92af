#pragma once

// The build in groups: with "jobs" above 1 the listed sources are compiled
// in groups at once, each group through a batch file of its own, and then
// linked in one call. A call that cannot be split is built the one-line
// way.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "deps/sources.h"
#include "driver/batch_line.h"
#include "driver/job_groups.h"

namespace kestrum {

struct RebuildCheck;

// What the build in groups is given besides the entries of the one call.
struct GroupedBuildInput {
  JobsValue jobs;
  bool debug = false;
  // The bytes of each source entry, in line order, as discovery read them.
  std::vector<std::uint64_t> sizes;
  // For each source entry, the list positions of the sources it imports
  // directly; absent when not known, so that any changed module compiles
  // every group again.
  std::optional<std::vector<std::vector<std::size_t>>> imports;
};

// The jobs value (read against the processors the process may run on) and,
// when it asks for groups, the sizes and imports of the listed files.
GroupedBuildInput groupedBuildInput(const std::optional<std::string>& jobsSetting, bool debug,
                                    const SourceList& listed);

// As runBuild, in groups when the jobs value asks for more than one and the
// entries allow it; otherwise runBuild itself, printing why with debug on
// when the value or the entries stand in the way.
int runGroupedBuild(std::string_view compiler, const LineEntries& entries, bool clean,
                    const RebuildCheck* rebuild, const GroupedBuildInput& input);

// The groups a change must compile again: those holding a changed source
// or a source that imports one, directly or through others. Without the
// imports, every group when anything changed.
std::vector<bool> groupsReached(
    const std::vector<std::vector<std::size_t>>& groups, const std::vector<bool>& changedSources,
    const std::optional<std::vector<std::vector<std::size_t>>>& imports);

}  // namespace kestrum
