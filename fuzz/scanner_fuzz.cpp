// Fuzz target for the import scanner: findImports against a literal
// statement-by-statement reading, and the fast splitWord against the walk
// that restarts at the first piece after every cut (same tokens, same
// budget outcome), for every word of the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deps/scanner.h"
#include "fuzz_support.h"

namespace {

using kestrum::StringList;
using kestrum::fuzz::check;

constexpr std::string_view kSeparators[] = {"\r\n", "//", "/*", "*/", "/+", "+/"};

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The walk as written: after every cut, start again at the first piece and
// the first separator; every failed search counts against the budget.
std::vector<std::string> literalSplitWord(std::string_view word) {
  std::vector<std::string> pieces{std::string(word)};
  int failures = 0;
  bool cut = true;
  while (cut) {
    cut = false;
    for (std::size_t p = 0; p < pieces.size() && !cut; ++p) {
      if (pieces[p].size() < 3) continue;
      for (std::string_view separator : kSeparators) {
        const std::size_t at = pieces[p].find(separator);
        if (at == std::string::npos) {
          if (++failures == kestrum::kSplitWordBudget) return {};
          continue;
        }
        const std::string piece = pieces[p];
        pieces[p] = piece.substr(at + separator.size());
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(p), std::string(separator));
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(p), piece.substr(0, at));
        cut = true;
        break;
      }
    }
  }
  std::vector<std::string> tokens;
  for (std::string& piece : pieces) {
    if (!piece.empty()) tokens.push_back(std::move(piece));
  }
  return tokens;
}

// A statement's sequence: tokens, and empty entries for the line-break
// marks (tokens are never empty).
std::vector<std::string> sequenceOf(std::string_view statement) {
  std::vector<std::string> sequence;
  std::size_t at = 0;
  while (at < statement.size()) {
    if (statement[at] == '\r' && at + 1 < statement.size() && statement[at + 1] == '\n') {
      sequence.emplace_back();
      at += 2;
    } else if (blank(statement[at])) {
      ++at;
    } else {
      std::size_t end = at;
      while (end < statement.size() && !blank(statement[end])) ++end;
      for (std::string& token : literalSplitWord(statement.substr(at, end - at))) {
        sequence.push_back(std::move(token));
      }
      at = end;
    }
  }
  return sequence;
}

StringList literalFindImports(std::string_view text) {
  std::vector<std::string_view> statements;
  if (!text.empty()) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at == text.size() || text[at] == ';') {
        statements.push_back(text.substr(start, at - start));
        start = at + 1;
      }
    }
  }

  StringList names;
  bool lineComment = false;
  bool blockComment = false;
  std::int32_t nestDepth = 0;
  for (std::string_view statement : statements) {
    enum { Idle, ExpectName, AfterName } state = Idle;
    for (const std::string& element : sequenceOf(statement)) {
      if (element.empty()) {
        lineComment = false;
        continue;
      }
      if (element == "//") lineComment = true;
      if (lineComment) continue;
      if (element == "/+") ++nestDepth;
      if (element == "+/") --nestDepth;
      if (nestDepth >= 1) continue;
      if (element == "/*") blockComment = true;
      if (element == "*/") blockComment = false;
      if (blockComment) continue;
      if (state == Idle) {
        if (element.find("import") != std::string::npos) state = ExpectName;
      } else if (state == ExpectName) {
        names.push_back(element);
        state = AfterName;
      } else if (element == ",") {
        state = ExpectName;
      } else {
        break;
      }
    }
  }
  return names;
}

void checkSplitWord(std::string_view word) {
  const std::vector<std::string_view> tokens = kestrum::splitWord(word);
  const std::vector<std::string> expected = literalSplitWord(word);
  check(tokens.size() == expected.size(), "splitWord token count or budget outcome");
  std::string joined;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    check(tokens[i] == expected[i], "splitWord token");
    check(tokens[i].data() >= word.data() && tokens[i].data() + tokens[i].size() <= word.data() + word.size(),
          "splitWord token is a view into the word");
    joined += tokens[i];
  }
  if (!tokens.empty()) check(joined == word, "splitWord tokens give the word back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kestrum::fuzz::asText(data, size);
  check(kestrum::findImports(text) == literalFindImports(text), "findImports");

  std::size_t at = 0;
  while (at < text.size()) {
    if (blank(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !blank(text[end])) ++end;
    checkSplitWord(text.substr(at, end - at));
    at = end;
  }
  return 0;
}
