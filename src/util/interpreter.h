#pragma once

// Pure rules for starting the command interpreter.

#include <functional>
#include <string>
#include <string_view>

namespace kestrum {

// Finds a program the way the command interpreter is located: a name without
// an extension is tried with ".com", ".exe" and ".bat"; a name without a
// directory part is looked for in the directories of searchPath (separated
// by ";") only, never in the current directory. Empty when nothing exists.
std::string locateProgram(std::string_view name, std::string_view searchPath,
                          const std::function<bool(const std::string&)>& exists);

// The interpreter's name (quoted when it holds a blank and no double quote),
// " /c " and the command text; for cmd.exe (by its file name, in any case)
// " /d /v:off /c ", so that no AutoRun command of the registry runs first
// and no "!" in the text is expanded, whatever the registry says.
std::string interpreterCommandLine(std::string_view interpreter, std::string_view commandText);

}  // namespace kestrum
