#pragma once

// The stretches of a D source text that the compiler surely does not
// compile: the inactive branches of version, debug and unittest
// conditions, read on D's tokens (comments, string and character literals
// are no code) as declarations and statements, and everything after
// __EOF__. The rooms: d_lexer (literal ends, tokens), block_skim (the
// blocks without conditions, passed unread) and region_parser.

#include <cstddef>
#include <string_view>
#include <vector>

#include "deps/conditions.h"

namespace kestrum {

struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last byte
  bool operator==(const TextRange&) const = default;
};

// Nesting deeper than this (braces and condition branches together; the
// bodies of statements and their else branches do not count) is not
// followed: the text is then read as if it had no inactive stretch.
inline constexpr int kRegionNestingLimit = 1000;
// A text longer than this, up to its last import, is read as if it had no
// inactive stretch: its tokens would take several times its size.
inline constexpr std::size_t kRegionTextLimit = 32 * 1024 * 1024;

// Sorted, apart and not empty, within the first `readUpTo` bytes of the
// text: what comes after them is not read, but for the version and debug
// assignments, which count wherever they stand. Whether a byte is
// compiled depends only on what precedes it, and on those. None for a text
// without "version", "debug", "unittest" and "__EOF__" before `readUpTo`.
std::vector<TextRange> inactiveRanges(std::string_view text, const CompileConditions& conditions,
                                      std::size_t readUpTo = std::string_view::npos);

}  // namespace kestrum
