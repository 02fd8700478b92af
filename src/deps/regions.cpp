#include "deps/regions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text.h"

namespace kestrum {
namespace {

// The tokens that regions are made of. Everything else is kOther; string
// and character literals are kOther too, whatever they hold.
// A block that holds no condition keyword: its braces, the levels of braces
// in it (its own included) and the number of else keywords in it.
struct PassedBlock {
  std::uint32_t open;
  std::uint32_t close;
  std::uint32_t height;
  std::uint32_t elses;
};

// The longest chain of nested blocks and else branches that a reading
// into a block passed with its else keywords could meet, when it is more
// than it may read into at that depth: the reading is then done again,
// with every token.
struct NeedsTokens {};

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
  // For an opening brace given without the tokens of its block, which
  // holds else keywords: `height` is then the levels of braces plus the
  // else keywords, more than any reading into it could nest.
  bool withElses = false;
  // For an opening brace whose block holds no condition keyword and no
  // else, so that a reading can pass the block at once: the levels of
  // braces in it (its own included, at most 65535) and the index of its
  // closing brace. 0 for every other token.
  std::uint16_t height = 0;
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t closingBrace = 0;
};

enum ByteClass : std::uint8_t { kBlank, kIdentifierStart, kDigit, kPunctuation };

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      classes[c] = kBlank;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) {
      classes[c] = kIdentifierStart;
    } else if (c >= '0' && c <= '9') {
      classes[c] = kDigit;
    } else {
      classes[c] = kPunctuation;
    }
  }
  return classes;
}
constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

ByteClass classOf(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

bool isIdentifierStart(char c) { return classOf(c) == kIdentifierStart; }
bool isIdentifierByte(char c) {
  const ByteClass byteClass = classOf(c);
  return byteClass == kIdentifierStart || byteClass == kDigit;
}
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The first position at or after `from` that holds `a` or `b`; the size of
// the text when none does. Sixteen bytes at a time where SSE2 is there.
std::size_t findEither(std::string_view text, std::size_t from, char a, char b) {
  std::size_t at = from;
#if defined(__SSE2__)
  const char* const data = text.data();
  const __m128i as = _mm_set1_epi8(a);
  const __m128i bs = _mm_set1_epi8(b);
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, as), _mm_cmpeq_epi8(here, bs))));
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  while (at < text.size() && text[at] != a && text[at] != b) ++at;
  return at;
}

// A search for a word, in the bytes after `start`; the size of the text
// when there is none. memchr looks for one of its bytes that is rare in
// source text (the "b" of "debug", not its "d"), and each hit is checked.
class WordSearch {
 public:
  WordSearch(std::string_view word, std::size_t anchor) : word_(word), anchor_(anchor) {}
  bool in(std::string_view text) const { return from(text, 0) < text.size(); }
  std::size_t from(std::string_view text, std::size_t start) const {
    const char* const data = text.data();
    for (std::size_t at = start + anchor_; at < text.size(); ++at) {
      const void* hit = std::memchr(data + at, word_[anchor_], text.size() - at);
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      if (text.substr(at - anchor_, word_.size()) == word_) return at - anchor_;
    }
    return text.size();
  }

 private:
  std::string_view word_;
  std::size_t anchor_;
};

bool mayHoldRegions(std::string_view text) {
  static const WordSearch kWords[] = {WordSearch("version", 0), WordSearch("unittest", 0),
                                      WordSearch("debug", 2), WordSearch("__EOF__", 2)};
  for (const WordSearch& word : kWords) {
    if (word.in(text)) return true;
  }
  return false;
}

// D's lexer, as far as regions need it: comments are dropped, literals are
// single tokens, and only the punctuation and keywords that shape regions
// are told apart.
class Lexer {
 public:
  Lexer(std::string_view text, std::vector<Token>& tokens, std::vector<PassedBlock>& passed)
      : text_(text), tokens_(tokens), passed_(passed) {}

  // Finds the blocks that hold no condition, which run() then gives as
  // their two braces alone: most of a text lies in function bodies without
  // conditions, and no reading needs their tokens. The skim follows the
  // lexer's own rules but looks only at the bytes that can open or close a
  // comment, a literal or a block, and at the words that may be condition
  // keywords or __EOF__, sixteen bytes at a time. Sorted, none within
  // another.
  void skim() {
    struct Open {
      std::uint32_t at;
      bool holdsCondition;
      std::uint32_t height;
      std::uint32_t elses;
    };
    thread_local std::vector<Open> open;
    open.clear();
    const std::size_t size = text_.size();
    std::size_t at = text_.substr(0, 2) == "#!" ? lineEndFrom(2) : 0;
    CodeRun run{at, at};
    std::int64_t tokenString = 0;
    while (at < size) {
      const std::size_t stop = nextSkimStop(at);
      if (stop >= size) break;
      at = stop + 1;
      switch (text_[stop]) {
        case '/': {
          const char next = at < size ? text_[at] : '\0';
          if (next == '/') {
            at = lineEndFrom(at + 1);
          } else if (next == '*') {
            at = blockCommentEnd(at + 1);
          } else if (next == '+') {
            at = nestingCommentEnd(at + 1);
          }
          break;
        }
        case '"': {
          const std::string_view prefix = literalPrefix(stop, run);
          if (prefix == "r" || prefix == "x") {
            at = byteAfter(at, '"');
          } else if (prefix == "q") {
            at = delimitedStringEnd(at);
          } else {
            at = escapedStringEnd(at);
          }
          break;
        }
        case '`':
          at = byteAfter(at, '`');
          break;
        case '\'':
          at = characterEnd(at);
          break;
        case '{': {
          const std::string_view prefix = literalPrefix(stop, run);
          if (tokenString > 0 || prefix == "q" || prefix == "iq") {
            ++tokenString;
          } else {
            open.push_back({static_cast<std::uint32_t>(stop), false, 1, 0});
          }
          break;
        }
        case '}':
          if (tokenString > 0) {
            --tokenString;
          } else if (!open.empty()) {
            const Open block = open.back();
            open.pop_back();
            if (!block.holdsCondition && block.height + block.elses <= 0xFFFF) {
              while (!passed_.empty() && passed_.back().open > block.at) passed_.pop_back();
              passed_.push_back(
                  {block.at, static_cast<std::uint32_t>(stop), block.height, block.elses});
            }
            if (!open.empty()) {
              open.back().holdsCondition |= block.holdsCondition;
              open.back().height = std::max(open.back().height, block.height + 1);
              open.back().elses += block.elses;
            }
          }
          break;
        default: {
          const std::string_view keyword = keywordAt(stop, run);
          if (keyword.empty()) continue;  // the run of code goes on
          if (keyword == "__EOF__") return;
          if (tokenString == 0 && !open.empty()) {
            // An else keyword alone marks nothing: it only makes a reading
            // nest deeper.
            if (keyword == "else") {
              ++open.back().elses;
            } else {
              open.back().holdsCondition = true;
            }
          }
          at = stop + keyword.size();
          continue;
        }
      }
      run = {at, at};
    }
  }

  void run() {
    const std::size_t size = text_.size();
    // A first line "#!..." is the script interpreter's.
    if (text_.substr(0, 2) == "#!") at_ = lineEndFrom(2);
    while (at_ < size) {
      const char c = text_[at_];
      const std::size_t begin = at_;
      switch (classOf(c)) {
        case kBlank:
          at_ = spanFrom(at_ + 1, [](char b) { return classOf(b) == kBlank; });
          break;
        case kIdentifierStart:
          if (!identifier(begin)) return;
          break;
        case kDigit:
          at_ = spanFrom(at_, [](char b) { return isIdentifierByte(b) || b == '.'; });
          emit(Kind::kWord, begin);
          break;
        case kPunctuation:
          punctuation(c, begin);
          break;
      }
    }
    endAt(size);
  }

 private:
  void punctuation(char c, std::size_t begin) {
    const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    ++at_;
    switch (c) {
      case '/':
        if (next == '/') {
          at_ = lineEndFrom(at_ + 1);
        } else if (next == '*') {
          at_ = blockCommentEnd(at_ + 1);
        } else if (next == '+') {
          at_ = nestingCommentEnd(at_ + 1);
        } else {
          emit(Kind::kOther, begin);
        }
        return;
      case '"':
        at_ = escapedStringEnd(at_);
        return emit(Kind::kOther, begin);
      case '`':
        at_ = byteAfter(at_, '`');
        return emit(Kind::kOther, begin);
      case '\'':
        at_ = characterEnd(at_);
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

  // False at __EOF__, which ends the text.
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

  bool identifier(std::size_t begin) {
    const std::size_t size = text_.size();
    at_ = spanFrom(at_, isIdentifierByte);
    const std::string_view word = text_.substr(begin, at_ - begin);
    const char next = at_ < size ? text_[at_] : '\0';
    if (word.size() > 2 || (next != '"' && next != '`' && next != '{')) {
      if (word.size() == 7 && word == "__EOF__") {
        endAt(begin);
        return false;
      }
      emit(keywordKind(word), begin);
      return true;
    }
    if (next == '"' && (word == "r" || word == "x")) {
      at_ = byteAfter(at_ + 1, '"');
      emit(Kind::kOther, begin);
    } else if (next == '"' && word == "i") {
      at_ = escapedStringEnd(at_ + 1);
      emit(Kind::kOther, begin);
    } else if (next == '`' && word == "i") {
      at_ = byteAfter(at_ + 1, '`');
      emit(Kind::kOther, begin);
    } else if (next == '"' && word == "q") {
      at_ = delimitedStringEnd(at_ + 1);
      emit(Kind::kOther, begin);
    } else if (next == '{' && (word == "q" || word == "iq")) {
      // A token string: its tokens count only for finding its closing brace.
      ++at_;
      if (tokenStringDepth_++ == 0) tokenStringBegin_ = begin;
    } else if (word == "__EOF__") {
      endAt(begin);
      return false;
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

  void emit(Kind kind, std::size_t begin) {
    if (kind <= Kind::kJoin && tokenStringDepth_ == 0) {
      tokens_.push_back(
          {kind, false, 0, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at_), 0});
      return;
    }
    if (tokenStringDepth_ > 0) {
      if (kind == Kind::kOpenBrace) ++tokenStringDepth_;
      if (kind != Kind::kCloseBrace || --tokenStringDepth_ > 0) return;
      kind = Kind::kOther;
      begin = tokenStringBegin_;
    }
    noteAssignment(kind);
    noteBlock(kind);
    tokens_.push_back(
        {kind, false, 0, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at_), 0});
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
      case Kind::kElse:
        if (!blocks_.empty()) blocks_.back().holdsCondition = true;
        return;
      default:
        return;
    }
  }

  void endAt(std::size_t end) {
    const auto at = static_cast<std::uint32_t>(end);
    tokens_.push_back({Kind::kEnd, false, 0, at, at, 0});
  }

  std::size_t find(std::size_t from, char byte) const {
    if (from >= text_.size()) return text_.size();
    const void* hit = std::memchr(text_.data() + from, byte, text_.size() - from);
    return hit == nullptr ? text_.size()
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
  }

  // Just past the first `byte` at or after `from`; the end when none.
  std::size_t byteAfter(std::size_t from, char byte) const {
    return std::min(text_.size(), find(from, byte) + 1);
  }

  std::size_t lineEndFrom(std::size_t from) const {
    return from >= text_.size() ? text_.size() : findEither(text_, from, '\n', '\r');
  }

  // Documentation comments start their lines with "*": the search is for
  // the "/", which they seldom hold, with a "*" before it.
  std::size_t blockCommentEnd(std::size_t from) const {
    for (std::size_t at = find(from + 1, '/'); at < text_.size(); at = find(at + 1, '/')) {
      if (text_[at - 1] == '*') return at + 1;
    }
    return text_.size();
  }

  // Only a "/" or a "+" can open or close a level.
  std::size_t nestingCommentEnd(std::size_t from) const {
    std::int64_t depth = 1;
    std::size_t at = from;
    while (at + 1 < text_.size()) {
      at = findEither(text_, at, '/', '+');
      if (at + 1 >= text_.size()) break;
      if (text_[at] == '/' && text_[at + 1] == '+') {
        ++depth;
        at += 2;
      } else if (text_[at] == '+' && text_[at + 1] == '/') {
        at += 2;
        if (--depth == 0) return at;
      } else {
        ++at;
      }
    }
    return text_.size();
  }

  // Past the closing quote of "...", whose backslashes escape the next byte.
  std::size_t escapedStringEnd(std::size_t from) const {
    for (std::size_t at = from; at < text_.size(); at += 2) {
      at = findEither(text_, at, '\\', '"');
      if (at >= text_.size()) break;
      if (text_[at] == '"') return at + 1;
    }
    return text_.size();
  }

  // Past a character literal: an escape or one character, then a quote; a
  // quote that closes nothing on its line is a token of its own.
  std::size_t characterEnd(std::size_t from) const {
    constexpr std::size_t kLongestLiteral = 12;  // '\U0010FFFF'
    std::size_t at = from;
    if (at < text_.size() && text_[at] == '\\') at += 2;
    const std::size_t last = std::min(text_.size(), from + kLongestLiteral);
    for (at = std::max(at, from + 1); at < last && !isLineEnd(text_[at]); ++at) {
      if (text_[at] == '\'') return at + 1;
    }
    return from;
  }

  // q"(...)" and its kin, q"/.../" and q"EOS ... EOS"; `from` is the
  // delimiter.
  std::size_t delimitedStringEnd(std::size_t from) const {
    const std::size_t size = text_.size();
    if (from >= size) return size;
    const char open = text_[from];
    const std::string_view pairs[] = {"()", "[]", "{}", "<>"};
    for (const std::string_view pair : pairs) {
      if (open != pair[0]) continue;
      std::int64_t depth = 0;
      for (std::size_t at = from; at < size; ++at) {
        if (text_[at] == open) {
          ++depth;
        } else if (text_[at] == pair[1] && --depth == 0) {
          return at + 1 < size && text_[at + 1] == '"' ? at + 2 : at + 1;
        }
      }
      return size;
    }
    if (isIdentifierStart(open)) return heredocEnd(from);
    for (std::size_t at = from + 1; at + 1 < size; ++at) {
      if (text_[at] == open && text_[at + 1] == '"') return at + 2;
    }
    return size;
  }

  // The identifier ends its line; the string ends at a line that starts
  // with the identifier and a quote.
  std::size_t heredocEnd(std::size_t from) const {
    std::size_t at = from;
    while (at < text_.size() && isIdentifierByte(text_[at])) ++at;
    const std::string_view delimiter = text_.substr(from, at - from);
    for (at = lineEndFrom(at); at < text_.size(); at = lineEndFrom(at)) {
      ++at;  // past the line end
      if (text_.substr(at, delimiter.size()) == delimiter &&
          text_.substr(at + delimiter.size(), 1) == "\"") {
        return at + delimiter.size() + 1;
      }
    }
    return text_.size();
  }

  // A stretch of plain code between the skim's stops: it starts at a token
  // boundary, and `boundary` is the latest token boundary the skim has
  // lexed its way to in it.
  struct CodeRun {
    std::size_t begin;
    std::size_t boundary;
  };

  // The first position at or after `from` that the skim has to look at:
  // one of { } " ' ` /, or the first byte of what may be "version",
  // "debug", "unittest", "else" or "__EOF__" (its first and last bytes
  // match).
  std::size_t nextSkimStop(std::size_t from) const {
    const std::size_t size = text_.size();
    std::size_t at = from;
#if defined(__SSE2__)
    constexpr std::size_t kReach = 16 + 7;  // "unittest" ends 7 bytes on
    const char* const data = text_.data();
    const auto load = [data](std::size_t i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    };
    const auto is = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    const auto both = [](__m128i a, __m128i b) { return _mm_and_si128(a, b); };
    const auto either = [](__m128i a, __m128i b) { return _mm_or_si128(a, b); };
    for (; at + kReach <= size; at += 16) {
      const __m128i here = load(at);
      const __m128i stops = either(
          either(either(is(here, '{'), is(here, '}')), either(is(here, '"'), is(here, '\''))),
          either(is(here, '`'), is(here, '/')));
      const __m128i plus3 = load(at + 3);
      const __m128i plus4 = load(at + 4);
      const __m128i plus6 = load(at + 6);
      const __m128i plus7 = load(at + 7);
      const auto word = [&](char first, __m128i later, char last) {
        return both(is(here, first), is(later, last));
      };
      const __m128i words = either(either(either(word('v', plus6, 'n'), word('d', plus4, 'g')),
                                          either(word('u', plus7, 't'), word('e', plus3, 'e'))),
                                   word('_', plus6, '_'));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(either(stops, words)));
      if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
    }
#endif
    for (; at < size; ++at) {
      switch (text_[at]) {
        case '{':
        case '}':
        case '"':
        case '\'':
        case '`':
        case '/':
        case 'v':
        case 'd':
        case 'u':
        case 'e':
        case '_':
          return at;
        default:
          break;
      }
    }
    return size;
  }

  // The condition keyword or __EOF__ that is a whole token at `at`, in the
  // run of code; empty when there is none.
  std::string_view keywordAt(std::size_t at, CodeRun& run) const {
    std::string_view keyword;
    switch (text_[at]) {
      case 'v':
        keyword = "version";
        break;
      case 'd':
        keyword = "debug";
        break;
      case 'u':
        keyword = "unittest";
        break;
      case 'e':
        keyword = "else";
        break;
      case '_':
        keyword = "__EOF__";
        break;
      default:
        return {};
    }
    const std::size_t end = at + keyword.size();
    if (end > text_.size() || !std::equal(keyword.begin(), keyword.end(), text_.data() + at) ||
        (end < text_.size() && isIdentifierByte(text_[end])) || !startsToken(at, run)) {
      return {};
    }
    return keyword;
  }

  // The identifier of one or two bytes right before `at`, which makes the
  // literal there raw, hexadecimal, delimited or a token string; empty for
  // any other.
  std::string_view literalPrefix(std::size_t at, CodeRun& run) const {
    std::size_t begin = at;
    while (begin > run.begin && at - begin < 3 && isIdentifierByte(text_[begin - 1])) --begin;
    if (begin == at || at - begin == 3 || classOf(text_[begin]) == kDigit ||
        !startsToken(begin, run)) {
      return {};
    }
    return text_.substr(begin, at - begin);
  }

  // Whether a token of the run starts at `at`, a byte that may start an
  // identifier: the byte before ends no identifier, and no number that
  // runs on through dots ("1.e") holds it. Asked for positions that only
  // grow within a run, so the run is lexed once.
  bool startsToken(std::size_t at, CodeRun& run) const {
    if (at == run.begin) return true;
    const char before = text_[at - 1];
    if (isIdentifierByte(before)) return false;
    if (before != '.') return true;
    while (run.boundary < at) {
      const char c = text_[run.boundary];
      const ByteClass byteClass = classOf(c);
      ++run.boundary;
      if (byteClass == kIdentifierStart) {
        while (run.boundary < text_.size() && isIdentifierByte(text_[run.boundary])) {
          ++run.boundary;
        }
      } else if (byteClass == kDigit) {
        while (run.boundary < text_.size() &&
               (isIdentifierByte(text_[run.boundary]) || text_[run.boundary] == '.')) {
          ++run.boundary;
        }
      }
    }
    return run.boundary == at;
  }

  // Gives a block that the skim found without conditions as its braces,
  // and goes on after it.
  bool passBlock(std::size_t begin) {
    if (inAssignment_) return false;
    while (nextPassed_ < passed_.size() && passed_[nextPassed_].open < begin) ++nextPassed_;
    if (nextPassed_ == passed_.size() || passed_[nextPassed_].open != begin) return false;
    const PassedBlock block = passed_[nextPassed_++];
    const auto openIndex = static_cast<std::uint32_t>(tokens_.size());
    tokens_.push_back({Kind::kOpenBrace, block.elses > 0,
                       static_cast<std::uint16_t>(block.height + block.elses), block.open,
                       block.open + 1, openIndex + 1});
    tokens_.push_back({Kind::kCloseBrace, false, 0, block.close, block.close + 1, 0});
    if (!blocks_.empty()) {
      blocks_.back().height = std::max(blocks_.back().height, block.height + 1);
      blocks_.back().holdsCondition |= block.elses > 0;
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
  std::vector<PassedBlock>& passed_;
  std::size_t nextPassed_ = 0;
  bool inAssignment_ = false;
};

struct TooDeep {};

bool isAttributeWord(std::string_view word) {
  static constexpr std::string_view kAttributes[] = {
      "__gshared", "abstract", "align",   "auto",      "const",       "deprecated",
      "export",    "extern",   "final",   "immutable", "inout",       "nothrow",
      "override",  "package",  "private", "protected", "public",      "pure",
      "ref",       "scope",    "shared",  "static",    "synchronized"};
  return std::find(std::begin(kAttributes), std::end(kAttributes), word) != std::end(kAttributes);
}

// What "version = X;" and "debug = X;" set, read from the whole text,
// comments and strings included: a word "version" or "debug" that does not
// end a longer identifier, blanks, "=" but not "==", blanks, and the
// identifier or number.
struct Assignments {
  std::vector<std::string_view> versions;
  std::vector<std::string_view> debugs;
};

void findAssignments(std::string_view text, const WordSearch& search, std::string_view keyword,
                     std::vector<std::string_view>& into) {
  for (std::size_t at = search.from(text, 0); at < text.size();
       at = search.from(text, at + keyword.size())) {
    if (at > 0 && isIdentifierByte(text[at - 1])) continue;
    std::size_t next = at + keyword.size();
    while (next < text.size() && classOf(text[next]) == kBlank) ++next;
    if (next >= text.size() || text[next] != '=' || text.substr(next + 1, 1) == "=") continue;
    ++next;
    while (next < text.size() && classOf(text[next]) == kBlank) ++next;
    const std::size_t begin = next;
    while (next < text.size() && isIdentifierByte(text[next])) ++next;
    if (next > begin) into.push_back(text.substr(begin, next - begin));
  }
}

Assignments assignmentsIn(std::string_view text) {
  Assignments found;
  static const WordSearch kVersion("version", 0), kDebug("debug", 2);
  findAssignments(text, kVersion, "version", found.versions);
  findAssignments(text, kDebug, "debug", found.debugs);
  return found;
}

// Reads the tokens as declarations and statements, as far as conditions
// need: blocks, conditions with their branches, attribute forms ("X:")
// that last to the end of their block, and the extent of one declaration
// or statement.
class RegionParser {
 public:
  RegionParser(std::string_view text, const std::vector<Token>& tokens,
               const CompileConditions& conditions, const Assignments& assignments)
      : text_(text),
        tokens_(tokens),
        conditions_(conditions),
        fileVersions_(assignments.versions),
        fileDebugs_(assignments.debugs) {}

  std::vector<TextRange> run() {
    items(false, false);
    return std::move(ranges_);
  }

 private:
  // The rest of a block takes this inactivity after an attribute form; none
  // when the block goes on as before.
  using Rest = std::optional<bool>;

  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) {
      if (++depth_ > kRegionNestingLimit) throw TooDeep{};
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  Kind kind(std::size_t ahead = 0) const {
    return tokens_[std::min(at_ + ahead, tokens_.size() - 1)].kind;
  }
  std::string_view textOf(std::size_t index) const {
    const Token& token = tokens_[std::min(index, tokens_.size() - 1)];
    return text_.substr(token.begin, token.end - token.begin);
  }

  void mark(std::size_t begin, std::size_t end) {
    if (begin < end) ranges_.push_back({begin, end});
  }

  // Items up to the closing brace of the block (consumed), or to the end.
  void items(bool inactive, bool closesAtBrace) {
    bool restInactive = inactive;
    std::size_t restBegin = 0;
    for (;;) {
      const Kind k = kind();
      if (k == Kind::kEnd || (k == Kind::kCloseBrace && closesAtBrace)) {
        if (restInactive && !inactive) mark(restBegin, tokens_[at_].begin);
        if (k == Kind::kCloseBrace) ++at_;
        return;
      }
      if (k == Kind::kCloseBrace) {
        ++at_;  // closes nothing
        continue;
      }
      const Rest rest = item(restInactive);
      if (rest && *rest && !restInactive) {
        restInactive = true;
        restBegin = tokens_[at_ - 1].end;
      }
    }
  }

  // A block, from its opening brace. One without conditions holds nothing
  // to mark: it is passed at once, and reading into it would only find that
  // it nests too deep when it does. The lexer gives no tokens in many such
  // blocks.
  void block(bool inactive) {
    const Token& open = tokens_[at_];
    if (open.closingBrace != 0) {
      if (depth_ + open.height > kRegionNestingLimit) {
        if (open.withElses) throw NeedsTokens{};
        throw TooDeep{};
      }
      at_ = open.closingBrace + 1;
      return;
    }
    ++at_;
    const Nesting nesting(depth_);
    items(inactive, true);
  }

  Rest item(bool inactive) {
    switch (kind()) {
      case Kind::kVersion:
      case Kind::kDebug:
        return condition(inactive);
      case Kind::kUnittest: {
        ++at_;
        const bool skipped = inactive || decideUnittest(conditions_) == Decision::kInactive;
        return branch(skipped, inactive);
      }
      case Kind::kElse:
        ++at_;  // an else of a statement this reading did not see
        return std::nullopt;
      case Kind::kOpenBrace:
        block(inactive);
        return std::nullopt;
      default:
        return statement(inactive);
    }
  }

  // version(...), debug(...) or debug, or their assignments.
  Rest condition(bool inactive) {
    const bool isVersion = kind() == Kind::kVersion;
    if (kind(1) == Kind::kAssign) {
      while (kind() != Kind::kSemicolon && kind() != Kind::kEnd) ++at_;
      if (kind() == Kind::kSemicolon) ++at_;
      return std::nullopt;
    }
    if (kind(1) != Kind::kOpenParen) {
      ++at_;
      if (isVersion) return std::nullopt;
      return branches(inactive, decideDebug(conditions_, std::nullopt, !fileDebugs_.empty()));
    }
    // The identifier: the one token in the parentheses.
    std::size_t close = at_ + 2;
    while (kind(close - at_) != Kind::kCloseParen && kind(close - at_) != Kind::kEnd &&
           kind(close - at_) != Kind::kOpenBrace && kind(close - at_) != Kind::kCloseBrace &&
           kind(close - at_) != Kind::kSemicolon) {
      ++close;
    }
    Decision decision = Decision::kUndecided;
    const Kind inside = kind(2);
    if (close == at_ + 3 && (inside == Kind::kWord || inside == Kind::kUnittest)) {
      const std::string_view id = textOf(at_ + 2);
      decision = isVersion ? decideVersion(conditions_, id, listed(fileVersions_, id))
                           : decideDebug(conditions_, id, setsDebug(id));
    }
    at_ = kind(close - at_) == Kind::kCloseParen ? close + 1 : close;
    return branches(inactive, decision);
  }

  static bool listed(const std::vector<std::string_view>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  }

  // A debug level set in the file may switch on any debug region.
  bool setsDebug(std::string_view id) const {
    return std::any_of(fileDebugs_.begin(), fileDebugs_.end(), [id](std::string_view set) {
      return set == id || (!set.empty() && set[0] >= '0' && set[0] <= '9');
    });
  }

  Rest branches(bool inactive, Decision decision) {
    const bool thenInactive = inactive || decision == Decision::kInactive;
    if (kind() == Kind::kColon) {
      ++at_;
      return thenInactive;
    }
    const Rest rest = branch(thenInactive, inactive);
    if (rest || kind() != Kind::kElse) return rest;
    ++at_;
    const bool elseInactive = inactive || decision == Decision::kActive;
    if (kind() == Kind::kColon) {
      ++at_;
      return elseInactive;
    }
    return branch(elseInactive, inactive);
  }

  // One item under a condition.
  Rest branch(bool inactive, bool enclosingInactive) {
    if (kind() == Kind::kEnd || kind() == Kind::kCloseBrace) return std::nullopt;
    const Nesting nesting(depth_);
    const std::size_t first = at_;
    const Rest rest = item(inactive);
    if (inactive && !enclosingInactive && at_ > first) {
      mark(tokens_[first].begin, tokens_[at_ - 1].end);
    }
    return rest;
  }

  // A declaration or statement: up to a ";" outside brackets, or a block
  // that no expression goes on after; before a condition that starts a
  // statement of its own ("if (a) version (X) ...").
  Rest statement(bool inactive) {
    const bool isIf = textOf(at_) == "if" || (textOf(at_) == "static" && textOf(at_ + 1) == "if");
    bool attributesOnly = true;
    bool afterAt = false;
    int depth = 0;
    for (bool first = true;; first = false) {
      const Kind k = kind();
      if (k == Kind::kEnd || k == Kind::kCloseBrace) break;
      if (!first && depth == 0 &&
          (k == Kind::kVersion || k == Kind::kDebug || k == Kind::kUnittest || k == Kind::kElse)) {
        break;
      }
      if (k == Kind::kOpenBrace) {
        block(inactive);
        attributesOnly = false;
        if (depth > 0) continue;
        if (kind() == Kind::kSemicolon) {
          ++at_;
          break;
        }
        const Kind next = kind();
        if (next == Kind::kOpenParen || next == Kind::kOpenBracket || next == Kind::kJoin ||
            next == Kind::kCloseParen || next == Kind::kCloseBracket) {
          continue;
        }
        break;
      }
      ++at_;
      if (k == Kind::kOpenParen || k == Kind::kOpenBracket) {
        ++depth;
        continue;
      }
      if (k == Kind::kCloseParen || k == Kind::kCloseBracket) {
        if (depth > 0) --depth;
        continue;
      }
      if (depth > 0) continue;
      if (k == Kind::kSemicolon) break;
      if (k == Kind::kColon && attributesOnly && !first) return inactive;
      if (k == Kind::kAt) {
        afterAt = true;
        continue;
      }
      if (attributesOnly && (k != Kind::kWord || (!afterAt && !isAttributeWord(textOf(at_ - 1))))) {
        attributesOnly = false;
      }
      afterAt = false;
    }
    if (isIf && kind() == Kind::kElse) {
      ++at_;
      if (kind() == Kind::kEnd || kind() == Kind::kCloseBrace) return std::nullopt;
      const Nesting nesting(depth_);
      return item(inactive);
    }
    return std::nullopt;
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  const CompileConditions& conditions_;
  std::size_t at_ = 0;
  int depth_ = 0;
  const std::vector<std::string_view>& fileVersions_;
  const std::vector<std::string_view>& fileDebugs_;
  std::vector<TextRange> ranges_;
};

std::vector<TextRange> merged(std::vector<TextRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TextRange& a, const TextRange& b) { return a.begin < b.begin; });
  std::vector<TextRange> result;
  for (const TextRange& range : ranges) {
    if (!result.empty() && range.begin <= result.back().end) {
      result.back().end = std::max(result.back().end, range.end);
    } else {
      result.push_back(range);
    }
  }
  return result;
}

}  // namespace

std::vector<TextRange> inactiveRanges(std::string_view text, const CompileConditions& conditions,
                                      std::size_t readUpTo) {
  const std::string_view whole = withoutByteOrderMark(text);
  const std::size_t skipped = text.size() - whole.size();
  const std::string_view source = whole.substr(0, readUpTo - std::min(readUpTo, skipped));
  if (source.size() > kRegionTextLimit || !mayHoldRegions(source)) return {};
  // Kept from file to file: a new buffer for each would be memory the
  // system has to hand out afresh every time.
  thread_local std::vector<Token> tokens;
  thread_local std::vector<PassedBlock> passed;
  const Assignments assignments = assignmentsIn(whole);
  std::vector<TextRange> ranges;
  for (const bool skim : {true, false}) {
    tokens.clear();
    passed.clear();
    Lexer lexer(source, tokens, passed);
    if (skim) lexer.skim();
    lexer.run();
    try {
      ranges = RegionParser(source, tokens, conditions, assignments).run();
      break;
    } catch (const TooDeep&) {
      return {};
    } catch (const NeedsTokens&) {
      continue;
    }
  }
  if (tokens.back().begin < source.size()) ranges.push_back({tokens.back().begin, source.size()});
  ranges = merged(std::move(ranges));
  for (TextRange& range : ranges) {
    range.begin += skipped;
    range.end += skipped;
  }
  return ranges;
}

}  // namespace kestrum
