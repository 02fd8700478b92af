#pragma once

// The blocks of a D text that hold no condition keyword, found without
// lexing the text: most of a text lies in function bodies without
// conditions, and no reading of regions needs their tokens.

#include <string_view>
#include <vector>

#include "deps/d_lexer.h"

namespace kestrum {

// The skim follows the lexer's rules but looks only at the bytes that can
// open or close a comment, a literal or a block, and at the words that may
// be condition keywords or __EOF__. Replaces `passed` with the blocks found,
// sorted, none within another.
void skimBlocks(std::string_view text, std::vector<dlex::PassedBlock>& passed);

}  // namespace kestrum
