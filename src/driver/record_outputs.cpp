#include "driver/record_outputs.h"

#include <optional>
#include <string_view>

#include "driver/compiler_outputs.h"

namespace kestrum {
namespace {

// The value of a switch "-xx<value>" or "-xx=<value>".
std::optional<std::string> switchValue(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix)) return std::nullopt;
  entry.remove_prefix(prefix.size());
  if (entry.starts_with('=')) entry.remove_prefix(1);
  return std::string(entry);
}

// The last value of a switch: the compilers take the last one given.
std::optional<std::string> lastValue(const StringList& switches, std::string_view prefix) {
  std::optional<std::string> value;
  for (const std::string& entry : switches) {
    if (std::optional<std::string> found = switchValue(entry, prefix)) value = std::move(found);
  }
  return value;
}

bool cmdWouldChange(std::string_view name) { return name.find_first_of("%\"") != name.npos; }

}  // namespace

BuildOutputs buildOutputs(const StringList& sources, const StringList& otherFiles,
                          const StringList& switches) {
  for (const std::string& file : otherFiles) {
    if (file.starts_with('@'))
      return {{}, file + " gives the compiler arguments that kestrum does not read"};
  }
  for (const char* writesNothing : {"-o-", "-run"}) {
    if (listContains(switches, writesNothing)) {
      return {{}, "the switch " + std::string(writesNothing) + " leaves no output to compare"};
    }
  }
  for (const char* prefix : {"-of", "-od"}) {
    const std::optional<std::string> value = lastValue(switches, prefix);
    if (value && cmdWouldChange(*value)) {
      return {{}, "the output name " + *value + " holds a \"%\" or a double quote"};
    }
  }
  const CompilerOutputs outputs = compilerOutputs(sources, otherFiles, switches);
  if (!outputs.output) return {{}, "the compiler's output cannot be named from its call"};
  if (!outputs.output->empty()) return {{*outputs.output}, {}};
  if (!outputs.objects) return {{}, "the compiler's object files cannot be named from its call"};
  if (outputs.objects->empty()) return {{}, "the call writes no file to compare"};
  return {*outputs.objects, {}};
}

StringList stringImportFolders(const StringList& switches) {
  StringList folders;
  for (const std::string& entry : switches) {
    if (std::optional<std::string> folder = switchValue(entry, "-J")) {
      folders.push_back(std::move(*folder));
    }
  }
  return folders;
}

}  // namespace kestrum
