#include "driver/build_outputs.h"

#include <optional>
#include <string_view>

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

// The compiler takes "\\", "/" and a drive's ":" as separators.
std::string fileNameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

bool isAbsolute(std::string_view path) {
  return path.starts_with('\\') || path.starts_with('/') || (path.size() >= 2 && path[1] == ':');
}

std::string withDefaultExtension(const std::string& name, std::string_view extension) {
  return extensionOf(fileNameOf(name)).empty() ? name + "." + std::string(extension) : name;
}

std::string inFolder(const std::optional<std::string>& folder, const std::string& name) {
  if (!folder || folder->empty() || isAbsolute(name)) return name;
  const char last = folder->back();
  return *folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

bool cmdWouldChange(std::string_view name) { return name.find_first_of("%\"") != name.npos; }

BuildOutputs objectFiles(const StringList& sources, const StringList& switches,
                         const std::optional<std::string>& named,
                         const std::optional<std::string>& folder) {
  BuildOutputs outputs;
  if (named) {
    outputs.files.push_back(withDefaultExtension(*named, "obj"));
    return outputs;
  }
  const bool keepPaths = listContains(switches, "-op");
  for (const std::string& source : sources) {
    if (lowerCased(extensionOf(source)) == "di") continue;
    outputs.files.push_back(
        inFolder(folder, withExtension(keepPaths ? source : fileNameOf(source), "obj")));
  }
  if (outputs.files.empty()) outputs.unnamed = "no source gives an object file";
  return outputs;
}

}  // namespace

BuildOutputs buildOutputs(const StringList& sources, const StringList& switches) {
  for (const char* writesNothing : {"-o-", "-run"}) {
    if (listContains(switches, writesNothing)) {
      return {{}, "the switch " + std::string(writesNothing) + " leaves no output to compare"};
    }
  }
  const std::optional<std::string> named = lastValue(switches, "-of");
  const std::optional<std::string> folder = lastValue(switches, "-od");
  for (const std::optional<std::string>& value : {named, folder}) {
    if (value && cmdWouldChange(*value)) {
      return {{}, "the output name " + *value + " holds a \"%\" or a double quote"};
    }
  }
  if (listContains(switches, "-c")) return objectFiles(sources, switches, named, folder);
  if (!named && sources.empty()) return {{}, "no source names the output"};
  const bool library = listContains(switches, "-lib");
  const std::string_view extension =
      library ? "lib" : (listContains(switches, "-shared") ? "dll" : "exe");
  const std::string name = named ? withDefaultExtension(*named, extension)
                                 : withExtension(fileNameOf(sources.front()), extension);
  return {{library ? inFolder(folder, name) : name}, {}};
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
