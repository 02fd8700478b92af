#pragma once

// Pure rules for starting the command interpreter.

#include <functional>
#include <string>
#include <string_view>

namespace kestrum {

// Whether a program's or a file's name says its folder or drive ("\", "/"
// or ":"), so that it is looked for there alone.
bool hasDirectoryPart(std::string_view name);

// Finds a program the way the command interpreter is located: a name without
// an extension is tried with .com, .exe and .bat in turn; a name without a
// directory part is looked for in the directories of searchPath (separated
// by ";") only, never in the current directory. Empty when nothing exists.
std::string locateProgram(std::string_view name, std::string_view searchPath,
                          const std::function<bool(const std::string&)>& exists);

// Finds a command the way the command interpreter finds the program a
// batch line calls: a name with a directory part where it says; a bare name
// in the current directory (".") first, then in the directories of
// searchPath. In each place the name itself when it has an extension, then
// the name with each extension of `extensions` (separated by ";", as
// PATHEXT; cmd's own list when it is empty). Empty when nothing exists.
std::string locateCommand(std::string_view name, std::string_view searchPath,
                          std::string_view extensions,
                          const std::function<bool(const std::string&)>& exists);

// Finds a program the way a POSIX shell finds the program of a command: a
// name with a directory part ("/", or the "\" that the POSIX layer reads as
// one) where it says; a bare name, as given, in each directory of
// searchPath, separated by ":". For the shell an empty directory is the
// current one; without `emptyIsCurrent` it is passed over. Empty when
// nothing exists.
std::string locateShellProgram(std::string_view name, std::string_view searchPath,
                               const std::function<bool(const std::string&)>& exists,
                               bool emptyIsCurrent);

// The interpreter's name (quoted when it holds a blank and no double quote),
// " /c " and the command text; for cmd.exe (by its file name, in any case)
// " /d /v:off /c ", so that no AutoRun command of the registry runs first
// and no "!" in the text is expanded, whatever the registry says.
std::string interpreterCommandLine(std::string_view interpreter, std::string_view commandText);

}  // namespace kestrum
