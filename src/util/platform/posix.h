#pragma once

// What the files of the POSIX layer share, and nothing outside
// src/util/platform/ includes.
//   posix.cpp          names and files, read, written, held, identified;
//                      standard output and standard error
//   posix_process.cpp  argument 0, the environment, the interpreter

#include <string>
#include <string_view>

namespace kestrum::platform::posix {

// The name as the system takes it: "\" turned into "/".
std::string systemName(std::string_view name);
// Throws "<name>: <system text>".
[[noreturn]] void fileFailure(std::string_view name, int code);

}  // namespace kestrum::platform::posix
