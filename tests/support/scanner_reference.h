#pragma once

// The import scanner's rules carried out literally and slowly, for tests,
// benchmarks and fuzzers to hold the real scanner against. Not part of the
// program: the word walk here is quadratic in the number of cuts, and
// nothing is tuned.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "deps/scanner.h"
#include "support/region_reference.h"

namespace kestrum::reference {

inline constexpr std::string_view kSeparators[] = {"\r\n", "//", "/*", "*/", "/+", "+/"};

inline bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// U+2028 LINE SEPARATOR or U+2029 PARAGRAPH SEPARATOR at `at`: white space
// and a line end, as LF is.
inline bool isUnicodeLineEnd(std::string_view text, std::size_t at) {
  return text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9";
}
inline bool isLineEndAt(std::string_view text, std::size_t at) {
  return text[at] == '\n' || text[at] == '\r' || isUnicodeLineEnd(text, at);
}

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

// CR LF, a lone CR, a lone LF, U+2028 and U+2029 are one line-break mark
// each.
inline std::vector<Element> sequenceOf(std::string_view statement) {
  std::vector<Element> sequence;
  std::size_t at = 0;
  while (at < statement.size()) {
    if (statement[at] == '\r' && at + 1 < statement.size() && statement[at + 1] == '\n') {
      sequence.push_back({true, {}});
      at += 2;
    } else if (statement[at] == '\r' || statement[at] == '\n') {
      sequence.push_back({true, {}});
      ++at;
    } else if (isUnicodeLineEnd(statement, at)) {
      sequence.push_back({true, {}});
      at += 3;
    } else if (isWhiteSpace(statement[at])) {
      ++at;
    } else {
      std::size_t end = at;
      while (end < statement.size() && !isWhiteSpace(statement[end]) &&
             !isUnicodeLineEnd(statement, end)) {
        ++end;
      }
      for (const std::string_view token : splitWord(statement.substr(at, end - at))) {
        sequence.push_back({false, token});
      }
      at = end;
    }
  }
  return sequence;
}

inline bool inIdentifier(unsigned char c) {
  return c == '_' || c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

inline bool isKeyword(std::string_view token) {
  if (token == "import") return true;
  return token.size() > 6 && token.ends_with("import") &&
         !inIdentifier(static_cast<unsigned char>(token[token.size() - 7]));
}

inline bool isModuleName(std::string_view piece) {
  if (piece.empty() || piece.front() == '.' || piece.back() == '.') return false;
  if (piece.find("..") != std::string_view::npos) return false;
  for (std::size_t at = 0; at < piece.size(); ++at) {
    const auto c = static_cast<unsigned char>(piece[at]);
    if (c == '.') continue;
    if (!inIdentifier(c)) return false;
    if (c >= '0' && c <= '9' && (at == 0 || piece[at - 1] == '.')) return false;
  }
  return true;
}

// One mark for each byte of the text that belongs to a string or character
// literal, from its prefix to its closing quote, as D's lexer reads the
// text token by token from its start. A first line "#!..." (to LF or CR)
// is no code; comments hold no literal. An identifier (letters, digits,
// "_" and bytes from 0x80 on, but never U+2028 or U+2029) or a number (a
// digit, then identifier bytes and dots) is read whole, and the identifier
// right before a quote may be its prefix: r"..." and x"..." take no
// escapes, i"..." takes them as "..." does, i`...` is `...`, and q"(...)",
// q"[...]", q"{...}" and q"<...>" nest their brackets, q"ID ... ID" ends
// after a line (LF or CR) that starts with ID and a quote, q"d...d" at the
// next d and quote; any other identifier is no prefix. '...' starts with
// one byte or an escape (a backslash and a byte, or "\&", a name and its
// ";"); its closing quote is the first after that, up to the 12th byte
// after the opening quote or the byte right after the escape, whichever is
// further, and before any LF or CR; the quote is code alone when there is
// none. An unclosed literal or comment runs to the end.
inline std::vector<bool> literalBytes(std::string_view text) {
  const std::size_t size = text.size();
  std::vector<bool> marks(size, false);
  const auto mark = [&](std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end && at < size; ++at) marks[at] = true;
  };
  const auto byteAt = [&](std::size_t at) { return at < size ? text[at] : '\0'; };
  const auto inWord = [&](std::size_t at) {
    return at < size && inIdentifier(static_cast<unsigned char>(text[at])) &&
           !isUnicodeLineEnd(text, at);
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Past the first `quote` from `from` on.
  const auto pastQuote = [&](std::size_t from, char quote) {
    while (from < size && text[from] != quote) ++from;
    return std::min(size, from + 1);
  };
  const auto pastEscaped = [&](std::size_t from) {
    while (from < size && text[from] != '"') from += text[from] == '\\' ? 2 : 1;
    return std::min(size, from + 1);
  };
  // From the delimiter of q"...".
  const auto pastDelimited = [&](std::size_t from) {
    if (from >= size) return size;
    const char open = text[from];
    const char close = open == '('   ? ')'
                       : open == '[' ? ']'
                       : open == '{' ? '}'
                       : open == '<' ? '>'
                                     : '\0';
    if (close != '\0') {
      int depth = 0;
      for (std::size_t k = from; k < size; ++k) {
        if (text[k] == open) ++depth;
        if (text[k] == close && --depth == 0) return byteAt(k + 1) == '"' ? k + 2 : k + 1;
      }
      return size;
    }
    if (inIdentifier(static_cast<unsigned char>(open)) && !isDigit(open)) {
      std::size_t idEnd = from;
      while (idEnd < size && inIdentifier(static_cast<unsigned char>(text[idEnd]))) ++idEnd;
      const std::string closing = std::string(text.substr(from, idEnd - from)) + "\"";
      for (std::size_t k = idEnd; k < size; ++k) {
        if ((text[k] == '\n' || text[k] == '\r') && text.substr(k + 1).starts_with(closing)) {
          return k + 1 + closing.size();
        }
      }
      return size;
    }
    std::size_t k = from + 1;
    while (k < size && !(text[k] == open && byteAt(k + 1) == '"')) ++k;
    return std::min(size, k + 2);
  };
  // From the opening quote; the position after it when there is no literal.
  const auto pastCharacter = [&](std::size_t quote) {
    std::size_t k = quote + 2;
    if (byteAt(quote + 1) == '\\') {
      k = quote + 3;
      if (byteAt(quote + 2) == '&') {
        while (k < size && inIdentifier(static_cast<unsigned char>(text[k]))) ++k;
        if (byteAt(k) == ';') ++k;
      }
    }
    const std::size_t last = std::max(quote + 13, k + 1);
    for (; k < size && k < last && text[k] != '\n' && text[k] != '\r'; ++k) {
      if (text[k] == '\'') return k + 1;
    }
    return quote + 1;
  };

  std::size_t at = 0;
  if (text.starts_with("#!")) {
    while (at < size && text[at] != '\n' && text[at] != '\r') ++at;
  }
  while (at < size) {
    const char c = text[at];
    if (isUnicodeLineEnd(text, at)) {
      at += 3;
    } else if (isDigit(c)) {
      while (inWord(at) || byteAt(at) == '.') ++at;
    } else if (inWord(at)) {
      const std::size_t begin = at;
      while (inWord(at)) ++at;
      const std::string_view word = text.substr(begin, at - begin);
      const char quote = byteAt(at);
      if ((word == "r" || word == "x") && quote == '"') {
        at = pastQuote(at + 1, '"');
      } else if (word == "i" && quote == '"') {
        at = pastEscaped(at + 1);
      } else if (word == "i" && quote == '`') {
        at = pastQuote(at + 1, '`');
      } else if (word == "q" && quote == '"') {
        at = pastDelimited(at + 1);
      } else {
        continue;  // no prefix: the quote, if any, is read on its own
      }
      mark(begin, at);
    } else if (c == '/' && byteAt(at + 1) == '/') {
      at += 2;
      while (at < size && !isLineEndAt(text, at)) ++at;
    } else if (c == '/' && byteAt(at + 1) == '*') {
      at += 2;
      while (at < size && !(text[at] == '*' && byteAt(at + 1) == '/')) ++at;
      at = std::min(size, at + 2);
    } else if (c == '/' && byteAt(at + 1) == '+') {
      int depth = 1;
      at += 2;
      while (at < size && depth > 0) {
        if (text[at] == '/' && byteAt(at + 1) == '+') {
          ++depth;
          at += 2;
        } else if (text[at] == '+' && byteAt(at + 1) == '/') {
          --depth;
          at += 2;
        } else {
          ++at;
        }
      }
    } else if (c == '`') {
      const std::size_t end = pastQuote(at + 1, '`');
      mark(at, end);
      at = end;
    } else if (c == '"') {
      const std::size_t end = pastEscaped(at + 1);
      mark(at, end);
      at = end;
    } else if (c == '\'') {
      const std::size_t end = pastCharacter(at);
      if (end > at + 1) mark(at, end);
      at = end;
    } else {
      ++at;
    }
  }
  return marks;
}

inline bool opensComment(std::string_view token) {
  return token == "//" || token == "/*" || token == "/+";
}

// A token of an import list cut at every ",", ":" and "=", each of which is
// a piece of its own.
inline std::vector<std::string_view> listPiecesOf(std::string_view token) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = 0; at < token.size(); ++at) {
    if (token[at] != ',' && token[at] != ':' && token[at] != '=') continue;
    if (at > start) pieces.push_back(token.substr(start, at - start));
    pieces.push_back(token.substr(at, 1));
    start = at + 1;
  }
  if (start < token.size()) pieces.push_back(token.substr(start));
  return pieces;
}

// Statement by statement: the whole sequence is built first, then read by
// the comment filter and the import state machine.
// Each name with the position of its first byte in the text given.
struct FoundName {
  std::string name;
  std::size_t offset;
};

inline std::vector<FoundName> findImportsAt(std::string_view whole) {
  std::string_view text = whole;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<FoundName> names;
  const std::vector<bool> inLiteral = literalBytes(text);
  enum class Comment { kNone, kLine, kBlock, kNesting } comment = Comment::kNone;
  std::int64_t nestDepth = 0;
  for (const std::string_view statement : statementsOf(text)) {
    enum class State { kIdle, kExpectName, kAfterName } state = State::kIdle;
    bool taken = false;
    bool listEnded = false;
    for (const Element& element : sequenceOf(statement)) {
      if (element.lineBreak) {
        if (comment == Comment::kLine) comment = Comment::kNone;
        continue;
      }
      const std::string_view token = element.token;
      if (comment == Comment::kLine) continue;
      if (comment == Comment::kBlock) {
        if (token == "*/") comment = Comment::kNone;
        continue;
      }
      if (comment == Comment::kNesting) {
        if (token == "/+") ++nestDepth;
        if (token == "+/") --nestDepth;
        if (nestDepth == 0) comment = Comment::kNone;
        continue;
      }
      const bool markerInLiteral =
          opensComment(token) && inLiteral[static_cast<std::size_t>(token.data() - text.data())];
      if (token == "//" && !markerInLiteral) {
        comment = Comment::kLine;
        continue;
      }
      if (token == "/*" && !markerInLiteral) {
        comment = Comment::kBlock;
        continue;
      }
      if (token == "/+" && !markerInLiteral) {
        comment = Comment::kNesting;
        nestDepth = 1;
        continue;
      }
      if (state == State::kIdle) {
        if (isKeyword(token)) state = State::kExpectName;
        continue;
      }
      for (const std::string_view piece : listPiecesOf(token)) {
        if (state == State::kExpectName) {
          taken = isModuleName(piece);
          if (taken) {
            names.push_back(
                {std::string(piece), static_cast<std::size_t>(piece.data() - whole.data())});
          }
          state = State::kAfterName;
        } else if (piece == ",") {
          state = State::kExpectName;
        } else if (piece == "=") {
          if (taken) names.pop_back();
          taken = false;
          state = State::kExpectName;
        } else {
          listEnded = true;
          break;
        }
      }
      if (listEnded) break;
    }
  }
  return names;
}

inline StringList findImports(std::string_view text) {
  StringList names;
  for (const FoundName& found : findImportsAt(text)) names.push_back(found.name);
  return names;
}

// The names outside what the conditions surely leave out.
inline StringList findImports(std::string_view text, const CompileConditions& conditions) {
  const std::vector<FoundName> all = findImportsAt(text);
  if (all.empty()) return {};
  // The text is read up to the end of the last name.
  const std::vector<bool> skipped =
      skippedBytes(text, conditions, all.back().offset + all.back().name.size());
  StringList names;
  for (const FoundName& found : all) {
    if (!skipped[found.offset]) names.push_back(found.name);
  }
  return names;
}

}  // namespace kestrum::reference
