#include "deps/scanner_literals.h"

#include "deps/d_bytes.h"

namespace kestrum {
namespace {

// One past the first `byte` at or after `from`; the end when none.
std::size_t pastByte(std::string_view text, std::size_t from, char byte) {
  const std::size_t at = dbytes::findByte(text, from, byte);
  return at == text.size() ? at : at + 1;
}

char closerOf(char opener) {
  switch (opener) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return '\0';
  }
}

bool isPrefix(char c) { return c == 'r' || c == 'x' || c == 'q'; }

}  // namespace

LiteralStretches::LiteralStretches(std::string_view text) : text_(text) {
  // A first line "#!..." names the interpreter of a script.
  if (text_.starts_with("#!")) cursor_ = dbytes::findLineEnd(text_, 2);
}

bool LiteralStretches::holds(std::size_t at) {
  while (current_.end <= at && cursor_ < text_.size()) current_ = next();
  return current_.begin <= at && at < current_.end;
}

LiteralStretches::Stretch LiteralStretches::next() {
  static constexpr dbytes::Stops kStops{"\"`'/"};
  const std::size_t size = text_.size();
  for (;;) {
    const std::size_t at = dbytes::findStop(text_, cursor_, kStops);
    if (at == size) {
      cursor_ = size;
      return {size, size};
    }
    Stretch found{at, size};
    switch (text_[at]) {
      case '/':
        cursor_ = commentEnd(at);
        continue;
      case '`':
        found.end = pastByte(text_, at + 1, '`');
        break;
      case '\'':
        found.end = characterEnd(at);
        break;
      default:
        found = stringAt(at);
        break;
    }
    cursor_ = found.end;
    return found;
  }
}

// Where code goes on after the "/" at `slash`: past the comment it opens,
// or right after it.
std::size_t LiteralStretches::commentEnd(std::size_t slash) const {
  const std::size_t size = text_.size();
  const char next = slash + 1 < size ? text_[slash + 1] : '\0';
  if (next == '/') return dbytes::findLineEnd(text_, slash + 2);
  if (next == '*') {
    const std::size_t close = dbytes::findPair(text_, slash + 2, '*', '/');
    return close == size ? size : close + 2;
  }
  if (next != '+') return slash + 1;
  std::size_t depth = 1;
  for (std::size_t at = slash + 2; at + 1 < size;) {
    at = dbytes::findEither(text_, at, '/', '+');
    if (at + 1 >= size) break;
    if (text_[at] == '/' && text_[at + 1] == '+') {
      ++depth;
      at += 2;
    } else if (text_[at] == '+' && text_[at + 1] == '/') {
      if (--depth == 0) return at + 2;
      at += 2;
    } else {
      ++at;
    }
  }
  return size;
}

// A prefix r, x or q counts when it starts a token; what ends a comment or
// a literal is never an identifier byte.
LiteralStretches::Stretch LiteralStretches::stringAt(std::size_t quote) const {
  const bool prefixed = quote > 0 && isPrefix(text_[quote - 1]) &&
                        (quote == 1 || !dbytes::isIdentifierByte(text_[quote - 2]));
  if (!prefixed) return {quote, escapedEnd(quote + 1)};
  if (text_[quote - 1] == 'q') return {quote - 1, delimitedEnd(quote + 1)};
  return {quote - 1, pastByte(text_, quote + 1, '"')};
}

std::size_t LiteralStretches::escapedEnd(std::size_t from) const {
  const std::size_t size = text_.size();
  for (std::size_t at = dbytes::findEither(text_, from, '"', '\\'); at < size;
       at = dbytes::findEither(text_, at + 2, '"', '\\')) {
    if (text_[at] == '"') return at + 1;
    if (at + 2 > size) break;
  }
  return size;
}

// q"(...)" and its kin nest their brackets; q"ID ... ID" is a heredoc; any
// other delimiter d ends the literal at the next d".
std::size_t LiteralStretches::delimitedEnd(std::size_t from) const {
  const std::size_t size = text_.size();
  if (from >= size) return size;
  const char open = text_[from];
  if (dbytes::isIdentifierStart(open)) return heredocEnd(from);
  if (const char close = closerOf(open)) {
    std::size_t depth = 0;
    for (std::size_t at = from; at < size; ++at) {
      if (text_[at] == open) {
        ++depth;
      } else if (text_[at] == close && --depth == 0) {
        return at + 1 < size && text_[at + 1] == '"' ? at + 2 : at + 1;
      }
    }
    return size;
  }
  const std::size_t close = dbytes::findPair(text_, from + 1, open, '"');
  return close == size ? size : close + 2;
}

// The literal ends after the first line that starts with the identifier
// and a quote.
std::size_t LiteralStretches::heredocEnd(std::size_t from) const {
  const std::size_t size = text_.size();
  std::size_t at = from;
  while (at < size && dbytes::isIdentifierByte(text_[at])) ++at;
  const std::string_view delimiter = text_.substr(from, at - from);
  for (at = dbytes::findLineEnd(text_, at); at < size; at = dbytes::findLineEnd(text_, at)) {
    at += dbytes::isUnicodeLineEnd(text_, at) ? dbytes::kUnicodeLineEndSize : 1;
    if (text_.substr(at, delimiter.size()) == delimiter &&
        text_.substr(at + delimiter.size(), 1) == "\"") {
      return at + delimiter.size() + 1;
    }
  }
  return size;
}

// A character literal: one byte, or a backslash and the byte after it, and
// then anything up to the closing quote (the rest of a UTF-8 character, of
// an escape such as \u20AC or \&amp;). A quote with no closing quote
// before the end of its line stands alone.
std::size_t LiteralStretches::characterEnd(std::size_t quote) const {
  const std::size_t size = text_.size();
  const std::size_t first = quote + 1;
  const std::size_t closeFrom = first + (first < size && text_[first] == '\\' ? 2 : 1);
  for (std::size_t at = first; at < size; ++at) {
    if (dbytes::isLineEndAt(text_, at)) break;
    if (at >= closeFrom && text_[at] == '\'') return at + 1;
  }
  return quote + 1;
}

}  // namespace kestrum
