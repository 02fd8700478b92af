// The token lexer of d_lexer.h: the tokens that regions are made of.

#include <algorithm>
#include <cstdint>

#include "deps/d_bytes.h"
#include "deps/d_lexer.h"

namespace kestrum::dlex {
namespace {

using dbytes::isBlank;
using dbytes::isDigit;
using dbytes::isIdentifierStart;

class TokenLexer {
 public:
  TokenLexer(std::string_view text, const std::vector<PassedBlock>& passed,
             std::vector<Token>& tokens)
      : text_(text), tokens_(tokens), passed_(passed) {}

  void run() {
    const std::size_t size = text_.size();
    // A first line "#!..." is the script interpreter's.
    at_ = interpreterLineEnd(text_);
    while (at_ < size) {
      const char c = text_[at_];
      const std::size_t begin = at_;
      if (isBlank(c)) {
        at_ = spanFrom(at_ + 1, isBlank);
      } else if (dbytes::isUnicodeLineEnd(text_, at_)) {
        at_ += dbytes::kUnicodeLineEndSize;
      } else if (isIdentifierStart(c)) {
        if (!identifier(begin)) return;
      } else if (isDigit(c)) {
        while (at_ < size && (continuesIdentifier(text_, at_) || text_[at_] == '.')) ++at_;
        emit(Kind::kWord, begin);
      } else {
        punctuation(c, begin);
      }
    }
    endAt(size);
  }

 private:
  void punctuation(char c, std::size_t begin) {
    ++at_;
    switch (c) {
      case '/': {
        const std::size_t end = commentEnd(text_, begin);
        if (end != begin) {
          at_ = end;
        } else {
          emit(Kind::kOther, begin);
        }
        return;
      }
      case '"':
      case '`':
        at_ = literalEnd(text_, literalOpenedBy({}, c), begin);
        return emit(Kind::kOther, begin);
      case '\'':
        at_ = characterEnd(text_, at_);
        return emit(Kind::kOther, begin);
      case '{':
        if (tokenStringDepth_ == 0 && passBlock(begin)) return;
        return emit(Kind::kOpenBrace, begin);
      case '}':
        return emit(Kind::kCloseBrace, begin);
      case '(':
        return emit(Kind::kOpenParen, begin);
      case ')':
        return emit(Kind::kCloseParen, begin);
      case '[':
        return emit(Kind::kOpenBracket, begin);
      case ']':
        return emit(Kind::kCloseBracket, begin);
      case ';':
        return emit(Kind::kSemicolon, begin);
      case ':':
        return emit(Kind::kColon, begin);
      case '=':
        return emit(Kind::kAssign, begin);
      case '@':
        return emit(Kind::kAt, begin);
      case '.':
      case ',':
        return emit(Kind::kJoin, begin);
      default:
        return emit(Kind::kOther, begin);
    }
  }

  // Past the bytes from `from` on that `takes`. In locals: the position as
  // a member would be stored anew for every byte.
  template <typename Takes>
  std::size_t spanFrom(std::size_t from, Takes takes) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t at = from;
    while (at < size && takes(data[at])) ++at;
    return at;
  }

  // False at __EOF__, which ends the text.
  bool identifier(std::size_t begin) {
    at_ = identifierEnd(text_, at_);
    const std::string_view word = text_.substr(begin, at_ - begin);
    const char next = at_ < text_.size() ? text_[at_] : '\0';
    if (word == "__EOF__") {
      endAt(begin);
      return false;
    }
    const Literal literal = word.size() > 2 ? Literal::kNone : prefixedLiteral(word, next);
    if (literal == Literal::kTokenString) {
      // A token string: its tokens count only for finding its closing brace.
      ++at_;
      if (tokenStringDepth_++ == 0) tokenStringBegin_ = begin;
    } else if (literal != Literal::kNone) {
      at_ = literalEnd(text_, literal, at_);
      emit(Kind::kOther, begin);
    } else {
      emit(keywordKind(word), begin);
    }
    return true;
  }

  static Kind keywordKind(std::string_view word) {
    switch (word.size()) {
      case 4:
        return word == "else" ? Kind::kElse : Kind::kWord;
      case 5:
        return word == "debug" ? Kind::kDebug : Kind::kWord;
      case 7:
        return word == "version" ? Kind::kVersion : Kind::kWord;
      case 8:
        return word == "unittest" ? Kind::kUnittest : Kind::kWord;
      default:
        return Kind::kWord;
    }
  }

  void push(Kind kind, std::size_t begin) {
    tokens_.push_back(
        {kind, 0, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at_), 0});
  }

  void emit(Kind kind, std::size_t begin) {
    if (kind <= Kind::kJoin && tokenStringDepth_ == 0) return push(kind, begin);
    if (tokenStringDepth_ > 0) {
      if (kind == Kind::kOpenBrace) ++tokenStringDepth_;
      if (kind != Kind::kCloseBrace || --tokenStringDepth_ > 0) return;
      kind = Kind::kOther;
      begin = tokenStringBegin_;
    }
    noteAssignment(kind);
    noteBlock(kind);
    push(kind, begin);
  }

  // The reading passes "version = X;" and "debug = X;" token by token up
  // to the first ";", into any block on the way: until that ";", blocks
  // keep their tokens.
  void noteAssignment(Kind kind) {
    if (kind == Kind::kSemicolon) {
      inAssignment_ = false;
    } else if (kind == Kind::kAssign && !tokens_.empty() &&
               (tokens_.back().kind == Kind::kVersion || tokens_.back().kind == Kind::kDebug)) {
      inAssignment_ = true;
    }
  }

  // Pairs the braces of the token being added, for the blocks that hold no
  // condition, with how deep they nest within.
  void noteBlock(Kind kind) {
    switch (kind) {
      case Kind::kOpenBrace:
        blocks_.push_back({static_cast<std::uint32_t>(tokens_.size()), false, 1});
        return;
      case Kind::kCloseBrace: {
        if (blocks_.empty()) return;
        const OpenBlock block = blocks_.back();
        blocks_.pop_back();
        if (!block.holdsCondition && block.height <= 0xFFFF) {
          Token& open = tokens_[block.openBrace];
          open.closingBrace = static_cast<std::uint32_t>(tokens_.size());
          open.height = static_cast<std::uint16_t>(block.height);
        }
        if (!blocks_.empty()) {
          blocks_.back().holdsCondition |= block.holdsCondition;
          blocks_.back().height = std::max(blocks_.back().height, block.height + 1);
        }
        return;
      }
      case Kind::kVersion:
      case Kind::kDebug:
      case Kind::kUnittest:
        if (!blocks_.empty()) blocks_.back().holdsCondition = true;
        return;
      default:
        return;
    }
  }

  void endAt(std::size_t end) {
    const auto at = static_cast<std::uint32_t>(end);
    tokens_.push_back({Kind::kEnd, 0, at, at, 0});
  }

  // Gives a block that the skim found without conditions as its braces,
  // and goes on after it.
  bool passBlock(std::size_t begin) {
    if (inAssignment_) return false;
    while (nextPassed_ < passed_.size() && passed_[nextPassed_].open < begin) ++nextPassed_;
    if (nextPassed_ == passed_.size() || passed_[nextPassed_].open != begin) return false;
    const PassedBlock block = passed_[nextPassed_++];
    const auto openIndex = static_cast<std::uint32_t>(tokens_.size());
    tokens_.push_back({Kind::kOpenBrace, static_cast<std::uint16_t>(block.height), block.open,
                       block.open + 1, openIndex + 1});
    tokens_.push_back({Kind::kCloseBrace, 0, block.close, block.close + 1, 0});
    if (!blocks_.empty()) {
      blocks_.back().height = std::max(blocks_.back().height, block.height + 1);
    }
    at_ = block.close + 1;
    return true;
  }

  struct OpenBlock {
    std::uint32_t openBrace;  // token index
    bool holdsCondition;
    std::uint32_t height;  // levels of braces, its own included
  };

  std::string_view text_;
  std::vector<Token>& tokens_;
  std::size_t at_ = 0;
  std::int64_t tokenStringDepth_ = 0;
  std::size_t tokenStringBegin_ = 0;
  std::vector<OpenBlock> blocks_;
  const std::vector<PassedBlock>& passed_;
  std::size_t nextPassed_ = 0;
  bool inAssignment_ = false;
};

}  // namespace

void lexTokens(std::string_view text, const std::vector<PassedBlock>& passed,
               std::vector<Token>& tokens) {
  TokenLexer(text, passed, tokens).run();
}

}  // namespace kestrum::dlex
