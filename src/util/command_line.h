#pragma once

// Windows command-line splitting as the C runtime does it, as pure functions
// over the bytes that GetCommandLineA returns.

#include <string_view>

#include "util/text.h"

namespace kestrum {

// What separates arguments outside double quotes. The C runtime drops these
// around an argument, and cmd around a word of its own.
inline constexpr std::string_view kArgumentBlanks = " \t";
// The entry without the argument blanks at its start and its end: only
// those inside it keep it from being one argument.
std::string_view withoutArgumentBlanks(std::string_view entry);

// The rest of a full command line after the program name: the first token
// (a double quote toggles quoting, a blank or tab outside quotes ends it),
// then every byte from 0x01 to 0x20 is skipped.
std::string_view commandLineTail(std::string_view commandLine);

// Splits the arguments of a command-line tail: blanks and tabs outside
// double quotes separate (runs count once), double quotes group and are
// removed, 2n backslashes before a quote give n and the quote toggles
// quoting, 2n+1 give n and a literal quote, other backslashes are literal.
StringList splitCommandLine(std::string_view tail);

// The command line that hands a program these arguments, each whole, as
// splitCommandLine (and the C runtime) splits it: the program name first,
// in double quotes when it holds a blank or tab (no backslash escapes a
// quote in a program name); then each argument, as it is when it holds no
// blank, tab or double quote and is not empty, else in double quotes with
// the backslashes before a quote, and those at its end, doubled and each
// quote of its own escaped.
std::string programCommandLine(std::string_view program, const StringList& arguments);

}  // namespace kestrum
