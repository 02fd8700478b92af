#pragma once

// The import scanner: finds the module names of the import lists in D
// source text, following line, block and nesting comments as D nests them.
// Not a lexer: string literals are read as code. Conditional compilation
// is read by the lexer of regions.h, which leaves out the names in what
// the compiler surely does not compile.

#include <string_view>
#include <vector>

#include "deps/conditions.h"
#include "util/text.h"

namespace kestrum {

// A word that spends this many failed separator searches gives no token.
inline constexpr int kSplitWordBudget = 100000;

// Cuts one word (no white space) at the comment markers "\r\n", "//", "/*",
// "*/", "/+" and "+/". The tokens are views into the word; an empty list
// when the word spends the whole search budget.
std::vector<std::string_view> splitWord(std::string_view word);

// The module names of a UTF-8 source text, in text order: the modules of
// each import list, without aliases and selected symbols, and only names
// that are well-formed module names.
StringList findImports(std::string_view text);
// The same names but those whose first byte lies in a stretch that is
// surely not compiled under the conditions.
StringList findImports(std::string_view text, const CompileConditions& conditions);

}  // namespace kestrum
