#include "driver/run.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "deps/sources.h"
#include "deps/target_versions.h"
#include "driver/build_script.h"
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
  TargetVersions target = targetVersionsOf(platform::ownSystem());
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
  std::optional<RebuildCheck> rebuild;
  if (state.rebuildChanged) rebuild = RebuildCheck{{}, state.debugValue == "on"};
  std::size_t givenSources = 0;
  StringList listed =
      collectSources(state.sources, state.utf16, state.moduleRoots, discoveryRules(state),
                     rebuild ? &rebuild->digests : nullptr, &givenSources);
  const auto firstFound = listed.begin() + static_cast<std::ptrdiff_t>(givenSources);
  const StringList sources(listed.begin(), firstFound);
  const StringList found(firstFound, listed.end());

  return runBuild(state.compiler, lineEntries(sources, found, state.otherFiles, state.switches),
                  state.clean, rebuild ? &*rebuild : nullptr);
}

}  // namespace kestrum
