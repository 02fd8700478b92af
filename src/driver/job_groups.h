#pragma once

// The plan of a build in groups: the "jobs" setting, which compiler call
// each switch belongs to, the sources split into groups of about equal
// size, and the compile calls and the one link call that replace the
// one-line call. Pure: no operating-system call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/batch_line.h"
#include "util/text.h"

namespace kestrum {

// The folder beside the batch file that holds the groups' batch files,
// response files and objects, and the times they took; kestrum writes
// nothing else there.
inline constexpr std::string_view kJobsFolder = "kst_autobuild.jobs";
// With debug on, why a run with jobs builds in one call.
inline constexpr std::string_view kOneCallFormat = "Jobs: %s; building in one call";
// Said when the link of the groups failed and the one call builds.
inline constexpr std::string_view kLinkFailedText =
    "kestrum: the link of the separately compiled groups failed; building in one call";

// The number of groups the "jobs" value asks for, given the processors the
// process may run on: a whole number, or "auto" for the processors. No
// value, an empty one and 1 ask for none (1). Blanks around it are
// dropped.
struct JobsValue {
  std::size_t jobs = 1;
  // Set when the value is neither: what is wrong with it.
  std::string invalid;
};
JobsValue jobsValue(const std::optional<std::string>& value, std::size_t processors);

// Which calls of a build in groups a switch goes to; kFirstCompile: the
// first group's compile call alone.
enum class SwitchPlace { kCompile, kFirstCompile, kLink, kBoth, kUndecided };
SwitchPlace switchPlace(std::string_view switchText);

// Why the entries cannot be built in groups; empty when they can.
std::string reasonForOneCall(const LineEntries& entries);

// Groups of list positions, in group order.
using Groups = std::vector<std::vector<std::size_t>>;

// Splits the list positions 0..sizes.size()-1 into at most `jobs` groups
// whose sums of sizes are as close as a largest-first fill makes them;
// each group in list order, the groups in the order of their first entry.
// Sizes count in steps of about a fifth, so that a small edit of a module
// seldom changes the groups.
std::vector<std::vector<std::size_t>> balancedGroups(const std::vector<std::uint64_t>& sizes,
                                                     std::size_t jobs);

// The groups of a build: with three jobs or more the given sources (the
// first `given` positions) form the first group by themselves, and the
// found modules share the other jobs. The given sources are what changes
// most often (the root of a program that no module imports); a change of
// one then compiles that small group alone. With fewer jobs, or nothing
// found, all are balanced together.
std::vector<std::vector<std::size_t>> buildGroups(const std::vector<std::uint64_t>& sizes,
                                                  std::size_t given, std::size_t jobs);

// The calls of a build in groups, each an entry list for composeBuildScript.
struct GroupedCalls {
  std::vector<LineEntries> compiles;
  StringList objects;  // what each compile call writes, in group order
  LineEntries link;
};

// The compile call of each group (its sources, the compile switches, "-c"
// and the group's object after "-of") and the link call (the objects, the
// other files and the link switches). The first group's object has the
// first source's name, so that the link names the program as the one call
// names it.
GroupedCalls groupedCalls(const LineEntries& entries,
                          const std::vector<std::vector<std::size_t>>& groups,
                          std::string_view objectExtension);

// The names of a group's build files in the jobs folder, by group number
// (1 for the first); "link" for the link call.
std::string jobsFile(std::string_view name, std::string_view extension);

// The folder of the first group's object, in the jobs folder.
std::string firstGroupFolder();

}  // namespace kestrum
