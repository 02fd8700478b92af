#pragma once

#include <string_view>

#include "util/text.h"

namespace kestrum {

// cmd and the compilers' command-line and response-file readers pair the
// double quotes of the whole line, not of one item: an item with an odd
// number of them moves the quoting of every item after it, so that an
// operator that kestrum quoted for cmd ends up outside the quotes and runs
// a command. No form of the item keeps the line's quoting and the item's
// bytes both, so such an item is refused.
bool holdsUnpairedQuote(std::string_view entry);

// Throws at the first entry that holds an odd number of double quotes. The
// message is the entry in double quotes and then this reason.
void checkQuotesPaired(const StringList& entries);
inline constexpr std::string_view kUnpairedQuote =
    " holds an odd number of double quotes, which would change how the command interpreter "
    "reads the rest of the compiler line";

}  // namespace kestrum
