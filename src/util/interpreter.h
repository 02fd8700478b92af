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

// Finds a command the way the command interpreter finds the program a
// batch line calls: a name with a directory part where it says; a bare name
// in the current directory (".") first, then in the directories of
// searchPath. In each place the name itself when it has an extension, then
// the name with each extension of `extensions` (separated by ";", as
// PATHEXT). Empty when nothing exists.
std::string locateCommand(std::string_view name, std::string_view searchPath,
                          std::string_view extensions,
                          const std::function<bool(const std::string&)>& exists);

// The interpreter's name (quoted when it holds a blank and no double quote),
// " /c " and the command text; for cmd.exe (by its file name, in any case)
// " /d /c ", so that no AutoRun command of the registry runs first.
std::string interpreterCommandLine(std::string_view interpreter, std::string_view commandText);

}  // namespace kestrum
