#include "deps/region_parser.h"

#include <algorithm>
#include <cstdint>

#include "deps/d_bytes.h"

namespace kestrum {
namespace {

using dlex::Kind;
using dlex::Token;

bool isAttributeWord(std::string_view word) {
  static constexpr std::string_view kAttributes[] = {
      "__gshared", "abstract", "align",   "auto",      "const",       "deprecated",
      "export",    "extern",   "final",   "immutable", "inout",       "nothrow",
      "override",  "package",  "private", "protected", "public",      "pure",
      "ref",       "scope",    "shared",  "static",    "synchronized"};
  return std::find(std::begin(kAttributes), std::end(kAttributes), word) != std::end(kAttributes);
}

// The statements that take a head in parentheses and then a body.
bool takesHeadAndBody(std::string_view word) {
  static constexpr std::string_view kWords[] = {"if",      "while",           "for",
                                                "foreach", "foreach_reverse", "with",
                                                "switch",  "synchronized",    "scope"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// The words after a function's body that give it another: contracts and
// the body after them.
bool continuesFunction(std::string_view word) {
  return word == "in" || word == "out" || word == "do" || word == "body";
}

bool isConditionKind(Kind kind) {
  return kind == Kind::kVersion || kind == Kind::kDebug || kind == Kind::kUnittest ||
         kind == Kind::kElse;
}

class RegionParser {
 public:
  RegionParser(std::string_view text, const std::vector<Token>& tokens,
               const CompileConditions& conditions,
               const std::vector<std::string_view>& versionsSet,
               const std::vector<std::string_view>& debugsSet)
      : text_(text),
        tokens_(tokens),
        conditions_(conditions),
        fileVersions_(versionsSet),
        fileDebugs_(debugsSet) {}

  std::optional<std::vector<TextRange>> run() {
    items(false, false);
    if (tooDeep_) return std::nullopt;
    return std::move(ranges_);
  }

 private:
  // The rest of a block takes this inactivity after an attribute form; none
  // when the block goes on as before.
  using Rest = std::optional<bool>;

  // What a statement head leaves open after its body.
  enum class Pending : std::uint8_t { kBody, kIf, kDo, kTry };

  class Nesting {
   public:
    explicit Nesting(RegionParser& parser) : parser_(parser) {
      if (++parser_.depth_ > kRegionNestingLimit) parser_.giveUp();
    }
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    RegionParser& parser_;
  };

  // Every reading ends at the kEnd token: jumping there ends them all.
  void giveUp() {
    tooDeep_ = true;
    at_ = tokens_.size() - 1;
  }

  const Token& token(std::size_t index) const {
    return tokens_[std::min(index, tokens_.size() - 1)];
  }
  Kind kind(std::size_t ahead = 0) const { return token(at_ + ahead).kind; }
  std::string_view textOf(std::size_t index) const {
    const Token& t = token(index);
    return text_.substr(t.begin, t.end - t.begin);
  }
  std::string_view wordAt(std::size_t ahead) const {
    return kind(ahead) == Kind::kWord ? textOf(at_ + ahead) : std::string_view();
  }
  void next() {
    if (kind() != Kind::kEnd) ++at_;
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
        if (restInactive && !inactive) mark(restBegin, token(at_).begin);
        next();
        return;
      }
      if (k == Kind::kCloseBrace) {
        next();  // closes nothing
        continue;
      }
      const Rest rest = item(restInactive);
      if (rest && *rest && !restInactive) {
        restInactive = true;
        restBegin = token(at_ - 1).end;
      }
    }
  }

  // A block, from its opening brace. One without conditions holds nothing
  // to mark: it is passed at once, and reading into it would only find that
  // it nests too deep when it does. The lexer gives no tokens in many such
  // blocks.
  void block(bool inactive) {
    danglingIf_ = false;
    const Token& open = token(at_);
    if (open.closingBrace != 0) {
      if (depth_ + open.height > kRegionNestingLimit) return giveUp();
      at_ = open.closingBrace + 1;
      return;
    }
    next();
    const Nesting nesting(*this);
    items(inactive, true);
    danglingIf_ = false;
  }

  Rest item(bool inactive) {
    danglingIf_ = false;
    switch (kind()) {
      case Kind::kVersion:
      case Kind::kDebug:
        return condition(inactive);
      case Kind::kUnittest: {
        next();
        const bool skipped = inactive || decideUnittest(conditions_) == Decision::kInactive;
        return branch(skipped, inactive);
      }
      case Kind::kElse:
        next();  // an else of a statement this reading did not see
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
      next();
      return std::nullopt;
    }
    if (kind(1) != Kind::kOpenParen) {
      next();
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
    return std::any_of(fileDebugs_.begin(), fileDebugs_.end(),
                       [id](std::string_view set) { return set == id || isLevel(set); });
  }

  // The else binds to the nearest if: when the branch may end with an if
  // of its own that this reading did not take apart, the else is either's,
  // and only what both readings leave out is left out.
  Rest branches(bool inactive, Decision decision) {
    const bool thenInactive = inactive || decision == Decision::kInactive;
    if (kind() == Kind::kColon) {
      next();
      return thenInactive;
    }
    const Rest rest = branch(thenInactive, inactive);
    if (rest || kind() != Kind::kElse) return rest;
    const bool elseIsOurs = !danglingIf_;
    next();
    const bool elseInactive = inactive || (elseIsOurs && decision == Decision::kActive);
    if (kind() == Kind::kColon) {
      next();
      return elseInactive;
    }
    return branch(elseInactive, inactive);
  }

  // One item under a condition. Cut short by the end of what is read, it
  // reaches to that end.
  Rest branch(bool inactive, bool enclosingInactive) {
    if (kind() == Kind::kEnd || kind() == Kind::kCloseBrace) return std::nullopt;
    const Nesting nesting(*this);
    const std::size_t first = at_;
    const Rest rest = item(inactive);
    if (inactive && !enclosingInactive && at_ > first) {
      mark(token(first).begin, kind() == Kind::kEnd ? token(at_).begin : token(at_ - 1).end);
    }
    return rest;
  }

  // A statement: its heads ("if (...)", "foreach (...)", "do", a label, ...)
  // each with the body they take, one within the other, and the else,
  // catch and finally parts that follow; or a declaration or statement of
  // no such form. Read in a loop, not by recursion: only blocks and
  // conditions nest the reading.
  Rest statement(bool inactive) {
    const std::size_t base = pending_.size();
    const bool headed = heads(inactive);
    const Rest rest = body(inactive);
    if (!headed) return rest;
    while (pending_.size() > base) {
      const Pending open = pending_.back();
      pending_.pop_back();
      if (!partFollows(open, inactive)) continue;
      heads(inactive);
      body(inactive);
    }
    return std::nullopt;
  }

  // Reads the heads at the reading position; whether there was one.
  bool heads(bool inactive) {
    bool any = false;
    while (head(inactive)) any = true;
    return any;
  }

  bool head(bool inactive) {
    const std::string_view word = wordAt(0);
    if (word.empty()) return false;
    if (takesHeadAndBody(word) && kind(1) == Kind::kOpenParen) {
      next();
      parentheses(inactive);
      pending_.push_back(word == "if" ? Pending::kIf : Pending::kBody);
      return true;
    }
    const std::string_view second = wordAt(1);
    if (((word == "static" &&
          (second == "if" || second == "foreach" || second == "foreach_reverse")) ||
         (word == "final" && second == "switch")) &&
        kind(2) == Kind::kOpenParen) {
      at_ += 2;
      parentheses(inactive);
      pending_.push_back(second == "if" ? Pending::kIf : Pending::kBody);
      return true;
    }
    if (word == "do" || word == "try") {
      next();
      pending_.push_back(word == "do" ? Pending::kDo : Pending::kTry);
      return true;
    }
    if (kind(1) == Kind::kColon && !isAttributeWord(word) && !dbytes::isDigit(word[0])) {
      at_ += 2;  // a label
      pending_.push_back(Pending::kBody);
      return true;
    }
    return false;
  }

  // After the body of `open`: reads the else, catch or finally that takes
  // another body, and says so; or the "while (...);" that ends a do.
  bool partFollows(Pending open, bool inactive) {
    const std::string_view word = wordAt(0);
    switch (open) {
      case Pending::kIf:
        if (kind() != Kind::kElse) return false;
        next();
        return true;
      case Pending::kDo:
        if (word != "while") return false;
        next();
        if (kind() == Kind::kOpenParen) parentheses(inactive);
        if (kind() == Kind::kSemicolon) next();
        return false;
      case Pending::kTry:
        if (word == "catch") {
          next();
          if (kind() == Kind::kOpenParen) parentheses(inactive);
          pending_.push_back(Pending::kTry);
          return true;
        }
        if (word != "finally") return false;
        next();
        return true;
      case Pending::kBody:
        return false;
    }
    return false;
  }

  // From an opening parenthesis to its closing one, with the blocks in it
  // (the bodies of function literals); at most to the end of the block.
  void parentheses(bool inactive) {
    int depth = 0;
    for (;;) {
      const Kind k = kind();
      if (k == Kind::kEnd || k == Kind::kCloseBrace) return;
      if (k == Kind::kOpenBrace) {
        block(inactive);
        continue;
      }
      next();
      if (k == Kind::kOpenParen || k == Kind::kOpenBracket) ++depth;
      if ((k == Kind::kCloseParen || k == Kind::kCloseBracket) && --depth <= 0) return;
    }
  }

  Rest body(bool inactive) {
    const Kind k = kind();
    if (k == Kind::kEnd || k == Kind::kCloseBrace) return std::nullopt;
    if (isConditionKind(k) || k == Kind::kOpenBrace) return item(inactive);
    return plain(inactive);
  }

  // A declaration or statement of no other form: up to a ";" outside
  // brackets, or a block that no expression or other body goes on after;
  // before a condition that starts a statement of its own.
  Rest plain(bool inactive) {
    bool attributesOnly = true;
    bool afterAt = false;
    bool sawIf = false;
    int depth = 0;
    for (bool first = true;; first = false) {
      const Kind k = kind();
      if (k == Kind::kEnd || k == Kind::kCloseBrace) break;
      if (!first && depth == 0 && isConditionKind(k)) break;
      if (k == Kind::kOpenBrace) {
        block(inactive);
        attributesOnly = false;
        if (depth > 0) continue;
        if (kind() == Kind::kSemicolon) {
          next();
          break;
        }
        const Kind after = kind();
        if (after == Kind::kOpenParen || after == Kind::kOpenBracket || after == Kind::kJoin ||
            after == Kind::kCloseParen || after == Kind::kCloseBracket ||
            continuesFunction(wordAt(0))) {
          continue;
        }
        break;
      }
      next();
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
      // An if within, after a "case 1:" say, may take an else that follows.
      if (k == Kind::kWord && !first && textOf(at_ - 1) == "if") sawIf = true;
      if (attributesOnly && (k != Kind::kWord || (!afterAt && !isAttributeWord(textOf(at_ - 1))))) {
        attributesOnly = false;
      }
      afterAt = false;
    }
    danglingIf_ = sawIf;
    return std::nullopt;
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  const CompileConditions& conditions_;
  const std::vector<std::string_view>& fileVersions_;
  const std::vector<std::string_view>& fileDebugs_;
  std::size_t at_ = 0;
  int depth_ = 0;
  bool tooDeep_ = false;
  // The item just read may end with an if that an else after it belongs to.
  bool danglingIf_ = false;
  std::vector<Pending> pending_;
  std::vector<TextRange> ranges_;
};

}  // namespace

std::optional<std::vector<TextRange>> readRegions(std::string_view text,
                                                  const std::vector<Token>& tokens,
                                                  const CompileConditions& conditions,
                                                  const std::vector<std::string_view>& versionsSet,
                                                  const std::vector<std::string_view>& debugsSet) {
  return RegionParser(text, tokens, conditions, versionsSet, debugsSet).run();
}

}  // namespace kestrum
