#include "deps/d_lexer.h"

#include <algorithm>
#include <cstdint>

#include "deps/d_bytes.h"

namespace kestrum::dlex {

using dbytes::isIdentifierByte;

std::size_t interpreterLineEnd(std::string_view text) {
  return text.substr(0, 2) == "#!" ? dbytes::findEither(text, 2, '\n', '\r') : 0;
}

std::size_t lineCommentEnd(std::string_view text, std::size_t from) {
  return dbytes::findLineEnd(text, from);
}

// Documentation comments start their lines with "*": the search is for
// the "/", which they seldom hold, with a "*" before it.
std::size_t blockCommentEnd(std::string_view text, std::size_t from) {
  for (std::size_t at = dbytes::findByte(text, from + 1, '/'); at < text.size();
       at = dbytes::findByte(text, at + 1, '/')) {
    if (text[at - 1] == '*') return at + 1;
  }
  return text.size();
}

// Only a "/" or a "+" can open or close a level.
std::size_t nestingCommentEnd(std::string_view text, std::size_t from) {
  std::int64_t depth = 1;
  std::size_t at = from;
  while (at + 1 < text.size()) {
    at = dbytes::findEither(text, at, '/', '+');
    if (at + 1 >= text.size()) break;
    if (text[at] == '/' && text[at + 1] == '+') {
      ++depth;
      at += 2;
    } else if (text[at] == '+' && text[at + 1] == '/') {
      at += 2;
      if (--depth == 0) return at;
    } else {
      ++at;
    }
  }
  return text.size();
}

std::size_t commentEnd(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '/') return at;
  switch (text[at + 1]) {
    case '/':
      return lineCommentEnd(text, at + 2);
    case '*':
      return blockCommentEnd(text, at + 2);
    case '+':
      return nestingCommentEnd(text, at + 2);
    default:
      return at;
  }
}

std::size_t pastBlanksAndComments(std::string_view text, std::size_t at) {
  for (;;) {
    at = pastSpace(text, at);
    const std::size_t end = commentEnd(text, at);
    if (end == at) return at;
    at = end;
  }
}

std::size_t escapedStringEnd(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); at += 2) {
    at = dbytes::findEither(text, at, '\\', '"');
    if (at >= text.size()) break;
    if (text[at] == '"') return at + 1;
  }
  return text.size();
}

std::size_t rawStringEnd(std::string_view text, std::size_t from, char quote) {
  return std::min(text.size(), dbytes::findByte(text, from, quote) + 1);
}

// An escape or one character, then a quote. The character may take up to
// four bytes and the escape up to ten ('\U0010FFFF'), but for a named
// entity ('\&therefore;'), whose name runs to its ";".
std::size_t characterEnd(std::string_view text, std::size_t from) {
  constexpr std::size_t kLongestLiteral = 12;
  const std::size_t size = text.size();
  std::size_t at = from;
  if (at < size && text[at] == '\\') {
    at += 2;
    if (at - 1 < size && text[at - 1] == '&') {
      while (at < size && isIdentifierByte(text[at])) ++at;
      if (at < size && text[at] == ';') ++at;
    }
  }
  const std::size_t last = std::min(size, std::max(from + kLongestLiteral, at + 1));
  for (at = std::max(at, from + 1); at < last && !dbytes::isLineEnd(text[at]); ++at) {
    if (text[at] == '\'') return at + 1;
  }
  return from;
}

namespace {

// The identifier ends its line; the string ends at a line that starts
// with the identifier and a quote.
std::size_t heredocEnd(std::string_view text, std::size_t from) {
  const auto lineEnd = [text](std::size_t at) { return dbytes::findEither(text, at, '\n', '\r'); };
  std::size_t at = from;
  while (at < text.size() && isIdentifierByte(text[at])) ++at;
  const std::string_view delimiter = text.substr(from, at - from);
  for (at = lineEnd(at); at < text.size(); at = lineEnd(at)) {
    ++at;  // past the line end
    if (text.substr(at, delimiter.size()) == delimiter &&
        text.substr(at + delimiter.size(), 1) == "\"") {
      return at + delimiter.size() + 1;
    }
  }
  return text.size();
}

}  // namespace

std::size_t delimitedStringEnd(std::string_view text, std::size_t from) {
  const std::size_t size = text.size();
  if (from >= size) return size;
  const char open = text[from];
  const std::string_view pairs[] = {"()", "[]", "{}", "<>"};
  for (const std::string_view pair : pairs) {
    if (open != pair[0]) continue;
    std::int64_t depth = 0;
    for (std::size_t at = from; at < size; ++at) {
      if (text[at] == open) {
        ++depth;
      } else if (text[at] == pair[1] && --depth == 0) {
        return at + 1 < size && text[at + 1] == '"' ? at + 2 : at + 1;
      }
    }
    return size;
  }
  if (dbytes::isIdentifierStart(open)) return heredocEnd(text, from);
  for (std::size_t at = from + 1; at + 1 < size; ++at) {
    if (text[at] == open && text[at + 1] == '"') return at + 2;
  }
  return size;
}

Literal prefixedLiteral(std::string_view word, char open) {
  if (open == '"') {
    if (word == "r" || word == "x") return Literal::kRaw;
    if (word == "q") return Literal::kDelimited;
    if (word == "i") return Literal::kEscaped;
  } else if (open == '`') {
    if (word == "i") return Literal::kRaw;
  } else if (open == '{') {
    if (word == "q" || word == "iq") return Literal::kTokenString;
  }
  return Literal::kNone;
}

Literal literalOpenedBy(std::string_view prefix, char open) {
  const Literal prefixed = prefixedLiteral(prefix, open);
  if (prefixed != Literal::kNone) return prefixed;
  if (open == '"') return Literal::kEscaped;
  return open == '`' ? Literal::kRaw : Literal::kNone;
}

std::size_t literalEnd(std::string_view text, Literal kind, std::size_t quote) {
  switch (kind) {
    case Literal::kEscaped:
      return escapedStringEnd(text, quote + 1);
    case Literal::kRaw:
      return rawStringEnd(text, quote + 1, text[quote]);
    case Literal::kDelimited:
      return delimitedStringEnd(text, quote + 1);
    default:
      return quote + 1;
  }
}

bool CodeRun::startsToken(std::string_view text, std::size_t at) {
  if (at == begin_) return true;
  const char before = text[at - 1];
  if (identifierBefore(text, at)) return false;
  if (before != '.') return true;
  while (boundary_ < at) {
    const char c = text[boundary_];
    ++boundary_;
    if (dbytes::isUnicodeLineEnd(text, boundary_ - 1)) {
      boundary_ += dbytes::kUnicodeLineEndSize - 1;
    } else if (dbytes::isIdentifierStart(c)) {
      boundary_ = identifierEnd(text, boundary_);
    } else if (dbytes::isDigit(c)) {
      while (boundary_ < text.size() &&
             (continuesIdentifier(text, boundary_) || text[boundary_] == '.')) {
        ++boundary_;
      }
    }
  }
  return boundary_ == at;
}

std::string_view CodeRun::prefixBefore(std::string_view text, std::size_t at) {
  std::size_t begin = at;
  while (begin > begin_ && at - begin < 3 && identifierBefore(text, begin)) --begin;
  if (begin == at || at - begin == 3 || dbytes::isDigit(text[begin]) || !startsToken(text, begin)) {
    return {};
  }
  return text.substr(begin, at - begin);
}

PlaceFinder::PlaceFinder(std::string_view text)
    : text_(text),
      interpreterLineEnd_(interpreterLineEnd(text)),
      code_(interpreterLineEnd_),
      run_(code_) {}

Place PlaceFinder::placeOfWord(std::size_t at, std::size_t size) {
  if (endsBefore(at)) return Place::kAfterEnd;
  const Place place = placeOf(at);
  if (place != Place::kCode) return place;
  const std::size_t end = at + size;
  if (!run_.startsToken(text_, at) || (end < text_.size() && continuesIdentifier(text_, end))) {
    return Place::kInsideToken;
  }
  return Place::kCode;
}

// Whether an __EOF__ token ends the text before `at`: each "__EOF__" up to
// there is looked at in turn, before `at` is.
bool PlaceFinder::endsBefore(std::size_t at) {
  constexpr std::string_view kEnd = "__EOF__";
  while (!ended_ && nextEnd_ < at) {
    const std::size_t found = dbytes::findTextByRareByte(text_, nextEnd_, kEnd, 2);
    if (found >= at) {
      nextEnd_ = found;
      break;
    }
    nextEnd_ = found + kEnd.size();
    if (placeOfWord(found, kEnd.size()) == Place::kCode) ended_ = true;
  }
  return ended_;
}

// Where the comment or literal at the next stop ends, and which it is; a
// "/" or quote that opens neither is code of one byte.
void PlaceFinder::lexStop() {
  const std::size_t stop = nextStop_;
  std::size_t end = stop + 1;
  Place place = Place::kLiteral;
  switch (text_[stop]) {
    case '/':
      end = std::max(end, commentEnd(text_, stop));
      place = end == stop + 1 ? Place::kCode : Place::kComment;
      break;
    case '\'':
      end = characterEnd(text_, stop + 1);
      if (end == stop + 1) place = Place::kCode;
      break;
    default: {
      const std::string_view prefix = run_.prefixBefore(text_, stop);
      end = literalEnd(text_, literalOpenedBy(prefix, text_[stop]), stop);
      break;
    }
  }
  stopEnd_ = end;
  stopPlace_ = place;
}

Place PlaceFinder::placeOf(std::size_t at) {
  static constexpr dbytes::Stops kBoundaries{"/\"'`"};
  if (at < interpreterLineEnd_) return Place::kComment;
  for (;;) {
    if (!stopKnown_) {
      nextStop_ = dbytes::findStop(text_, code_, kBoundaries);
      stopKnown_ = true;
      stopEnd_ = 0;
    }
    if (at < nextStop_) return Place::kCode;
    // Lexed once, however many questions fall inside it.
    if (stopEnd_ == 0) lexStop();
    if (at < stopEnd_) {
      literalEnd_ = stopEnd_;
      return stopPlace_;
    }
    code_ = stopEnd_;
    run_ = CodeRun(stopEnd_);
    stopKnown_ = false;
  }
}

}  // namespace kestrum::dlex
