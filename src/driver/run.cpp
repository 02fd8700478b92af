#include "driver/run.h"

#include "deps/sources.h"
#include "driver/build_script.h"
#include "driver/settings_phase.h"
#include "util/console.h"

namespace kestrum {
namespace {

void addOnce(StringList& list, const std::string& item) {
  if (!listContains(list, item)) list.push_back(item);
}

void classifyItem(const std::string& item, RunState& state) {
  if (!item.empty() && item.front() == '-') {
    if (item == "-clean") {
      state.clean = true;
    } else if (item == "-utf16") {
      state.utf16 = true;
    } else {
      addOnce(state.switches, item);
    }
    return;
  }
  const std::string extension = lowerCased(extensionOf(item));
  if (extension == "d" || extension == "di") {
    addOnce(state.sources, item);
  } else {
    state.otherFiles.push_back(item);
  }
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

  // Discovery lists the module files it found after the sources.
  StringList found = collectSources(state.sources, state.utf16, state.moduleRoots);
  found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(state.sources.size()));

  return runBuild(state.compiler,
                  lineEntries(state.sources, found, state.otherFiles, state.switches), state.clean);
}

}  // namespace kestrum
