#pragma once

// The import scanner's rules carried out literally and slowly, for tests,
// benchmarks and fuzzers to hold the real scanner against. Not part of the
// program: the word walk here is quadratic in the number of cuts, and
// nothing is tuned.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "deps/scanner.h"

namespace kestrum::reference {

inline constexpr std::string_view kSeparators[] = {"\r\n", "//", "/*", "*/", "/+", "+/"};

inline bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct WordWalk {
  std::vector<std::string_view> tokens;  // empty when the budget was spent
  int failures = 0;                      // failed searches, up to the budget
  bool spent = false;
};

// The walk as written: pieces are searched for the separators in list order,
// a piece of fewer than three bytes is passed over, and after every cut the
// walk starts again at the first piece and the first separator, with the
// failure count carried on. Stops when the count reaches `budget`.
inline WordWalk walkWord(std::string_view word, int budget = kSplitWordBudget) {
  WordWalk walk;
  std::vector<std::string_view> pieces{word};
  bool cutThisWalk = true;
  while (cutThisWalk) {
    cutThisWalk = false;
    for (std::size_t p = 0; p < pieces.size() && !cutThisWalk; ++p) {
      const std::string_view piece = pieces[p];
      if (piece.size() < 3) continue;
      for (const std::string_view separator : kSeparators) {
        const std::size_t at = piece.find(separator);
        if (at == std::string_view::npos) {
          if (++walk.failures == budget) {
            walk.spent = true;
            return walk;
          }
          continue;
        }
        pieces[p] = piece.substr(0, at);
        const auto next = pieces.begin() + static_cast<std::ptrdiff_t>(p) + 1;
        pieces.insert(next, {piece.substr(at, 2), piece.substr(at + 2)});
        cutThisWalk = true;
        break;
      }
    }
  }
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) walk.tokens.push_back(piece);
  }
  return walk;
}

inline std::vector<std::string_view> splitWord(std::string_view word) {
  return walkWord(word).tokens;
}

// One element of a statement's sequence: a token, or a line-break mark.
struct Element {
  bool lineBreak = false;
  std::string_view token;
};

inline std::vector<std::string_view> statementsOf(std::string_view text) {
  std::vector<std::string_view> statements;
  if (text.empty()) return statements;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == ';') {
      statements.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return statements;
}

inline std::vector<Element> sequenceOf(std::string_view statement) {
  std::vector<Element> sequence;
  std::size_t at = 0;
  while (at < statement.size()) {
    if (statement[at] == '\r' && at + 1 < statement.size() && statement[at + 1] == '\n') {
      sequence.push_back({true, {}});
      at += 2;
    } else if (isWhiteSpace(statement[at])) {
      ++at;
    } else {
      std::size_t end = at;
      while (end < statement.size() && !isWhiteSpace(statement[end])) ++end;
      for (const std::string_view token : splitWord(statement.substr(at, end - at))) {
        sequence.push_back({false, token});
      }
      at = end;
    }
  }
  return sequence;
}

// Statement by statement: the whole sequence is built first, then read by
// the comment filter and the import state machine.
inline StringList findImports(std::string_view text) {
  StringList names;
  bool lineComment = false;
  bool blockComment = false;
  std::int32_t nestDepth = 0;
  for (const std::string_view statement : statementsOf(text)) {
    enum class State { kIdle, kExpectName, kAfterName } state = State::kIdle;
    for (const Element& element : sequenceOf(statement)) {
      if (element.lineBreak) {
        lineComment = false;
        continue;
      }
      const std::string_view token = element.token;
      if (token == "//") lineComment = true;
      if (lineComment) continue;
      if (token == "/+") ++nestDepth;
      if (token == "+/") --nestDepth;
      if (nestDepth >= 1) continue;
      if (token == "/*") blockComment = true;
      if (token == "*/") blockComment = false;
      if (blockComment) continue;
      if (state == State::kIdle) {
        if (token.find("import") != std::string_view::npos) state = State::kExpectName;
      } else if (state == State::kExpectName) {
        names.emplace_back(token);
        state = State::kAfterName;
      } else if (token == ",") {
        state = State::kExpectName;
      } else {
        break;
      }
    }
  }
  return names;
}

}  // namespace kestrum::reference
