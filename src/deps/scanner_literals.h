#pragma once

// The string and character literals of a D text, for the import scanner:
// a comment marker inside one opens no comment. Found as D's lexer finds
// them, outside comments; nothing else of the text is lexed.

#include <cstddef>
#include <string_view>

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
  std::size_t commentEnd(std::size_t slash) const;
  Stretch stringAt(std::size_t quote) const;
  std::size_t escapedEnd(std::size_t from) const;
  std::size_t delimitedEnd(std::size_t from) const;
  std::size_t heredocEnd(std::size_t from) const;
  std::size_t characterEnd(std::size_t quote) const;

  std::string_view text_;
  std::size_t cursor_ = 0;  // in code, where the lexing goes on
  Stretch current_{0, 0};
};

}  // namespace kestrum
