#pragma once

// D's lexical rules, as far as discovery's readers of D text need them:
// where a comment or a literal that opens at a position ends, which
// identifiers turn the quote or brace after them into a literal of another
// kind (decided here and nowhere else), where a position lies (code, a
// comment or a literal), and the tokens that shape conditional compilation.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "deps/d_bytes.h"

namespace kestrum::dlex {

// U+2028 and U+2029 are white space in D, but their bytes are identifier
// bytes to the byte classes: these say where an identifier ends.

// Whether the byte at `at` continues an identifier.
inline bool continuesIdentifier(std::string_view text, std::size_t at) {
  return dbytes::isIdentifierByte(text[at]) && !dbytes::isUnicodeLineEnd(text, at);
}
// Whether an identifier ends right before `at`.
inline bool identifierBefore(std::string_view text, std::size_t at) {
  return at > 0 && dbytes::isIdentifierByte(text[at - 1]) &&
         !(at >= 3 && dbytes::isUnicodeLineEnd(text, at - 3));
}
// Past the identifier bytes from `at` on.
inline std::size_t identifierEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && continuesIdentifier(text, at)) ++at;
  return at;
}
// Past D's white space (blanks, U+2028, U+2029) from `at` on.
inline std::size_t pastSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && dbytes::isSpaceAt(text, at)) {
    at += dbytes::isBlank(text[at]) ? 1 : dbytes::kUnicodeLineEndSize;
  }
  return at;
}

// Where the first line ends (LF or CR, not past it) when it is "#!...",
// the script interpreter's, which holds no code; 0 when it is not.
std::size_t interpreterLineEnd(std::string_view text);

// Each end function takes the position just past what opens the comment or
// literal and gives the position just past its end; the size of the text
// when it never ends.

// The line end of a "//" comment (LF, CR, or the first byte of U+2028 or
// U+2029), not past it.
std::size_t lineCommentEnd(std::string_view text, std::size_t from);
std::size_t blockCommentEnd(std::string_view text, std::size_t from);
std::size_t nestingCommentEnd(std::string_view text, std::size_t from);
// The comment that opens at `at` ("//", "/*" or "/+"): where it ends, as
// above; `at` when no comment opens there.
std::size_t commentEnd(std::string_view text, std::size_t at);
// Past the white space and comments from `at` on.
std::size_t pastBlanksAndComments(std::string_view text, std::size_t at);

// Past the closing quote of "...", whose backslashes escape the next byte.
std::size_t escapedStringEnd(std::string_view text, std::size_t from);
// Past the first `quote` at or after `from`: r"...", x"..." and `...`.
std::size_t rawStringEnd(std::string_view text, std::size_t from, char quote);
// Past a character literal ('a', '\n', '\x41', '\&amp;', ...); `from` when
// the quote opens none on its line and is a token of its own.
std::size_t characterEnd(std::string_view text, std::size_t from);
// q"(...)" and its kin, q"/.../" and q"EOS ... EOS"; `from` is the
// delimiter.
std::size_t delimitedStringEnd(std::string_view text, std::size_t from);

enum class Literal : std::uint8_t { kNone, kEscaped, kRaw, kDelimited, kTokenString };

// The literal that the identifier `word` opens together with the byte
// `open` after it ('"', '`' or '{': r"...", q{...}, i`...`); kNone when it
// is no prefix of one.
Literal prefixedLiteral(std::string_view word, char open);
// What the byte `open` ('"', '`' or '{') opens when `prefix` is the
// identifier token right before it (empty when there is none). kNone for a
// brace that opens a block.
Literal literalOpenedBy(std::string_view prefix, char open);
// Past a literal of `kind` (kEscaped, kRaw or kDelimited) whose quote is at
// `quote`.
std::size_t literalEnd(std::string_view text, Literal kind, std::size_t quote);

// A stretch of plain code between the stops of a skim: it starts at a
// token boundary, and the tokens in it are lexed only as far as a question
// about them needs.
class CodeRun {
 public:
  explicit CodeRun(std::size_t begin) : begin_(begin), boundary_(begin) {}

  // Whether a token of the run starts at `at`, a byte that may start an
  // identifier: the byte before ends no identifier, and no number that
  // runs on through dots ("1.e") holds it. Asked for positions that only
  // grow within a run, so the run is lexed once.
  bool startsToken(std::string_view text, std::size_t at);
  // The identifier of one or two bytes that is a token right before `at`;
  // empty when there is none.
  std::string_view prefixBefore(std::string_view text, std::size_t at);

 private:
  std::size_t begin_;
  std::size_t boundary_;
};

enum class Place : std::uint8_t {
  kCode,
  kComment,
  kLiteral,
  kInsideToken,  // code, but within a longer token ("reimport", "1.version")
  kAfterEnd,     // after __EOF__, where the compiler reads nothing
};

// Tells where the words that a reader's search found lie, for positions
// asked in growing order: the text is skimmed once, from comment and
// literal boundary to boundary, and never further than the last position
// asked for. A token string counts as code: its tokens are lexed as code
// is. The first line "#!..." is the script interpreter's: a comment.
class PlaceFinder {
 public:
  explicit PlaceFinder(std::string_view text);
  // Where the word of `size` bytes at `at` lies; kCode only when it is a
  // token of its own.
  Place placeOfWord(std::size_t at, std::size_t size);
  // After kLiteral: just past the literal.
  std::size_t endOfLiteral() const { return literalEnd_; }
  // Whether the byte at `at` lies in a string or character literal (a
  // prefix such as r or q counts as code), for the import scanner: a
  // comment marker there opens no comment.
  bool inLiteral(std::size_t at) { return placeOf(at) == Place::kLiteral; }

 private:
  Place placeOf(std::size_t at);
  void lexStop();
  bool endsBefore(std::size_t at);

  std::string_view text_;
  std::size_t interpreterLineEnd_;
  std::size_t code_;  // where the current run of code starts
  CodeRun run_;
  std::size_t nextStop_ = 0;  // the next byte at or after code_ to look at
  bool stopKnown_ = false;
  std::size_t stopEnd_ = 0;  // past what starts at nextStop_; 0: not lexed yet
  Place stopPlace_ = Place::kCode;
  std::size_t nextEnd_ = 0;  // the next "__EOF__" not yet looked at
  bool ended_ = false;
  std::size_t literalEnd_ = 0;
};

// The tokens that regions are made of. Everything else is kOther; string
// and character literals are kOther too, whatever they hold.
enum class Kind : std::uint8_t {
  kWord,  // an identifier, a keyword not listed here, or a number
  kOther,
  kJoin,  // "." or ",": what follows a closing brace in an expression
  kOpenBrace,
  kCloseBrace,
  kOpenParen,
  kCloseParen,
  kOpenBracket,
  kCloseBracket,
  kSemicolon,
  kColon,
  kAssign,
  kAt,
  kVersion,
  kDebug,
  kUnittest,
  kElse,
  kEnd,  // the end of the text, or __EOF__
};

struct Token {
  Kind kind;
  // For an opening brace whose block holds no condition keyword, so that a
  // reading can pass the block at once: the levels of braces in it (its
  // own included, at most 65535) and the index of its closing brace. 0 for
  // every other token.
  std::uint16_t height = 0;
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t closingBrace = 0;
};

// A block that holds no condition keyword: its braces and the levels of
// braces in it (its own included).
struct PassedBlock {
  std::uint32_t open;
  std::uint32_t close;
  std::uint32_t height;
};

// The tokens of the text, ending with one kEnd: comments are dropped,
// literals are single tokens, and each block of `passed` (sorted, none
// within another, as the block skim gives them) is given as its two braces
// alone, but where a "version = ...;" or "debug = ...;" runs into it.
void lexTokens(std::string_view text, const std::vector<PassedBlock>& passed,
               std::vector<Token>& tokens);

}  // namespace kestrum::dlex
