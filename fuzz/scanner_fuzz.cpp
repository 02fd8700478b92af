// Fuzz target for the import scanner: findImports against the literal
// statement-by-statement reading (string and character literals and
// U+2028/U+2029 line ends included), with and without the conditions of a run
// (chosen by the first byte) against the plain reading of conditional
// compilation, and the fast splitWord against the walk that restarts at
// the first piece after every cut (same tokens, same budget outcome), for
// every word of the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "deps/scanner.h"
#include "fuzz_support.h"
#include "support/scanner_reference.h"

namespace {

using kestrum::fuzz::check;

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkSplitWord(std::string_view word) {
  const std::vector<std::string_view> tokens = kestrum::splitWord(word);
  const kestrum::reference::WordWalk walk = kestrum::reference::walkWord(word);
  // A word is never empty, so only a spent budget gives no token.
  check(tokens.empty() == walk.spent, "splitWord budget outcome");
  check(tokens == walk.tokens, "splitWord tokens");
  std::string joined;
  for (const std::string_view token : tokens) {
    check(!token.empty() && within(token, word), "splitWord token is a view into the word");
    joined += token;
  }
  if (!walk.spent) check(joined == word, "splitWord tokens give the word back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kestrum::fuzz::asText(data, size);
  check(kestrum::findImports(text) == kestrum::reference::findImports(text), "findImports");
  if (!text.empty()) {
    const kestrum::CompileConditions conditions =
        kestrum::fuzz::conditionsFrom(static_cast<unsigned char>(text[0]));
    const std::string_view source = text.substr(1);
    const kestrum::StringList found = kestrum::findImports(source, conditions);
    // A text whose token string never closes is one the compiler rejects.
    if (!kestrum::reference::holdsUnclosedTokenString(source)) {
      check(found == kestrum::reference::findImports(source, conditions),
            "findImports under conditions");
    }
  }

  std::size_t at = 0;
  while (at < text.size()) {
    if (kestrum::reference::isWhiteSpace(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !kestrum::reference::isWhiteSpace(text[end])) ++end;
    checkSplitWord(text.substr(at, end - at));
    at = end;
  }
  return 0;
}
