#include "driver/run.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "deps/sources.h"
#include "deps/target_versions.h"
#include "driver/compiler_outputs.h"
#include "driver/grouped_build.h"
#include "driver/one_call_build.h"
#include "driver/rebuild_record.h"
#include "driver/settings_phase.h"
#include "driver/usage.h"
#include "util/console.h"
#include "util/failure.h"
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

// "--help" and "--version", spelt exactly so, among the command line's
// items before a "-run" (after it they are the program's): kestrum's own
// requests, which build nothing.
enum class OwnRequest { kNone, kHelp, kVersion };
OwnRequest ownRequest(const StringList& arguments) {
  for (auto item = arguments.begin() + 1; item != arguments.end() && *item != "-run"; ++item) {
    if (*item == "--help") return OwnRequest::kHelp;
    if (*item == "--version") return OwnRequest::kVersion;
  }
  return OwnRequest::kNone;
}

// A program that cannot be named stops the run before the settings phase
// writes anything: the command line alone tells that already, as the
// settings' switches can only add to what keeps a name from being told.
void checkProgramOfCommandLine(const StringList& items) {
  RunState commandLine;
  classifyCommandLine(items, commandLine);
  if (commandLine.programArguments) programToRun(commandLine);
}

// The build's status, or once it succeeded, the program's.
int runAfterBuild(const std::string& program, const StringList& arguments, int buildStatus) {
  if (buildStatus != 0) return buildStatus;
  // What the build printed comes before what the program prints.
  flushOutput();
  return platform::runProgram(program, arguments);
}

}  // namespace

void classifyCommandLine(const StringList& items, RunState& state) {
  const auto run = std::find(items.begin(), items.end(), "-run");
  classifyItems(StringList(items.begin(), run), state);
  if (run == items.end()) return;
  if (run + 1 == items.end()) throw Failure("-run names no source: -run SOURCE.d [arguments]");
  addOnce(state.sources, state.listedSources, *(run + 1));
  state.programArguments = StringList(run + 2, items.end());
}

std::string programToRun(const RunState& state) {
  const CompilerOutputs outputs = compilerOutputs(state.sources, state.otherFiles, state.switches);
  // cmd expands a "%" of the line, and a double quote ends the name early.
  if (!outputs.output || lowerCased(extensionOf(*outputs.output)) != "exe" ||
      outputs.output->find_first_of("%\"") != std::string::npos) {
    throw Failure(
        "-run cannot name the program this build makes (not with -c, -o-, -lib, -shared, -oq "
        "or an @file)");
  }
  return *outputs.output;
}

void classifyItems(const StringList& items, RunState& state) {
  for (const std::string& item : items) classifyItem(item, state);
}

int runSequence(const StringList& arguments) {
  if (arguments.size() <= 1) {
    printLine(kNoFilesText);
    return 0;
  }
  switch (ownRequest(arguments)) {
    case OwnRequest::kHelp:
      printUsage();
      return 0;
    case OwnRequest::kVersion:
      printVersion();
      return 0;
    case OwnRequest::kNone:
      break;
  }
  const StringList items(arguments.begin() + 1, arguments.end());
  checkProgramOfCommandLine(items);
  RunState state;
  loadSettings(arguments, state);

  classifyCommandLine(items, state);
  classifyItems(state.configuredWords, state);
  const std::string program = state.programArguments ? programToRun(state) : std::string();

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

  const int status =
      runGroupedBuild(state.compiler, lineEntries(sources, found, state.otherFiles, state.switches),
                      state.clean, rebuild ? &*rebuild : nullptr, grouped);
  return state.programArguments ? runAfterBuild(program, *state.programArguments, status) : status;
}

}  // namespace kestrum
