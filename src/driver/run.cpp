#include "driver/run.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "deps/sources.h"
#include "driver/build_script.h"
#include "driver/grouped_build.h"
#include "driver/rebuild_record.h"
#include "driver/settings_phase.h"
#include "util/console.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

void addOnce(StringList& list, TextSet& listed, const std::string& item) {
  if (listed.insert(item)) list.push_back(item);
}

void classifyItem(const std::string& item, RunState& state) {
  if (!item.empty() && item.front() == '-') {
    if (item == "-clean") {
      state.clean = true;
    } else if (item == "-utf16") {
      state.utf16 = true;
    } else {
      addOnce(state.switches, state.listedSwitches, item);
    }
    return;
  }
  const std::string extension = lowerCased(extensionOf(item));
  if (extension == "d" || extension == "di") {
    addOnce(state.sources, state.listedSources, item);
  } else {
    state.otherFiles.push_back(item);
  }
}

// A response file hands the compiler switches that kestrum does not read.
bool namesResponseFile(const StringList& otherFiles) {
  return std::any_of(otherFiles.begin(), otherFiles.end(),
                     [](const std::string& item) { return !item.empty() && item.front() == '@'; });
}

DiscoveryRules discoveryRules(const RunState& state) {
  platform::TargetVersions target = platform::targetVersions();
  return {conditionsOf(state.switches, namesResponseFile(state.otherFiles), std::move(target.sure),
                       std::move(target.possible)),
          state.excludedModules, std::nullopt};
}

}  // namespace

void classifyItems(const StringList& items, RunState& state) {
  for (const std::string& item : items) classifyItem(item, state);
}

int runSequence(const StringList& arguments) {
  if (arguments.size() <= 1) {
    printLine(kNoFilesText);
    return 0;
  }
  RunState state;
  loadSettings(arguments, state);

  classifyItems(StringList(arguments.begin() + 1, arguments.end()), state);
  classifyItems(state.configuredWords, state);

  // Discovery lists the module files it found after the sources, each
  // given file once however it is spelt.
  DiscoveryRules rules = discoveryRules(state);
  rules.withDigests = state.rebuildChanged;
  SourceList listed = collectSources(state.sources, state.utf16, state.moduleRoots, rules);
  const StringList sources = givenNames(listed);
  const StringList found = foundNames(listed);
  const GroupedBuildInput grouped = groupedBuildInput(state.jobs, state.debugValue == "on", listed);
  std::optional<RebuildCheck> rebuild;
  if (state.rebuildChanged) rebuild = RebuildCheck{std::move(listed), state.debugValue == "on"};

  return runGroupedBuild(state.compiler,
                         lineEntries(sources, found, state.otherFiles, state.switches), state.clean,
                         rebuild ? &*rebuild : nullptr, grouped);
}

}  // namespace kestrum
