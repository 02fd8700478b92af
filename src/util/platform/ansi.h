#pragma once

// Conversions between UTF-8 and the ANSI code page, for the Windows layer:
// the 95/98/Me family takes file names and gives its command line and
// program path in that code page only.

#include <optional>
#include <string>
#include <string_view>

namespace kestrum::platform::ansi {

// All-ASCII text is returned as it is. Empty when the code page lacks a
// character of the text: no look-alike and no "?" stands in for it.
// Malformed UTF-8 throws Failure(kInvalidUtf8); a failing conversion throws
// "Couldn't convert string: " and the system's text.
std::optional<std::string> fromUtf8(std::string_view text);
// Every byte sequence of the code page has a UTF-8 form; a failing
// conversion throws as above.
std::string toUtf8(std::string_view text);

}  // namespace kestrum::platform::ansi
