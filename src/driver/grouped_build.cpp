#include "driver/grouped_build.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "driver/clean.h"
#include "driver/compiler_lookup.h"
#include "driver/entry_checks.h"
#include "driver/job_groups.h"
#include "driver/job_times.h"
#include "driver/one_call_build.h"
#include "driver/rebuild_record.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// One call of the build in groups, as cmd gets it.
struct JobCall {
  std::string batchName, responseName;
  BuildScript script;
  std::string batchText;
};

JobCall composeCall(std::string_view compiler, const LineEntries& entries, std::string_view name) {
  JobCall call{jobsFile(name, "bat"), jobsFile(name, "rsp"), {}, {}};
  call.script = composeBuildScript(compiler, entries, call.responseName);
  call.batchText = interpreterLine(call.script.batchLine, compiler, entries);
  checkUtf8(call.script.responseFile);
  return call;
}

// The record's lines of the calls, so that a changed group line builds.
std::string callLines(const std::vector<JobCall>& groups, const JobCall& link) {
  std::string lines;
  const auto add = [&lines](const std::string& kind, const JobCall& call) {
    lines += kind + " " + call.script.batchLine + "\n";
    if (call.script.usesResponseFile)
      lines += kind + "-response " + call.script.responseFile + "\n";
  };
  for (std::size_t g = 0; g < groups.size(); ++g) add("group " + std::to_string(g + 1), groups[g]);
  add("link", link);
  return lines;
}

// The record lines of the group objects, which say that the object is the
// one compiled from the recorded line. They are no input of the whole
// build: a build whose objects were cleaned away is up to date all the
// same.
constexpr std::string_view kObjectKind = "object ";

std::string objectLine(std::size_t group, const std::string& object) {
  const std::optional<platform::FileStamp> stamp = platform::fileStamp(object);
  if (!stamp || stamp->directory) return {};
  return std::string(kObjectKind) + std::to_string(group + 1) + " " + std::to_string(stamp->size) +
         " " + std::to_string(stamp->time) + " " + object + "\n";
}

// What the stored record says beside the whole build's own lines.
struct StoredRecord {
  std::string core;  // without the object lines: comparable with the run's record
  std::set<std::string> lines;
  std::set<std::string> objectLines;
};

StoredRecord splitStored(const std::string& text) {
  StoredRecord stored;
  for (const std::string& line : splitAtSeparator(text, "\n")) {
    if (line.empty()) continue;
    if (line.starts_with(kObjectKind)) {
      stored.objectLines.insert(line + "\n");
    } else {
      stored.core += line + "\n";
      stored.lines.insert(line);
    }
  }
  return stored;
}

// The groups a changed record compiles again, from its lines that the
// stored record lacks. A changed source reaches its group and those that
// import it; a changed group line or a changed object its group; a changed
// other file or link line only the link; anything else (the compiler, a
// string-import file) every group.
std::vector<bool> staleGroups(const std::string& current, const StoredRecord& stored,
                              const StringList& sources, const StringList& otherFiles,
                              const std::vector<std::vector<std::size_t>>& groups,
                              const StringList& objects, const GroupedBuildInput& input) {
  std::map<std::string, std::size_t> sourcePositions;
  for (std::size_t i = 0; i < sources.size(); ++i) sourcePositions.emplace(sources[i], i);
  std::vector<bool> changed(sources.size(), false), stale(groups.size(), false);
  bool everything = false;
  std::set<std::string> currentLines;
  for (const std::string& line : splitAtSeparator(current, "\n")) {
    if (line.empty()) continue;
    currentLines.insert(line);
    if (stored.lines.count(line) != 0) continue;
    if (line.starts_with("group ")) {
      // "group N ..." and "group N-response ...": the digits after the kind.
      std::size_t number = 0;
      for (std::size_t i = 6; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        number = std::min<std::size_t>(groups.size() + 1, number * 10 + (line[i] - '0'));
      }
      if (number >= 1 && number <= groups.size()) stale[number - 1] = true;
    } else if (line.starts_with("file ")) {
      const std::string name = line.substr(line.find(' ', 5) + 1);
      if (const auto found = sourcePositions.find(name); found != sourcePositions.end()) {
        changed[found->second] = true;
      } else if (!listContains(otherFiles, name)) {
        everything = true;
      }
    } else if (!line.starts_with("link") && !line.starts_with("line ") &&
               !line.starts_with("response ") && !line.starts_with("output ")) {
      everything = true;
    }
  }
  // A source that the last build had and this one lacks changes what the
  // others import.
  for (const std::string& line : stored.lines) {
    if (line.starts_with("file ") && currentLines.count(line) == 0 &&
        sourcePositions.count(line.substr(line.find(' ', 5) + 1)) == 0 &&
        !listContains(otherFiles, line.substr(line.find(' ', 5) + 1))) {
      everything = true;
    }
  }
  if (everything) return std::vector<bool>(groups.size(), true);
  const std::vector<bool> reached = groupsReached(groups, changed, input.imports);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string line = objectLine(g, objects[g]);
    stale[g] = stale[g] || reached[g] || line.empty() || stored.objectLines.count(line) == 0;
  }
  return stale;
}

// The groups' objects and what the link call writes.
void deleteGroupObjects(const GroupedCalls& calls) {
  for (const std::string& object : calls.objects) {
    if (platform::isOnDisk(object)) platform::deleteFile(object);
  }
  deleteObjectFiles(calls.link);
}

// What the clean step of an up-to-date build in groups deletes: the
// groups' objects, what the link writes, and the calls' files.
void deleteGroupOutputs(const GroupedCalls& calls, const std::vector<JobCall>& groupCalls,
                        const JobCall& linkCall) {
  deleteGroupObjects(calls);
  const auto deleteCallFiles = [](const JobCall& call) {
    for (const std::string* file : {&call.batchName, &call.responseName}) {
      if (platform::isOnDisk(*file)) platform::deleteFile(*file);
    }
  };
  for (const JobCall& call : groupCalls) deleteCallFiles(call);
  deleteCallFiles(linkCall);
}

// A build in given groups: its calls and, with a record, what the stored
// record says of them.
struct GroupPlan {
  Groups groups;
  GroupedCalls calls;
  std::vector<JobCall> groupCalls;
  JobCall linkCall;
  std::optional<BuildRecord> record;
  std::string why;          // why it builds; empty when up to date
  std::vector<bool> stale;  // the groups that compile
};

GroupPlan composePlan(std::string_view compiler, const LineEntries& entries, const Groups& groups) {
  GroupPlan plan;
  plan.groups = groups;
  plan.calls = groupedCalls(entries, groups, platform::objectExtension());
  plan.stale.assign(groups.size(), true);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    plan.groupCalls.push_back(composeCall(compiler, plan.calls.compiles[g], std::to_string(g + 1)));
  }
  plan.linkCall = composeCall(compiler, plan.calls.link, "link");
  return plan;
}

// Sets why the plan builds and which of its groups compile, from the
// stored record (none: there is none, or the build cannot be skipped).
void judgeAgainstRecord(GroupPlan& plan, const std::optional<StoredRecord>& stored,
                        const StringList& sources, const StringList& otherFiles,
                        const GroupedBuildInput& input) {
  BuildRecord& record = *plan.record;
  if (record.reasonToBuild.empty()) record.inputs += callLines(plan.groupCalls, plan.linkCall);
  plan.why = reasonToBuild(record, stored ? std::optional(stored->core) : std::nullopt);
  if (!plan.why.empty() && stored) {
    plan.stale = staleGroups(record.inputs, *stored, sources, otherFiles, plan.groups,
                             plan.calls.objects, input);
  }
}

std::string timesFile() { return inFolder(kJobsFolder, kJobTimesName); }

JobTimes storedTimes() {
  platform::ReadBuffer buffer;
  const platform::DiskFile file = platform::readDiskFile(timesFile(), buffer);
  if (file.kind != platform::DiskFile::Kind::kFile) return {};
  return parseJobTimes(file.bytes);
}

// Writes the times when a group was measured; a times file that cannot be
// written costs the next build its balance, not this one its result.
void keepTimes(const JobTimes& times, const JobTimes& earlier) {
  const bool measured =
      std::any_of(times.begin(), times.end(), [](const JobTime& time) { return time.cost > 0; });
  const std::string text = jobTimesText(times);
  if (!measured || text == jobTimesText(earlier)) return;
  try {
    platform::writeWholeFile(timesFile(), text);
  } catch (const Failure&) {
  }
}

}  // namespace

GroupedBuildInput groupedBuildInput(const std::optional<std::string>& jobsSetting, bool debug,
                                    const SourceList& listed) {
  GroupedBuildInput input{jobsValue(jobsSetting, platform::processorCount()), debug, {}, {}};
  if (input.jobs.jobs <= 1) return input;
  std::vector<std::vector<std::size_t>> imports;
  for (const ListedFile& file : listed.files) {
    input.sizes.push_back(file.bytes);
    imports.push_back(file.imports);
  }
  input.imports = std::move(imports);
  return input;
}

std::vector<bool> groupsReached(
    const std::vector<std::vector<std::size_t>>& groups, const std::vector<bool>& changedSources,
    const std::optional<std::vector<std::vector<std::size_t>>>& imports) {
  const bool anything =
      std::find(changedSources.begin(), changedSources.end(), true) != changedSources.end();
  if (!imports || imports->size() != changedSources.size()) {
    return std::vector<bool>(groups.size(), anything);
  }
  // A source is reached when it changed or imports a reached one: grown
  // from the changed ones along the imports read backwards.
  std::vector<std::vector<std::size_t>> importedBy(changedSources.size());
  for (std::size_t i = 0; i < imports->size(); ++i) {
    for (const std::size_t imported : (*imports)[i]) {
      if (imported < importedBy.size()) importedBy[imported].push_back(i);
    }
  }
  std::vector<bool> reached = changedSources;
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < reached.size(); ++i) {
    if (reached[i]) pending.push_back(i);
  }
  while (!pending.empty()) {
    const std::size_t source = pending.back();
    pending.pop_back();
    for (const std::size_t importer : importedBy[source]) {
      if (!reached[importer]) {
        reached[importer] = true;
        pending.push_back(importer);
      }
    }
  }
  std::vector<bool> groupReached(groups.size(), false);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groupReached[g] = std::any_of(groups[g].begin(), groups[g].end(),
                                  [&](std::size_t position) { return reached.at(position); });
  }
  return groupReached;
}

int runGroupedBuild(std::string_view compiler, const LineEntries& entries, bool clean,
                    const RebuildCheck* rebuild, const GroupedBuildInput& input) {
  const std::size_t jobs = input.jobs.jobs;
  const std::string reason = jobs > 1 ? reasonForOneCall(entries) : input.jobs.invalid;
  if (jobs <= 1 || !reason.empty()) {
    if (input.debug && !reason.empty()) printLine(kOneCallFormat, {reason});
    return runBuild(compiler, entries, clean, rebuild);
  }
  // The checks of the one call, in its order, then those of the calls in
  // groups, before anything is written.
  const auto [script, batchText] = checkedOneCall(compiler, entries);

  const StringList sources = textsOf(entries, {EntryKind::kSource, EntryKind::kFoundModule});
  const StringList otherFiles = textsOf(entries, {EntryKind::kOtherFile});
  const JobTimes earlierTimes = storedTimes();
  const std::vector<std::uint64_t> costs = estimatedCosts(sources, input.sizes, earlierTimes);
  const std::size_t given = textsOf(entries, {EntryKind::kSource}).size();
  const Groups balanced = buildGroups(costs, given, jobs);

  std::optional<BuildRecord> oneCallRecord;
  std::optional<StoredRecord> stored;
  if (rebuild) {
    oneCallRecord = describeBuild(script, rebuild->sources, otherFiles,
                                  textsOf(entries, {EntryKind::kSwitch}), compiler);
    if (oneCallRecord->reasonToBuild.empty()) {
      if (const std::optional<std::string> text = storedRecord()) stored = splitStored(*text);
    }
  }
  const auto planFor = [&](const Groups& groups) {
    GroupPlan plan = composePlan(compiler, entries, groups);
    if (oneCallRecord) {
      plan.record = oneCallRecord;
      judgeAgainstRecord(plan, stored, sources, otherFiles, input);
    }
    return plan;
  };
  // The groups follow the measured costs whenever every group compiles
  // anyway; while the groups the times remember leave something to skip,
  // they stay (a module new to the program joining the lightest), so that
  // a new balance never costs a compile.
  GroupPlan plan = [&] {
    const std::optional<Groups> remembered =
        rebuild ? rememberedGroups(sources, given, costs, earlierTimes, balanced.size())
                : std::nullopt;
    if (remembered && *remembered != balanced) {
      GroupPlan kept = planFor(*remembered);
      if (kept.why.empty() ||
          std::find(kept.stale.begin(), kept.stale.end(), false) != kept.stale.end()) {
        return kept;
      }
    }
    return planFor(balanced);
  }();
  const Groups& groups = plan.groups;
  const GroupedCalls& calls = plan.calls;
  const std::vector<JobCall>& groupCalls = plan.groupCalls;
  const JobCall& linkCall = plan.linkCall;
  std::optional<BuildRecord>& record = plan.record;
  const std::vector<bool>& stale = plan.stale;
  if (record) {
    if (plan.why.empty()) {
      printUpToDate(*record);
      if (clean || asksForCleaning(entries)) {
        cleanWithoutBuilding([&] { deleteGroupOutputs(calls, groupCalls, linkCall); });
      }
      return 0;
    }
    if (rebuild->debug) printLine(kRebuildReasonFormat, {plan.why});
  }

  // The one call's batch file comes first, as without groups: while this
  // run holds it, no other run in the directory gets further. It stays the
  // call a failed link falls back on.
  HeldCall oneCallFiles = holdCallFiles(kBatchFileName, kResponseFileName, script, batchText);
  platform::createDirectory(kJobsFolder);
  platform::createDirectory(firstGroupFolder());
  std::vector<HeldCall> callFiles;
  const auto writeCall = [&callFiles](const JobCall& call) {
    callFiles.push_back(
        holdCallFiles(call.batchName, call.responseName, call.script, call.batchText));
  };
  for (const JobCall& call : groupCalls) writeCall(call);
  writeCall(linkCall);

  StringList staleBatches;
  std::vector<std::size_t> staleNumbers;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!stale[g]) continue;
    staleBatches.push_back(groupCalls[g].batchName);
    staleNumbers.push_back(g);
  }
  flushOutput();
  int status = 0;
  std::vector<std::optional<std::uint64_t>> elapsed(groups.size());
  platform::runCommandsAtOnce(staleBatches,
                              [&](std::size_t index, const platform::CapturedRun& run) {
                                platform::writeCapturedStdout(run.output);
                                platform::writeCapturedStderr(run.errors);
                                if (status == 0) status = run.status;
                                if (run.status == 0)
                                  elapsed[staleNumbers[index]] = run.microseconds;
                              });
  reportMissingCompiler(compiler, status);
  keepTimes(measuredTimes(sources, groups, costs, elapsed, earlierTimes), earlierTimes);

  bool oneCallRan = false;
  if (status == 0) {
    int linkStatus = 0;
    platform::runCommandsAtOnce({linkCall.batchName},
                                [&linkStatus](std::size_t, const platform::CapturedRun& run) {
                                  linkStatus = run.status;
                                  if (run.status != 0) return;
                                  platform::writeCapturedStdout(run.output);
                                  platform::writeCapturedStderr(run.errors);
                                });
    if (linkStatus != 0) {
      // Compiled apart, a template instance may be emitted by no group;
      // the one call emits it. Its output says what is wrong otherwise.
      printLine(kLinkFailedText);
      flushOutput();
      status = platform::runCommand(kBatchFileName);
      reportMissingCompiler(compiler, status);
      oneCallRan = true;
    }
  }
  if (record && status == 0) {
    if (!oneCallRan) {
      for (std::size_t g = 0; g < groups.size(); ++g) {
        record->inputs += objectLine(g, calls.objects[g]);
      }
    }
    writeRecord(*record, rebuild->debug);
  }

  if (clean || asksForCleaning(entries)) {
    deleteGroupObjects(calls);
    if (oneCallRan) deleteObjectFiles(entries);
    for (HeldCall& files : callFiles) files.remove();
    oneCallFiles.remove();
  }
  return status;
}

}  // namespace kestrum
