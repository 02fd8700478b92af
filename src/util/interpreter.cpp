#include "util/interpreter.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "util/text.h"

namespace kestrum {

bool hasDirectoryPart(std::string_view name) {
  // The system takes "/" as it takes "\".
  return name.find_first_of("\\/:") != std::string_view::npos;
}

namespace {

// The extensions that a program name without one is tried with, in order:
// those that the command interpreter runs.
constexpr std::string_view kProgramExtensions[] = {".com", ".exe", ".bat"};

// The names to try for a program: as given when it has an extension,
// otherwise with each of the extensions.
StringList programCandidates(std::string_view name) {
  if (!extensionOf(name).empty()) return {std::string(name)};
  StringList candidates;
  for (const std::string_view extension : kProgramExtensions) {
    candidates.push_back(std::string(name) + std::string(extension));
  }
  return candidates;
}

// The interpreter's file name, compared in ASCII letters only: the path
// comes from the environment in any code page.
bool isCmd(std::string_view interpreter) {
  constexpr std::string_view kCmd = "cmd.exe";
  std::string_view name = interpreter;
  while (name.ends_with('"')) name.remove_suffix(1);
  const std::size_t separator = name.find_last_of("\\/:\"");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  return name.size() == kCmd.size() &&
         std::equal(name.begin(), name.end(), kCmd.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

std::string locateProgram(std::string_view name, std::string_view searchPath,
                          const std::function<bool(const std::string&)>& exists) {
  // An empty name names no program; left alone it would turn into the
  // bare candidates ".com", ".exe" and ".bat" in every search directory.
  if (name.empty()) return {};
  const StringList candidates = programCandidates(name);
  if (hasDirectoryPart(name)) {
    for (const std::string& candidate : candidates) {
      if (exists(candidate)) return candidate;
    }
    return {};
  }
  // A bare name is deliberately not looked for in the current directory:
  // a build tree must not be able to plant its own interpreter.
  for (const std::string& directory : splitAtSeparator(searchPath, ";")) {
    if (directory.empty()) continue;
    for (const std::string& candidate : candidates) {
      std::string path = inFolder(directory, candidate);
      if (exists(path)) return path;
    }
  }
  return {};
}

std::string locateCommand(std::string_view name, std::string_view searchPath,
                          std::string_view extensions,
                          const std::function<bool(const std::string&)>& exists) {
  // What cmd takes for PATHEXT when the environment has none.
  constexpr std::string_view kDefaultCommandExtensions = ".COM;.EXE;.BAT;.CMD";
  if (name.empty()) return {};
  if (extensions.empty()) extensions = kDefaultCommandExtensions;
  StringList candidates;
  if (!extensionOf(name).empty()) candidates.emplace_back(name);
  for (const std::string& extension : splitAtSeparator(extensions, ";")) {
    if (!extension.empty()) candidates.push_back(std::string(name) + extension);
  }
  StringList directories{""};
  if (!hasDirectoryPart(name)) {
    directories = {"."};
    for (std::string& directory : splitAtSeparator(searchPath, ";")) {
      if (!directory.empty()) directories.push_back(std::move(directory));
    }
  }
  for (const std::string& directory : directories) {
    for (const std::string& candidate : candidates) {
      std::string path = inFolder(directory, candidate);
      if (exists(path)) return path;
    }
  }
  return {};
}

std::string locateShellProgram(std::string_view name, std::string_view searchPath,
                               const std::function<bool(const std::string&)>& exists,
                               bool emptyIsCurrent) {
  if (name.empty()) return {};
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return exists(std::string(name)) ? std::string(name) : std::string();
  }
  for (std::string& directory : splitAtSeparator(searchPath, ":")) {
    if (directory.empty()) {
      if (!emptyIsCurrent) continue;
      directory = ".";
    }
    if (directory.back() != '/') directory.push_back('/');
    std::string path = directory + std::string(name);
    if (exists(path)) return path;
  }
  return {};
}

std::string interpreterCommandLine(std::string_view interpreter, std::string_view commandText) {
  const bool needsQuotes = interpreter.find(' ') != std::string_view::npos &&
                           interpreter.find('"') == std::string_view::npos;
  std::string line;
  line.reserve(interpreter.size() + commandText.size() + 6);
  if (needsQuotes) line.push_back('"');
  line.append(interpreter);
  if (needsQuotes) line.push_back('"');
  // cmd first runs the commands of its AutoRun registry entries unless told
  // /d: one such as 'cd /d %USERPROFILE%' would make it run the batch file
  // of another directory. With the registry's DelayedExpansion set it would
  // expand "!VAR!" in a found name unless told /v:off. Other interpreters
  // may know neither.
  line.append(isCmd(interpreter) ? " /d /v:off /c " : " /c ");
  line.append(commandText);
  return line;
}

}  // namespace kestrum
