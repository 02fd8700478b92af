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
// text byte by byte from its start: a first line "#!..." is no code;
// comments hold no literal; "..." takes backslash escapes; r"..." and
// x"..." (the prefix starting a token) and `...` take none; q"(...)",
// q"[...]", q"{...}" and q"<...>" nest their brackets, q"ID ... ID" ends
// after a line that starts with ID and a quote, q"d...d" at the next d and
// quote; '...' is one byte, or a backslash and one byte, then anything up
// to its quote, or the quote alone when a line end comes first. An
// unclosed literal or comment runs to the end.
inline std::vector<bool> literalBytes(std::string_view text) {
  const std::size_t size = text.size();
  std::vector<bool> marks(size, false);
  const auto mark = [&](std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end && at < size; ++at) marks[at] = true;
  };
  const auto byteAt = [&](std::size_t at) { return at < size ? text[at] : '\0'; };
  std::size_t at = 0;
  if (text.starts_with("#!")) {
    while (at < size && !isLineEndAt(text, at)) ++at;
  }
  while (at < size) {
    const char c = text[at];
    if (c == '/' && byteAt(at + 1) == '/') {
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
      std::size_t end = at + 1;
      while (end < size && text[end] != '`') ++end;
      end = std::min(size, end + 1);
      mark(at, end);
      at = end;
    } else if (c == '\'') {
      const std::size_t closeFrom = at + (byteAt(at + 1) == '\\' ? 3 : 2);
      std::size_t end = at + 1;
      for (std::size_t k = at + 1; k < size && !isLineEndAt(text, k); ++k) {
        if (k >= closeFrom && text[k] == '\'') {
          end = k + 1;
          break;
        }
      }
      mark(at, end);
      at = end;
    } else if (c == '"') {
      const char before = at > 0 ? text[at - 1] : '\0';
      const bool prefixed = (before == 'r' || before == 'x' || before == 'q') &&
                            (at == 1 || !inIdentifier(static_cast<unsigned char>(text[at - 2])));
      std::size_t begin = prefixed ? at - 1 : at;
      std::size_t end = at + 1;
      if (!prefixed) {
        while (end < size && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        end = std::min(size, end + 1);
      } else if (before != 'q') {
        while (end < size && text[end] != '"') ++end;
        end = std::min(size, end + 1);
      } else if (end >= size) {
        end = size;
      } else {
        const char open = text[end];
        const char close = open == '('   ? ')'
                           : open == '[' ? ']'
                           : open == '{' ? '}'
                           : open == '<' ? '>'
                                         : '\0';
        const bool identifier = (open >= 'a' && open <= 'z') || (open >= 'A' && open <= 'Z') ||
                                open == '_' || static_cast<unsigned char>(open) >= 0x80;
        if (identifier) {
          std::size_t idEnd = end;
          while (idEnd < size && inIdentifier(static_cast<unsigned char>(text[idEnd]))) ++idEnd;
          const std::string delimiter(text.substr(end, idEnd - end));
          end = size;
          for (std::size_t k = idEnd; k < size; ++k) {
            if (!isLineEndAt(text, k)) continue;
            const std::size_t line = k + (isUnicodeLineEnd(text, k) ? 3 : 1);
            if (text.substr(line, delimiter.size()) == delimiter &&
                byteAt(line + delimiter.size()) == '"') {
              end = line + delimiter.size() + 1;
              break;
            }
          }
        } else if (close != '\0') {
          int depth = 0;
          std::size_t k = end;
          end = size;
          for (; k < size; ++k) {
            if (text[k] == open) ++depth;
            if (text[k] == close && --depth == 0) {
              end = byteAt(k + 1) == '"' ? k + 2 : k + 1;
              break;
            }
          }
        } else {
          std::size_t k = end + 1;
          while (k < size && !(text[k] == open && byteAt(k + 1) == '"')) ++k;
          end = std::min(size, k + 2);
        }
      }
      mark(begin, end);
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
