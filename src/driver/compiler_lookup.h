#pragma once

// The program file that cmd starts for the batch line's call, looked up as
// cmd looks it up.

#include <string>
#include <string_view>

namespace kestrum {

// The exit status cmd gives a line whose program it cannot find.
inline constexpr int kCommandNotFoundStatus = 9009;

// The program name of the call as cmd reads it: without the blanks around
// it, a name in double quotes ending at the closing one. Empty when cmd
// would change it first (a "%", a double quote left inside).
std::string compilerCallName(std::string_view compiler);

// The file cmd starts for the name: one with a directory part where it
// says, a bare one in the current directory first, then along PATH; each
// as it is when it has an extension, then with PATHEXT's. Empty when there
// is none.
std::string locateCompiler(std::string_view name);

// After the batch file's run: when cmd could not start the compiler and
// it is nowhere cmd looks, one line on standard error names it and the
// places looked in.
void reportMissingCompiler(std::string_view compiler, int status);

}  // namespace kestrum
