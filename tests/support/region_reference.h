#pragma once

// The reading of conditional compilation carried out plainly, for the fuzz
// target and the tests to hold regions.cpp against: a lexer that builds
// every token with its text, recursion over the tokens, and a mark for each
// byte that is surely not compiled. Nothing here is tuned.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deps/conditions.h"
#include "deps/regions.h"

namespace kestrum::reference {

struct Lexeme {
  std::string kind;  // "word", "other", "join", "version", "debug", "unittest", "else", "end",
                     // or the punctuation itself: { } ( ) [ ] ; : = @
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
  bool literal = false;  // a string or character literal
};

// What each byte of a text is to D: code, part of a comment ('c') or of a
// string or character literal ('l'). The bytes of a token string are code,
// as is what they hold; the first line "#!..." is a comment.
using Places = std::string;

class ReferenceLexer {
 public:
  explicit ReferenceLexer(std::string_view text) : s_(text), places_(text.size(), ' ') {}

  const Places& places() const { return places_; }
  // Every lexeme, those inside token strings too, in text order (a token
  // string's own lexeme after those it holds); no "end".
  const std::vector<Lexeme>& all() const { return all_; }
  // Whether a token string of the text never closes: a text the compiler
  // rejects.
  bool unclosedTokenString() const { return unclosedTokenString_; }

  std::vector<Lexeme> run() {
    std::size_t i = 0;
    if (s_.starts_with("#!")) i = lineEnd(2);
    mark(0, i, 'c');
    std::vector<Lexeme> out;
    const std::optional<std::size_t> eof = lexUntilClose(i, out, false);
    out.push_back({"end", eof.value_or(s_.size()), eof.value_or(s_.size()), ""});
    return out;
  }

 private:
  static bool letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  static bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  // U+2028 and U+2029 (E2 80 A8, E2 80 A9): white space, and line ends.
  bool separator(std::size_t i) const {
    return s_.substr(i).starts_with("\xE2\x80\xA8") || s_.substr(i).starts_with("\xE2\x80\xA9");
  }
  bool inWord(std::size_t i) const {
    return i < s_.size() && (letter(s_[i]) || digit(s_[i])) && !separator(i);
  }

  void mark(std::size_t from, std::size_t to, char place) {
    for (std::size_t b = from; b < to && b < places_.size(); ++b) places_[b] = place;
  }

  std::size_t lineEnd(std::size_t from) const {
    std::size_t i = from;
    while (i < s_.size() && s_[i] != '\n' && s_[i] != '\r') ++i;
    return i;
  }
  // A line comment also ends at U+2028 and U+2029 (E2 80 A8, E2 80 A9).
  std::size_t commentLineEnd(std::size_t from) const {
    std::size_t i = from;
    while (i < s_.size() && s_[i] != '\n' && s_[i] != '\r' && !separator(i)) ++i;
    return i;
  }
  std::size_t pastByte(std::size_t from, char c) const {
    const std::size_t hit = s_.find(c, from);
    return hit == std::string_view::npos ? s_.size() : hit + 1;
  }
  std::size_t pastEscaped(std::size_t from) const {
    std::size_t i = from;
    while (i < s_.size()) {
      if (s_[i] == '\\') {
        i += 2;
      } else if (s_[i] == '"') {
        return i + 1;
      } else {
        ++i;
      }
    }
    return s_.size();
  }
  std::size_t pastCharacter(std::size_t quote) const {
    const std::size_t from = quote + 1;
    std::size_t i = at(from) == '\\' ? from + 2 : from + 1;
    std::size_t last = from + 12;
    if (at(from) == '\\' && at(from + 1) == '&') {
      // A named entity: its name and a ";".
      while (letter(at(i)) || digit(at(i))) ++i;
      if (at(i) == ';') ++i;
      last = std::max(last, i + 1);
    }
    for (; i < s_.size() && i < last; ++i) {
      if (s_[i] == '\n' || s_[i] == '\r') break;
      if (s_[i] == '\'') return i + 1;
    }
    return from;
  }
  std::size_t pastDelimited(std::size_t d) const {
    if (d >= s_.size()) return s_.size();
    const std::string opens = "([{<", closes = ")]}>";
    const std::size_t pair = opens.find(s_[d]);
    if (pair != std::string::npos) {
      int depth = 0;
      for (std::size_t i = d; i < s_.size(); ++i) {
        if (s_[i] == opens[pair]) ++depth;
        if (s_[i] == closes[pair]) {
          --depth;
          if (depth == 0) return at(i + 1) == '"' ? i + 2 : i + 1;
        }
      }
      return s_.size();
    }
    if (letter(s_[d])) {
      std::size_t e = d;
      while (e < s_.size() && (letter(s_[e]) || digit(s_[e]))) ++e;
      const std::string closing = std::string(s_.substr(d, e - d)) + "\"";
      for (std::size_t p = lineEnd(e) + 1; p <= s_.size(); ++p) {
        if ((s_[p - 1] == '\n' || s_[p - 1] == '\r') && s_.substr(p).starts_with(closing)) {
          return p + closing.size();
        }
      }
      return s_.size();
    }
    for (std::size_t i = d + 1; i + 1 < s_.size(); ++i) {
      if (s_[i] == s_[d] && s_[i + 1] == '"') return i + 2;
    }
    return s_.size();
  }

  // Lexes from `i`, appending to `out`; inside a token string, up to its
  // closing brace, whose position after it is left in `i_`. Gives the
  // position of __EOF__ when it comes first.
  std::optional<std::size_t> lexUntilClose(std::size_t i, std::vector<Lexeme>& out,
                                           bool inTokenString) {
    int braces = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      const std::size_t b = i;
      std::string kind;
      bool literal = false;
      if (blank(c)) {
        ++i;
        continue;
      }
      if (separator(i)) {
        i += 3;
        continue;
      }
      if (letter(c)) {
        while (inWord(i)) ++i;
        const std::string word(s_.substr(b, i - b));
        const char n = at(i);
        if ((word == "r" || word == "x") && n == '"') {
          i = pastByte(i + 1, '"');
          kind = "other";
          literal = true;
        } else if (word == "i" && n == '"') {
          i = pastEscaped(i + 1);
          kind = "other";
          literal = true;
        } else if (word == "i" && n == '`') {
          i = pastByte(i + 1, '`');
          kind = "other";
          literal = true;
        } else if (word == "q" && n == '"') {
          i = pastDelimited(i + 1);
          kind = "other";
          literal = true;
        } else if ((word == "q" || word == "iq") && n == '{') {
          std::vector<Lexeme> inner;
          i_ = s_.size();
          const std::optional<std::size_t> eof = lexUntilClose(i + 1, inner, true);
          if (eof) return eof;
          if (i_ > s_.size()) {  // never closed
            unclosedTokenString_ = true;
            return std::nullopt;
          }
          i = i_;
          kind = "other";
        } else if (word == "__EOF__") {
          return b;
        } else if (word == "version" || word == "debug" || word == "unittest" || word == "else") {
          kind = word;
        } else {
          kind = "word";
        }
      } else if (digit(c)) {
        while (inWord(i) || at(i) == '.') ++i;
        kind = "word";
      } else if (c == '/' && at(i + 1) == '/') {
        i = commentLineEnd(i + 2);
        mark(b, i, 'c');
        continue;
      } else if (c == '/' && at(i + 1) == '*') {
        const std::size_t close = s_.find("*/", i + 2);
        i = close == std::string_view::npos ? s_.size() : close + 2;
        mark(b, i, 'c');
        continue;
      } else if (c == '/' && at(i + 1) == '+') {
        int depth = 1;
        i += 2;
        while (depth > 0 && i + 1 < s_.size()) {
          if (s_[i] == '/' && s_[i + 1] == '+') {
            ++depth;
            i += 2;
          } else if (s_[i] == '+' && s_[i + 1] == '/') {
            --depth;
            i += 2;
          } else {
            ++i;
          }
        }
        if (depth > 0) i = s_.size();
        mark(b, i, 'c');
        continue;
      } else if (c == '"') {
        i = pastEscaped(i + 1);
        kind = "other";
        literal = true;
      } else if (c == '`') {
        i = pastByte(i + 1, '`');
        kind = "other";
        literal = true;
      } else if (c == '\'') {
        i = pastCharacter(i);
        kind = "other";
        literal = i > b + 1;
      } else {
        ++i;
        const std::string punctuation = "{}()[];:=@";
        if (punctuation.find(c) != std::string::npos) {
          kind = std::string(1, c);
        } else {
          kind = c == '.' || c == ',' ? "join" : "other";
        }
      }
      if (literal) mark(b, i, 'l');
      if (inTokenString && kind == "{") ++braces;
      if (inTokenString && kind == "}" && braces-- == 0) {
        i_ = i;
        return std::nullopt;
      }
      out.push_back({kind, b, i, std::string(s_.substr(b, i - b)), literal});
      all_.push_back(out.back());
    }
    if (inTokenString) i_ = s_.size() + 1;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Places places_;
  std::vector<Lexeme> all_;
  bool unclosedTokenString_ = false;
};

// A text in which a token string never closes, which the compiler rejects:
// what the readers make of it is compared with nothing.
inline bool holdsUnclosedTokenString(std::string_view text) {
  ReferenceLexer lexer(text);
  lexer.run();
  return lexer.unclosedTokenString();
}

inline bool identifierByte(char c) {
  return c == '_' || static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') ||
         (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool blankByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool separatorAt(std::string_view text, std::size_t i) {
  return text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9");
}
// An identifier byte at i, which U+2028 and U+2029 do not hold.
inline bool identifierAt(std::string_view text, std::size_t i) {
  return i < text.size() && identifierByte(text[i]) && !separatorAt(text, i);
}
// Whether an identifier ends right before `at`.
inline bool identifierEndsAt(std::string_view text, std::size_t at) {
  return at > 0 && identifierByte(text[at - 1]) && !(at >= 3 && separatorAt(text, at - 3));
}

// "KEYWORD = ID" in the text of a string literal: the keyword not at the
// end of a longer identifier, blanks around a single "=", an identifier or
// number.
inline std::vector<std::string> setInLiteral(std::string_view text, const std::string& keyword) {
  std::vector<std::string> ids;
  for (std::size_t at = text.find(keyword); at != std::string_view::npos;
       at = text.find(keyword, at + 1)) {
    if (identifierEndsAt(text, at)) continue;
    std::size_t i = at + keyword.size();
    while (i < text.size() && blankByte(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    if (i + 1 < text.size() && text[i + 1] == '=') continue;
    ++i;
    while (i < text.size() && blankByte(text[i])) ++i;
    std::string id;
    while (identifierAt(text, i)) id += text[i++];
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// What "KEYWORD = ID;" sets in the text: in code, the three lexemes (a
// number as far as its first dot); in a string literal, as setInLiteral
// reads it. Up to __EOF__; never in a comment.
inline std::vector<std::string> setBy(std::string_view text, const std::string& keyword) {
  ReferenceLexer lexer(text);
  lexer.run();
  const std::vector<Lexeme>& all = lexer.all();
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k].literal) {
      for (const std::string& id : setInLiteral(all[k].text, keyword)) ids.push_back(id);
      continue;
    }
    if (all[k].kind != keyword || k + 2 >= all.size() || all[k + 1].kind != "=") continue;
    const Lexeme& id = all[k + 2];
    const std::vector<std::string> words{"word", "version", "debug", "unittest", "else"};
    if (std::find(words.begin(), words.end(), id.kind) == words.end()) continue;
    std::string name;
    for (const char c : id.text) {
      if (!identifierByte(c)) break;
      name += c;
    }
    ids.push_back(name);
  }
  return ids;
}

class ReferenceRegions {
 public:
  ReferenceRegions(const std::vector<Lexeme>& lexemes, const CompileConditions& conditions,
                   std::vector<bool>& skipped, std::string_view wholeText)
      : t_(lexemes), c_(conditions), skipped_(skipped) {
    versionsSet_ = setBy(wholeText, "version");
    debugsSet_ = setBy(wholeText, "debug");
  }

  struct TooDeep {};

  void run() { block(false, false); }

 private:
  const Lexeme& look(std::size_t ahead = 0) const {
    return t_[std::min(i_ + ahead, t_.size() - 1)];
  }
  bool is(std::string_view kind, std::size_t ahead = 0) const { return look(ahead).kind == kind; }
  bool atBlockEnd() const { return is("end") || is("}"); }

  void paint(std::size_t from, std::size_t to) {
    for (std::size_t b = from; b < to; ++b) skipped_[b] = true;
  }
  void enter() {
    if (++depth_ > kRegionNestingLimit) throw TooDeep{};
  }
  void leave() { --depth_; }

  void block(bool off, bool braced) {
    bool restOff = off;
    std::size_t restFrom = 0;
    while (true) {
      if (is("end") || (braced && is("}"))) {
        if (restOff && !off) paint(restFrom, look().begin);
        if (is("}")) ++i_;
        return;
      }
      if (is("}")) {
        ++i_;
        continue;
      }
      const std::optional<bool> rest = declaration(restOff);
      if (rest.has_value() && rest.value() && !restOff) {
        restOff = true;
        restFrom = t_[i_ - 1].end;
      }
    }
  }

  std::optional<bool> declaration(bool off) {
    dangling_ = false;
    const std::string& kind = look().kind;
    if (kind == "version" || kind == "debug") return conditional(off);
    if (kind == "unittest") {
      ++i_;
      return guarded(off || decideUnittest(c_) == Decision::kInactive, off);
    }
    if (kind == "else") {
      ++i_;
      return std::nullopt;
    }
    if (kind == "{") {
      blockStatement(off);
      return std::nullopt;
    }
    return statement(off);
  }

  void blockStatement(bool off) {
    ++i_;
    enter();
    block(off, true);
    leave();
    dangling_ = false;
  }

  std::optional<bool> conditional(bool off) {
    const bool version = is("version");
    if (is("=", 1)) {
      while (!is(";") && !is("end")) ++i_;
      if (is(";")) ++i_;
      return std::nullopt;
    }
    Decision decision = Decision::kUndecided;
    if (!is("(", 1)) {
      ++i_;
      if (version) return std::nullopt;
      decision = decideDebug(c_, std::nullopt, !debugsSet_.empty());
      return withElse(off, decision);
    }
    std::size_t close = 2;
    const std::vector<std::string> stops{")", "end", "{", "}", ";"};
    while (std::find(stops.begin(), stops.end(), look(close).kind) == stops.end()) ++close;
    if (close == 3 && (is("word", 2) || is("unittest", 2))) {
      const std::string& id = look(2).text;
      if (version) {
        const bool set =
            std::find(versionsSet_.begin(), versionsSet_.end(), id) != versionsSet_.end();
        decision = decideVersion(c_, id, set);
      } else {
        bool set = false;
        for (const std::string& given : debugsSet_) {
          if (given == id || (given[0] >= '0' && given[0] <= '9')) set = true;
        }
        decision = decideDebug(c_, id, set);
      }
    }
    i_ += is(")", close) ? close + 1 : close;
    return withElse(off, decision);
  }

  // An else after a branch that may end with an if of its own belongs to
  // one or the other: it is left out only where both leave it out.
  std::optional<bool> withElse(bool off, Decision decision) {
    const bool thenOff = off || decision == Decision::kInactive;
    if (is(":")) {
      ++i_;
      return thenOff;
    }
    const std::optional<bool> rest = guarded(thenOff, off);
    if (rest.has_value()) return rest;
    if (!is("else")) return std::nullopt;
    const bool elseOff = off || (!dangling_ && decision == Decision::kActive);
    ++i_;
    if (is(":")) {
      ++i_;
      return elseOff;
    }
    return guarded(elseOff, off);
  }

  std::optional<bool> guarded(bool off, bool outerOff) {
    if (atBlockEnd()) return std::nullopt;
    enter();
    const std::size_t first = i_;
    const std::optional<bool> rest = declaration(off);
    if (off && !outerOff && i_ > first) {
      paint(t_[first].begin, is("end") ? look().begin : t_[i_ - 1].end);
    }
    leave();
    return rest;
  }

  static bool attribute(const std::string& word) {
    const std::vector<std::string> words{
        "__gshared", "abstract", "align",   "auto",      "const",       "deprecated",
        "export",    "extern",   "final",   "immutable", "inout",       "nothrow",
        "override",  "package",  "private", "protected", "public",      "pure",
        "ref",       "scope",    "shared",  "static",    "synchronized"};
    return std::find(words.begin(), words.end(), word) != words.end();
  }

  std::string word(std::size_t ahead = 0) const {
    return is("word", ahead) ? look(ahead).text : "";
  }

  void parens(bool off) {
    int nesting = 0;
    while (!atBlockEnd()) {
      if (is("{")) {
        blockStatement(off);
        continue;
      }
      const std::string kind = look().kind;
      ++i_;
      if (kind == "(" || kind == "[") ++nesting;
      if (kind == ")" || kind == "]") {
        --nesting;
        if (nesting <= 0) return;
      }
    }
  }

  // A statement with a head: "if (...)", "while (...)" and their kin,
  // "static if (...)", "static foreach (...)", "final switch (...)", "do",
  // "try", a label; the body after it, and its else, catch, finally or
  // "while (...);". Bodies do not count towards the nesting limit.
  std::optional<bool> statement(bool off) {
    const std::vector<std::string> headed{"if",      "while",           "for",
                                          "foreach", "foreach_reverse", "with",
                                          "switch",  "synchronized",    "scope"};
    const std::string w = word();
    std::string head;
    if (!w.empty() && std::find(headed.begin(), headed.end(), w) != headed.end() && is("(", 1)) {
      ++i_;
      parens(off);
      head = w == "if" ? "if" : "body";
    } else if (((w == "static" &&
                 (word(1) == "if" || word(1) == "foreach" || word(1) == "foreach_reverse")) ||
                (w == "final" && word(1) == "switch")) &&
               is("(", 2)) {
      head = word(1) == "if" ? "if" : "body";
      i_ += 2;
      parens(off);
    } else if (w == "do" || w == "try") {
      ++i_;
      head = w;
    } else if (!w.empty() && is(":", 1) && !attribute(w) && !digit(w[0])) {
      i_ += 2;
      head = "body";
    } else {
      return plain(off);
    }
    body(off);
    if (head == "if" && is("else")) {
      ++i_;
      body(off);
    } else if (head == "do" && word() == "while") {
      ++i_;
      if (is("(")) parens(off);
      if (is(";")) ++i_;
    } else if (head == "try") {
      while (word() == "catch") {
        ++i_;
        if (is("(")) parens(off);
        body(off);
      }
      if (word() == "finally") {
        ++i_;
        body(off);
      }
    }
    return std::nullopt;
  }

  void body(bool off) {
    if (atBlockEnd()) return;
    const std::string& kind = look().kind;
    if (kind == "version" || kind == "debug" || kind == "unittest" || kind == "else" ||
        kind == "{") {
      declaration(off);
    } else {
      statement(off);
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  std::optional<bool> plain(bool off) {
    const std::size_t start = i_;
    int nesting = 0;
    bool onlyAttributes = true;
    bool sawAt = false;
    bool sawIf = false;
    while (!atBlockEnd()) {
      const Lexeme& token = look();
      const bool condition = token.kind == "version" || token.kind == "debug" ||
                             token.kind == "unittest" || token.kind == "else";
      if (i_ > start && nesting == 0 && condition) break;
      if (token.kind == "{") {
        blockStatement(off);
        onlyAttributes = false;
        if (nesting > 0) continue;
        if (is(";")) {
          ++i_;
          break;
        }
        const std::string w = word();
        if (is("(") || is("[") || is("join") || is(")") || is("]") || w == "in" || w == "out" ||
            w == "do" || w == "body") {
          continue;
        }
        break;
      }
      ++i_;
      if (token.kind == "(" || token.kind == "[") {
        ++nesting;
      } else if (token.kind == ")" || token.kind == "]") {
        nesting = nesting > 0 ? nesting - 1 : 0;
      } else if (nesting == 0) {
        if (token.kind == ";") break;
        if (token.kind == ":" && onlyAttributes && i_ - 1 > start) return off;
        if (token.kind == "@") {
          sawAt = true;
          continue;
        }
        if (token.kind == "word" && token.text == "if" && i_ - 1 > start) sawIf = true;
        if (token.kind != "word" || (!sawAt && !attribute(token.text))) onlyAttributes = false;
        sawAt = false;
      }
    }
    dangling_ = sawIf;
    return std::nullopt;
  }

  const std::vector<Lexeme>& t_;
  const CompileConditions& c_;
  std::vector<bool>& skipped_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::vector<std::string> versionsSet_, debugsSet_;
  // The declaration just read may end with an if that takes an else.
  bool dangling_ = false;
};

// One mark for each byte of the text: set where the compiler surely does
// not compile it, read up to `readUpTo` (the assignments from the whole
// text).
inline std::vector<bool> skippedBytes(std::string_view text, const CompileConditions& conditions,
                                      std::size_t readUpTo = std::string_view::npos) {
  std::vector<bool> skipped(text.size(), false);
  const std::size_t mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view whole = text.substr(mark);
  const std::string_view source =
      readUpTo <= mark ? std::string_view() : whole.substr(0, readUpTo - mark);
  if (source.size() > kRegionTextLimit) return skipped;
  bool mentions = false;
  for (const char* word : {"version", "debug", "unittest", "__EOF__"}) {
    if (source.find(word) != std::string_view::npos) mentions = true;
  }
  if (!mentions) return skipped;
  const std::vector<Lexeme> lexemes = ReferenceLexer(source).run();
  std::vector<bool> inSource(source.size(), false);
  try {
    ReferenceRegions(lexemes, conditions, inSource, whole).run();
  } catch (const ReferenceRegions::TooDeep&) {
    return skipped;
  }
  for (std::size_t b = lexemes.back().begin; b < source.size(); ++b) inSource[b] = true;
  for (std::size_t b = 0; b < source.size(); ++b) skipped[b + mark] = inSource[b];
  return skipped;
}

}  // namespace kestrum::reference

namespace kestrum::reference {

struct FoundStringImports {
  std::vector<std::string> names;
  bool nonLiteral = false;
  std::vector<std::string> libraries;
  bool nonLiteralLibrary = false;
};

inline void addOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Inside a string literal: "import", blanks, "(", blanks, a plain literal
// (no backslash in "..."), an optional c, w or d, blanks, ")"; the same
// after "pragma", blanks, "(", blanks, "lib", blanks, ",", blanks. All
// within the literal's own text.
// An "import(" that the literal's end cuts off (after its "(" only the
// closing delimiter and a suffix are left) counts as naming no plain
// literal when the literal is joined to more by "~", and as nothing else.
inline void callsInLiteral(std::string_view text, bool joined, FoundStringImports& found) {
  const auto blanks = [text](std::size_t i) {
    while (i < text.size() && blankByte(text[i])) ++i;
    return i;
  };
  const auto literalThenClose = [&](std::size_t i) -> std::optional<std::string> {
    std::size_t open = i;
    char quote = text.substr(i, 1) == "`" ? '`' : '"';
    if (text.substr(i, 2) == "r\"") {
      open = i + 1;
    } else if (text.substr(i, 1) != "\"" && text.substr(i, 1) != "`") {
      return std::nullopt;
    }
    const std::size_t close = text.find(quote, open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string content(text.substr(open + 1, close - open - 1));
    if (open == i && quote == '"' && content.find('\\') != std::string::npos) return std::nullopt;
    std::size_t j = close + 1;
    if (j < text.size() && (text[j] == 'c' || text[j] == 'w' || text[j] == 'd')) ++j;
    j = blanks(j);
    if (j >= text.size() || text[j] != ')') return std::nullopt;
    return content;
  };
  for (const std::string keyword : {"import", "pragma"}) {
    for (std::size_t at = text.find(keyword); at != std::string_view::npos;
         at = text.find(keyword, at + 1)) {
      if (identifierEndsAt(text, at)) continue;
      std::size_t i = blanks(at + keyword.size());
      if (i >= text.size() || text[i] != '(') continue;
      i = blanks(i + 1);
      if (keyword == "import") {
        std::string rest(text.substr(i));
        if (rest.size() >= 2 && (rest.back() == 'c' || rest.back() == 'w' || rest.back() == 'd')) {
          rest.pop_back();
        }
        if (rest.size() <= 2 && rest.find_first_not_of("\"`})]>") == std::string::npos) {
          if (joined) found.nonLiteral = true;
          continue;
        }
        const std::optional<std::string> name = literalThenClose(i);
        if (name) addOnce(found.names, *name);
        if (!name) found.nonLiteral = true;
        continue;
      }
      if (text.substr(i, 3) != "lib" || identifierAt(text, i + 3)) {
        continue;
      }
      i = blanks(i + 3);
      const std::optional<std::string> name =
          i < text.size() && text[i] == ',' ? literalThenClose(blanks(i + 1)) : std::nullopt;
      if (name) addOnce(found.libraries, *name);
      if (!name) found.nonLiteralLibrary = true;
    }
  }
}

// The string imports and libraries of a text: in code, read on its lexemes
// ('import' '(' literal ')', 'pragma' '(' 'lib' ',' literal ')'); in each
// string literal, as callsInLiteral reads it; nothing in comments, nothing
// after __EOF__. Names and libraries in text order, each once.
inline FoundStringImports findStringImports(std::string_view text) {
  ReferenceLexer lexer(text);
  lexer.run();
  const std::vector<Lexeme>& all = lexer.all();
  const auto kindAt = [&all](std::size_t k) { return k < all.size() ? all[k].kind : "end"; };
  const auto textAt = [&all](std::size_t k) { return k < all.size() ? all[k].text : ""; };
  // Whether the lexeme after k follows it with nothing but blanks and
  // comments between: not across the opening of a token string.
  const Places& places = lexer.places();
  const auto follows = [&](std::size_t k) {
    if (k + 1 >= all.size()) return false;
    for (std::size_t b = all[k].end; b < all[k + 1].begin; ++b) {
      if (places[b] == 'c' || blankByte(text[b])) continue;
      if (!separatorAt(text, b)) return false;
      b += 2;
    }
    return true;
  };
  // A plain literal at k (after k - 1) with ")" after it (and its suffix):
  // its content.
  const auto plainArgument = [&](std::size_t k) -> std::optional<std::string> {
    if (k >= all.size() || !all[k].literal || !follows(k - 1)) return std::nullopt;
    const std::string& t = all[k].text;
    std::string content;
    if (t.size() >= 2 && t[0] == '"' && t.back() == '"' && t.find('\\') == std::string::npos) {
      content = t.substr(1, t.size() - 2);
    } else if (t.size() >= 3 && t.starts_with("r\"") && t.back() == '"') {
      content = t.substr(2, t.size() - 3);
    } else if (t.size() >= 2 && t[0] == '`' && t.back() == '`') {
      content = t.substr(1, t.size() - 2);
    } else {
      return std::nullopt;
    }
    std::size_t next = k + 1;
    const std::string suffix = textAt(next);
    if (kindAt(next) == "word" && all[next].begin == all[k].end &&
        (suffix == "c" || suffix == "w" || suffix == "d")) {
      ++next;
    }
    if (kindAt(next) != ")" || !follows(next - 1)) return std::nullopt;
    return content;
  };
  FoundStringImports found;
  // One position after another, as the text reads: a token string's own
  // lexeme comes after those it holds, and is passed over.
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (std::size_t k = 0; k < all.size(); ++k) order.push_back({all[k].begin, k});
  std::sort(order.begin(), order.end());
  for (const auto& [begin, k] : order) {
    const Lexeme& lexeme = all[k];
    if (lexeme.literal) {
      std::size_t next = k + 1;
      const std::string suffix = textAt(next);
      if (kindAt(next) == "word" && all[next].begin == lexeme.end &&
          (suffix == "c" || suffix == "w" || suffix == "d")) {
        ++next;
      }
      callsInLiteral(lexeme.text, textAt(next) == "~", found);
    } else if (lexeme.kind == "word" && lexeme.text == "import" && kindAt(k + 1) == "(" &&
               follows(k)) {
      const std::optional<std::string> name = plainArgument(k + 2);
      if (name) addOnce(found.names, *name);
      if (!name) found.nonLiteral = true;
    } else if (lexeme.kind == "word" && lexeme.text == "pragma" && kindAt(k + 1) == "(" &&
               follows(k) && kindAt(k + 2) == "word" && textAt(k + 2) == "lib" && follows(k + 1)) {
      const std::optional<std::string> name =
          kindAt(k + 3) == "join" && textAt(k + 3) == "," && follows(k + 2) ? plainArgument(k + 4)
                                                                            : std::nullopt;
      if (name) addOnce(found.libraries, *name);
      if (!name) found.nonLiteralLibrary = true;
    }
  }
  return found;
}

}  // namespace kestrum::reference
