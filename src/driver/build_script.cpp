#include "driver/build_script.h"

#include "util/console.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

bool holds(std::string_view entry, std::string_view bytes) {
  return entry.find_first_of(bytes) != std::string_view::npos;
}

// Encloses an entry in double quotes, doubling the backslashes right before
// the closing quote so that the C runtime does not read them as an escape.
std::string quoted(std::string_view entry) {
  std::size_t trailing = 0;
  while (trailing < entry.size() && entry[entry.size() - 1 - trailing] == '\\') ++trailing;
  std::string out = "\"";
  out.append(entry);
  out.append(trailing, '\\');
  out.push_back('"');
  return out;
}

// cmd splits a line at blanks and runs what follows an unquoted "&" or "|"
// as a command of its own; quoting keeps each entry one argument.
std::string safeForCommandLine(std::string_view entry) {
  if (holds(entry, "\"")) return std::string(entry);
  if (holds(entry, " \t&|<>^")) return quoted(entry);
  return std::string(entry);
}

// A file name found on disk must reach the compiler as it is spelt, so the
// "%" that cmd would expand is doubled. Names that the user typed or
// configured keep their "%", which may name an environment variable.
std::string safeFoundFile(std::string_view entry) {
  if (holds(entry, "\"")) return std::string(entry);
  return safeForCommandLine(replaceAll(entry, "%", "%%"));
}

StringList safeFileEntries(const StringList& sources, std::size_t givenSources,
                           const StringList& otherFiles, bool expandedByCmd) {
  StringList entries;
  entries.reserve(sources.size() + otherFiles.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const bool found = i >= givenSources;
    entries.push_back(found && expandedByCmd ? safeFoundFile(sources[i])
                                             : safeForCommandLine(sources[i]));
  }
  for (const std::string& file : otherFiles) entries.push_back(safeForCommandLine(file));
  return entries;
}

StringList safeSwitchEntries(const StringList& switches) {
  StringList entries;
  entries.reserve(switches.size());
  for (const std::string& entry : switches) entries.push_back(safeForCommandLine(entry));
  return entries;
}

std::string commandLine(std::string_view first, const StringList& files,
                        const StringList& switches) {
  StringList words{std::string(first)};
  words.insert(words.end(), files.begin(), files.end());
  words.insert(words.end(), switches.begin(), switches.end());
  return joinWithSeparator(words, " ");
}

bool asksForCleaning(const StringList& switches) {
  bool clean = false;
  for (const std::string& entry : switches) {
    if (lowerCased(entry) == "-clean") clean = true;
  }
  return clean;
}

void deleteIfPresent(std::string_view name) {
  if (platform::fileExists(name)) platform::deleteFile(name);
}

void deleteObjectFiles(const StringList& sources) {
  for (const std::string& source : sources) {
    deleteIfPresent(withExtension(baseNameOf(source), "obj"));
  }
}

}  // namespace

BuildScript composeBuildScript(const StringList& sources, std::size_t givenSources,
                               const StringList& otherFiles, const StringList& switches) {
  const StringList safeSwitches = safeSwitchEntries(switches);
  BuildScript script;
  script.batchLine =
      commandLine("dmd", safeFileEntries(sources, givenSources, otherFiles, true), safeSwitches);
  if (script.batchLine.size() > kLongestBatchLine) {
    // Nothing expands a response file, so found names keep a single "%".
    script.usesResponseFile = true;
    script.responseFile =
        joinWithSeparator(safeFileEntries(sources, givenSources, otherFiles, false), " ");
    script.batchLine = commandLine("dmd @" + std::string(kResponseFileName), {}, safeSwitches);
  }
  return script;
}

void runBuild(const StringList& sources, std::size_t givenSources, const StringList& otherFiles,
              const StringList& switches, bool clean) {
  const BuildScript script = composeBuildScript(sources, givenSources, otherFiles, switches);
  clean = asksForCleaning(switches) || clean;

  if (script.usesResponseFile) {
    platform::writeWholeFile(kResponseFileName, script.responseFile);
  }
  platform::writeWholeFile(kBatchFileName, script.batchLine);

  // The compiler's output must follow what was printed before it.
  flushOutput();
  platform::runCommand(kBatchFileName);

  if (!clean) return;
  deleteObjectFiles(sources);
  if (script.usesResponseFile) deleteIfPresent(kResponseFileName);
  deleteIfPresent(kBatchFileName);
}

}  // namespace kestrum
