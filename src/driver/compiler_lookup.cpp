#include "driver/compiler_lookup.h"

#include "util/interpreter.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {

std::string compilerCallName(std::string_view compiler) {
  std::string name(withoutOuter(compiler, " \t"));
  if (name.starts_with('"')) name = name.substr(1, name.find('"', 1) - 1);
  if (name.find_first_of("%\"") != std::string::npos) return {};
  return name;
}

std::string locateCompiler(std::string_view name) { return platform::commandProgram(name); }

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
