#pragma once

// The string and character literals of a D text, for the import scanner:
// a comment marker inside one opens no comment. Found with D's lexer
// (deps/d_lexer.h), outside comments; nothing else of the text is lexed.

#include <cstddef>
#include <string_view>

#include "deps/d_lexer.h"

namespace kestrum {

// Literals are handed out in text order, each found when a question first
// reaches it, so a text is lexed only as far as the scanner asks.
class LiteralStretches {
 public:
  explicit LiteralStretches(std::string_view text);

  // Whether the byte at `at` belongs to a literal, from its prefix to its
  // closing quote. `at` never decreases from one call to the next.
  bool holds(std::size_t at);

 private:
  struct Stretch {
    std::size_t begin;
    std::size_t end;  // one past the last byte
  };
  Stretch next();
  void goOnAt(std::size_t at);

  std::string_view text_;
  std::size_t cursor_;  // in code, where the lexing goes on
  dlex::CodeRun run_;   // the code from the last comment or literal on
  Stretch current_{0, 0};
};

}  // namespace kestrum
