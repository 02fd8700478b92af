#include "deps/scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "deps/d_bytes.h"
#include "deps/d_lexer.h"
#include "deps/regions.h"
#include "deps/scanner_words.h"

namespace kestrum {
namespace {

using scanner_words::WordSplitter;

constexpr std::string_view kImportKeyword = "import";

bool endsWord(char c) { return c == ';' || dbytes::isBlank(c); }

// The first position at or after `from` that ends a word, or the size of
// the text: U+2028 and U+2029 are white space as the blanks are.
std::size_t endOfWord(std::string_view text, std::size_t from) {
  return dbytes::findSpaceOr(text, from, ';');
}

using dbytes::isDigit;
using dbytes::isIdentifierByte;

// Identifiers joined by single dots, none of them starting with a digit.
bool isModuleName(std::string_view piece) {
  bool identifierStart = true;
  for (const char c : piece) {
    if (c == '.') {
      if (identifierStart) return false;
      identifierStart = true;
    } else if (!isIdentifierByte(c) || (identifierStart && isDigit(c))) {
      return false;
    } else {
      identifierStart = false;
    }
  }
  return !identifierStart;
}

bool opensComment(std::string_view token) {
  return token == "//" || token == "/*" || token == "/+";
}

// "import" itself, or glued to something that cannot end an identifier, as
// in '{import'; not 'imports', 'reimport' or 'import('.
bool isImportKeyword(std::string_view token) {
  if (!token.ends_with(kImportKeyword)) return false;
  return token.size() == kImportKeyword.size() ||
         !isIdentifierByte(token[token.size() - kImportKeyword.size() - 1]);
}

// The next position at or after a growing start where a byte occurs; each
// answer stays good until the start passes it, so the text is searched once
// for each byte however often it is asked.
class NextByte {
 public:
  explicit NextByte(char byte) : byte_(byte) {}

  std::size_t from(std::string_view text, std::size_t at) {
    if (known_ < static_cast<std::int64_t>(at)) {
      known_ = static_cast<std::int64_t>(dbytes::findByte(text, at, byte_));
    }
    return static_cast<std::size_t>(known_);
  }

 private:
  char byte_;
  std::int64_t known_ = -1;
};

// One pass over a text, statement by statement, with the comment state kept
// across statements. Stretches that cannot change any state are jumped over:
// inside a line comment everything up to the end of the line; inside a block
// or nesting comment every word without "/"; outside comments, while no
// import is pending, every word that holds neither "/" nor "import".
class ImportScanner {
 public:
  explicit ImportScanner(std::string_view text) : whole_(text), text_(withoutByteOrderMark(text)) {}

  // The names in text order, each with the position of its first byte in
  // the text given.
  struct Found {
    StringList names;
    std::vector<std::size_t> offsets;
  };

  Found run() {
    while (at_ < text_.size()) {
      if (comment_ == Comment::kLine) {
        if (!leaveLineComment()) break;
        continue;
      }
      if (state_ == ImportState::kIdle || comment_ != Comment::kNone) {
        if (!jumpToWordThatMatters()) break;
      }
      scanElement();
    }
    return {std::move(names_), std::move(offsets_)};
  }

 private:
  enum class ImportState { kIdle, kExpectName, kAfterName };
  // One comment at a time: inside one, only its own closing marker counts
  // (and, in a nesting comment, its opening marker too).
  enum class Comment { kNone, kLine, kBlock, kNesting };

  // A line feed, a carriage return, the pair, U+2028 or U+2029 ends a line
  // comment; a ";" on the way still ends the statement.
  bool leaveLineComment() {
    if (lineEnd_ < static_cast<std::int64_t>(at_)) {
      lineEnd_ = static_cast<std::int64_t>(dbytes::findLineEnd(text_, at_));
    }
    const auto lineEnd = static_cast<std::size_t>(lineEnd_);
    if (lineEnd == text_.size()) return false;
    passStatementEnds(lineEnd);
    comment_ = Comment::kNone;
    at_ = lineEnd + lineEndSize(lineEnd);
    return true;
  }

  std::size_t lineEndSize(std::size_t at) const {
    return dbytes::isUnicodeLineEnd(text_, at) ? dbytes::kUnicodeLineEndSize : 1;
  }

  // Whether a word may start at `at`, as far as the byte or the character
  // before it goes.
  bool followsWordEnd(std::size_t at) const {
    return endsWord(text_[at - 1]) ||
           (at >= dbytes::kUnicodeLineEndSize &&
            dbytes::isUnicodeLineEnd(text_, at - dbytes::kUnicodeLineEndSize));
  }

  // Moves to the start of the next word whose tokens can change a state;
  // false when there is none.
  bool jumpToWordThatMatters() {
    std::size_t target = nextSlash_.from(text_, at_);
    if (comment_ == Comment::kNone) target = std::min(target, nextImportKeyword());
    if (target == text_.size()) return false;
    std::size_t wordStart = target;
    while (wordStart > at_ && !followsWordEnd(wordStart)) --wordStart;
    passStatementEnds(wordStart);
    at_ = wordStart;
    return true;
  }

  // Accounts for the statement ends between the scan position and `to`.
  void passStatementEnds(std::size_t to) {
    if (state_ != ImportState::kIdle && dbytes::findByte(text_.substr(0, to), at_, ';') < to) {
      state_ = ImportState::kIdle;
    }
  }

  std::size_t nextImportKeyword() {
    if (importKeyword_ < static_cast<std::int64_t>(at_)) {
      importKeyword_ = static_cast<std::int64_t>(dbytes::findText(text_, at_, kImportKeyword));
    }
    return static_cast<std::size_t>(importKeyword_);
  }

  // One statement end, one white-space character or one word. Line ends
  // matter only to a line comment, which leaveLineComment() follows.
  void scanElement() {
    const char c = text_[at_];
    if (c == ';') {
      state_ = ImportState::kIdle;
      ++at_;
    } else if (dbytes::isBlank(c)) {
      ++at_;
    } else if (dbytes::isUnicodeLineEnd(text_, at_)) {
      at_ += dbytes::kUnicodeLineEndSize;
    } else {
      const std::size_t end = endOfWord(text_, at_);
      const std::string_view word = text_.substr(at_, end - at_);
      at_ = end;
      scanWord(word);
    }
  }

  void scanWord(std::string_view word) {
    tokens_.clear();
    if (!splitter_.split(word, tokens_)) return;  // spent the budget: no token
    for (const std::string_view token : tokens_) {
      if (!passToken(token)) {
        skipRestOfStatement();
        return;
      }
    }
  }

  // The comment filter, then the import state machine; false when the token
  // ends the work on its statement. A marker that opens or closes a comment
  // is the comment's own; a stray closing marker, and an opening one inside
  // a string or character literal, is an ordinary token.
  bool passToken(std::string_view token) {
    switch (comment_) {
      case Comment::kLine:
        return true;
      case Comment::kBlock:
        if (token == "*/") comment_ = Comment::kNone;
        return true;
      case Comment::kNesting:
        if (token == "/+") {
          ++nestDepth_;
        } else if (token == "+/" && --nestDepth_ == 0) {
          comment_ = Comment::kNone;
        }
        return true;
      case Comment::kNone:
        break;
    }
    if (opensComment(token) &&
        literals_.inLiteral(static_cast<std::size_t>(token.data() - text_.data()))) {
      return advanceImportState(token);
    }
    if (token == "//") {
      comment_ = Comment::kLine;
    } else if (token == "/*") {
      comment_ = Comment::kBlock;
    } else if (token == "/+") {
      comment_ = Comment::kNesting;
      nestDepth_ = 1;
    } else {
      return advanceImportState(token);
    }
    return true;
  }

  // After the keyword, a token is read as the pieces between and around its
  // ",", ":" and "=" bytes, which separate names, aliases and the symbols of
  // a selective import.
  bool advanceImportState(std::string_view token) {
    if (state_ == ImportState::kIdle) {
      if (isImportKeyword(token)) state_ = ImportState::kExpectName;
      return true;
    }
    std::size_t start = 0;
    for (;;) {
      const std::size_t mark = std::min(token.find_first_of(",:=", start), token.size());
      if (mark > start && !takeListPiece(token.substr(start, mark - start))) return false;
      if (mark == token.size()) return true;
      if (!takeListPiece(token.substr(mark, 1))) return false;
      start = mark + 1;
    }
  }

  // False when the piece ends the list: a ":" (what follows are imported
  // symbols) or anything but "," and "=" after a name.
  bool takeListPiece(std::string_view piece) {
    if (state_ == ImportState::kExpectName) {
      lastNameTaken_ = isModuleName(piece);
      if (lastNameTaken_) {
        names_.emplace_back(piece);
        offsets_.push_back(static_cast<std::size_t>(piece.data() - whole_.data()));
      }
      state_ = ImportState::kAfterName;
      return true;
    }
    if (piece == "=") {
      // The name before was an alias; the module follows.
      if (lastNameTaken_) {
        names_.pop_back();
        offsets_.pop_back();
      }
      lastNameTaken_ = false;
    } else if (piece != ",") {
      return false;
    }
    state_ = ImportState::kExpectName;
    return true;
  }

  void skipRestOfStatement() {
    const std::size_t end = dbytes::findByte(text_, at_, ';');
    at_ = end == text_.size() ? end : end + 1;
    state_ = ImportState::kIdle;
  }

  std::string_view whole_;
  std::string_view text_;
  std::size_t at_ = 0;
  Comment comment_ = Comment::kNone;
  std::int64_t nestDepth_ = 0;  // levels open while in a nesting comment
  ImportState state_ = ImportState::kIdle;
  bool lastNameTaken_ = false;
  NextByte nextSlash_{'/'};
  // Next line end at or after the scan position, once known.
  std::int64_t lineEnd_ = -1;
  // The literals, for a comment marker the scan meets: one inside opens
  // no comment.
  dlex::PlaceFinder literals_{text_};
  // Next "import" at or after the scan position, once known.
  std::int64_t importKeyword_ = -1;
  WordSplitter splitter_;
  std::vector<std::string_view> tokens_;
  StringList names_;
  std::vector<std::size_t> offsets_;
};

}  // namespace

std::vector<std::string_view> splitWord(std::string_view word) {
  std::vector<std::string_view> tokens;
  WordSplitter().split(word, tokens);
  return tokens;
}

StringList findImports(std::string_view text) { return ImportScanner(text).run().names; }

StringList findImports(std::string_view text, const CompileConditions& conditions) {
  ImportScanner::Found found = ImportScanner(text).run();
  if (found.names.empty()) return {};
  // Nothing after the last name can leave a name out.
  const std::size_t lastNameEnd = found.offsets.back() + found.names.back().size();
  const std::vector<TextRange> inactive = inactiveRanges(text, conditions, lastNameEnd);
  if (inactive.empty()) return std::move(found.names);
  StringList kept;
  auto range = inactive.begin();
  for (std::size_t i = 0; i < found.names.size(); ++i) {
    const std::size_t offset = found.offsets[i];
    while (range != inactive.end() && range->end <= offset) ++range;
    if (range != inactive.end() && range->begin <= offset) continue;
    kept.push_back(std::move(found.names[i]));
  }
  return kept;
}

}  // namespace kestrum
