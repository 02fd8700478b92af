#pragma once

// What the builds in groups learn of their modules' cost. A module's bytes
// say little of what compiling it costs (templates instantiated from the
// library can make a small module the slowest of all), so each build in
// groups keeps, for every module, the group it was in and a cost estimate
// measured from its group's time; the next build balances by those. Pure:
// no operating-system call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/job_groups.h"
#include "util/text.h"

namespace kestrum {

// The file in the jobs folder that keeps the times.
inline constexpr std::string_view kJobTimesName = "times";

// One module's line in the times file: the group it was compiled in (1
// for the first) and its estimated cost in microseconds.
struct JobTime {
  std::size_t group = 0;
  std::uint64_t cost = 0;
  std::string name;
};
using JobTimes = std::vector<JobTime>;

// The lines "GROUP COST NAME"; a line that is not one is left out, so a
// damaged file costs a balance, never a build.
JobTimes parseJobTimes(std::string_view text);
std::string jobTimesText(const JobTimes& times);

// What each source costs to balance by: its measured estimate; a source
// without one, its bytes at the rate the measured ones cost per byte.
// Without any measured source, the bytes themselves.
std::vector<std::uint64_t> estimatedCosts(const StringList& sources,
                                          const std::vector<std::uint64_t>& bytes,
                                          const JobTimes& times);

// The groups the times were measured in, as list positions, in `count`
// groups numbered from 1 on: each source in the group the times name,
// and a module they do not name (one new to the program) in the group of
// the least cost so far, never in a first group that holds the given
// sources (the first `given` positions) alone. None when the times name
// no source, name one twice or past the count, miss a given source,
// leave a group empty, or put the first source in another group than the
// first (whose object names the program).
std::optional<Groups> rememberedGroups(const StringList& sources, std::size_t given,
                                       const std::vector<std::uint64_t>& costs,
                                       const JobTimes& times, std::size_t count);

// The times after a build in `groups` balanced by `costs`: a group that
// was compiled and measured (its elapsed microseconds, above 0) shares its
// time among its modules in proportion to their costs; the others keep
// what the earlier times said of their modules.
JobTimes measuredTimes(const StringList& sources, const Groups& groups,
                       const std::vector<std::uint64_t>& costs,
                       const std::vector<std::optional<std::uint64_t>>& elapsed,
                       const JobTimes& earlier);

}  // namespace kestrum
