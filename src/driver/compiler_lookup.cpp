#include "driver/compiler_lookup.h"

#include <optional>

#include "util/interpreter.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {
namespace {

// What cmd takes for PATHEXT when the environment has none.
constexpr std::string_view kDefaultCommandExtensions = ".COM;.EXE;.BAT;.CMD";

bool isFile(const std::optional<platform::FileStamp>& stamp) { return stamp && !stamp->directory; }

bool hasDirectoryPart(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace

std::string compilerCallName(std::string_view compiler) {
  std::string name(withoutOuter(compiler, " \t"));
  if (name.starts_with('"')) name = name.substr(1, name.find('"', 1) - 1);
  if (name.find_first_of("%\"") != std::string::npos) return {};
  return name;
}

std::string locateCompiler(std::string_view name) {
  std::string extensions = platform::environmentVariable("PATHEXT");
  if (extensions.empty()) extensions = kDefaultCommandExtensions;
  return locateCommand(
      name, platform::environmentVariable("PATH"), extensions,
      [](const std::string& candidate) { return isFile(platform::fileStamp(candidate)); });
}

void reportMissingCompiler(std::string_view compiler, int status) {
  if (status != kCommandNotFoundStatus) return;
  const std::string name = compilerCallName(compiler);
  if (name.empty() || !locateCompiler(name).empty()) return;
  const std::string places = hasDirectoryPart(name)
                                 ? std::string("at that path, nor with an extension of PATHEXT")
                                 : "neither in the current directory nor along PATH (" +
                                       platform::environmentVariable("PATH") + ")";
  platform::writeStderr("The compiler " + name + " was not found, " + places +
                        std::string(platform::lineEnd()));
}

}  // namespace kestrum
