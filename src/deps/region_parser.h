#pragma once

// The reading of a D text's tokens as declarations and statements, as far
// as conditional compilation needs: blocks, conditions with their
// branches, attribute forms ("version (X):") that last to the end of their
// block, and the extent of one declaration or statement.

#include <optional>
#include <string_view>
#include <vector>

#include "deps/conditions.h"
#include "deps/d_lexer.h"
#include "deps/regions.h"

namespace kestrum {

// The stretches of `text` that the conditions surely leave out, in no
// order and possibly overlapping; none when the text nests deeper than
// kRegionNestingLimit. `versionsSet` and `debugsSet` are what the file's
// own assignments set.
std::optional<std::vector<TextRange>> readRegions(std::string_view text,
                                                  const std::vector<dlex::Token>& tokens,
                                                  const CompileConditions& conditions,
                                                  const std::vector<std::string_view>& versionsSet,
                                                  const std::vector<std::string_view>& debugsSet);

}  // namespace kestrum
