#pragma once

// What the entries of the compiler call must be for the call to reach the
// compiler as they stand: each check throws a Failure naming the entry
// before anything is written.

#include <string>
#include <string_view>

#include "driver/batch_line.h"

namespace kestrum {

// Throws when the compiler or an entry holds a byte that no batch line can
// carry: below 0x20, other than a tab. cmd ends the line at CR or LF and
// runs what follows as a command of its own; a zero byte ends what it
// reads. The message is the first such text, control bytes escaped, in
// double quotes and then this reason.
void checkCarriedByCmd(std::string_view compiler, const LineEntries& entries);
inline constexpr std::string_view kNotCarriedByCmd =
    " holds a control character, which the command interpreter cannot pass on";

// cmd, and the compilers' readers of a command line and of a response
// file, pair the double quotes of the whole line, not of one entry: an
// entry with an odd number of them moves the quoting of every entry after
// it, so that an operator quoted for cmd ends up outside the quotes and runs
// a command. Any form that kept cmd's quoting would add or drop a quote
// that the compiler then reads, so such an entry is refused.
bool holdsUnpairedQuote(std::string_view text);

// Throws at the compiler or the first entry that holds an odd number of
// double quotes. The message is that text in double quotes and then this
// reason.
void checkQuotesPaired(std::string_view compiler, const LineEntries& entries);
inline constexpr std::string_view kUnpairedQuote =
    " holds an odd number of double quotes, which would change how the command interpreter "
    "reads the rest of the compiler line";

// Throws the encoding failure at the first switch that is not well-formed
// UTF-8: switches are read as text (the any-case "-clean" test) and reach
// the compiler as text.
void checkSwitchEncoding(const LineEntries& entries);

// The batch line in the console's code page, as cmd reads the batch file.
// A letter that the code page lacks would reach the compiler as a
// look-alike or a "?": another file, another program. So such a letter
// throws, naming the entry that holds it; malformed UTF-8 throws the
// encoding failure.
std::string interpreterLine(std::string_view batchLine, std::string_view compiler,
                            const LineEntries& entries);
// The reason of that failure, after the entry in double quotes.
inline constexpr std::string_view kNotInConsoleCodePage =
    " holds a letter that the console's code page cannot carry, so the command interpreter "
    "cannot pass it on";

}  // namespace kestrum
