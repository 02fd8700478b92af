#include "deps/string_imports.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "deps/d_bytes.h"
#include "deps/d_lexer.h"

namespace kestrum {
namespace {

using dlex::Place;

constexpr std::string_view kImport = "import";
constexpr std::string_view kPragma = "pragma";

// Reads a call's pieces from a position on: in code, blanks and comments
// may stand between them; in a string literal (whose text a mixin may
// compile), blanks alone, and the literal's text is all there is.
class CallReader {
 public:
  CallReader(std::string_view text, bool inCode) : text_(text), inCode_(inCode) {}

  std::size_t skip(std::size_t at) const {
    if (inCode_) return dlex::pastBlanksAndComments(text_, at);
    while (at < text_.size() && dbytes::isBlank(text_[at])) ++at;
    return at;
  }
  // Past `byte` after what skip() passes; npos when it is not there.
  std::size_t expect(std::size_t at, char byte) const {
    at = skip(at);
    return at < text_.size() && text_[at] == byte ? at + 1 : std::string_view::npos;
  }
  // What follows `at`, after what skip() passes, to the end of the text.
  std::string_view restAfter(std::size_t at) const { return text_.substr(skip(at)); }
  // The identifier after what skip() passes, and where it ends.
  std::string_view identifier(std::size_t& at) const {
    at = skip(at);
    const std::size_t begin = at;
    at = dlex::identifierEnd(text_, at);
    return text_.substr(begin, at - begin);
  }

  // The content of the plain literal ("name", r"name" or `name`, with an
  // optional c, w or d suffix) that ")" follows. None for anything else,
  // and for an escape sequence, whose meaning is left to the compiler.
  std::optional<std::string_view> literalArgument(std::size_t at) const {
    at = skip(at);
    const std::size_t quote = text_.substr(at, 2) == "r\"" ? at + 1 : at;
    if (quote >= text_.size() || (text_[quote] != '"' && text_[quote] != '`')) return std::nullopt;
    const dlex::Literal kind =
        quote > at ? dlex::Literal::kRaw : dlex::literalOpenedBy({}, text_[quote]);
    const std::size_t end = dlex::literalEnd(text_, kind, quote);
    if (end <= quote + 1 || text_[end - 1] != text_[quote]) return std::nullopt;  // unclosed
    const std::string_view content = text_.substr(quote + 1, end - quote - 2);
    if (kind == dlex::Literal::kEscaped && content.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    at = end;
    if (at < text_.size() && (text_[at] == 'c' || text_[at] == 'w' || text_[at] == 'd')) ++at;
    if (expect(at, ')') == std::string_view::npos) return std::nullopt;
    return content;
  }

 private:
  std::string_view text_;
  bool inCode_;
};

void addOnce(StringList& list, std::string_view name) {
  if (!listContains(list, name)) list.emplace_back(name);
}

// 'import("name")', from the keyword at `at`.
void readImport(const CallReader& reader, std::size_t at, StringImports& found) {
  const std::size_t open = reader.expect(at + kImport.size(), '(');
  if (open == std::string_view::npos) return;
  const std::optional<std::string_view> name = reader.literalArgument(open);
  if (name) {
    addOnce(found.names, *name);
  } else {
    found.nonLiteral = true;
  }
}

// 'pragma(lib, "name")', from the keyword at `at`.
void readPragma(const CallReader& reader, std::size_t at, StringImports& found) {
  std::size_t next = reader.expect(at + kPragma.size(), '(');
  if (next == std::string_view::npos || reader.identifier(next) != "lib") return;
  next = reader.expect(next, ',');
  const std::optional<std::string_view> name =
      next == std::string_view::npos ? std::nullopt : reader.literalArgument(next);
  if (name) {
    addOnce(found.libraries, *name);
  } else {
    found.nonLiteralLibrary = true;
  }
}

// An "import(" whose argument the end of its string literal cuts off: what
// is left of the literal after the "(" is only its closing delimiter (", `,
// a q-string's closing bracket and quote) and a c, w or d suffix.
bool argumentCutOff(const CallReader& reader, std::size_t at) {
  const std::size_t open = reader.expect(at + kImport.size(), '(');
  if (open == std::string_view::npos) return false;
  std::string_view rest = reader.restAfter(open);
  if (rest.size() >= 2 && (rest.back() == 'c' || rest.back() == 'w' || rest.back() == 'd')) {
    rest.remove_suffix(1);
  }
  return rest.size() <= 2 && rest.find_first_not_of("\"`})]>") == std::string_view::npos;
}

// The literal ending at `end` is joined to more by "~": a piece of code
// being built for a mixin, whose call names its file only when it runs.
bool joinedToMore(std::string_view text, std::size_t end) {
  if (end < text.size() && (text[end] == 'c' || text[end] == 'w' || text[end] == 'd')) ++end;
  end = dlex::pastBlanksAndComments(text, end);
  return end < text.size() && text[end] == '~';
}

struct Candidate {
  std::size_t at;
  bool isImport;
};

// The keywords that a "(" or a comment follows: few in a text, most of
// whose imports are declarations ("import std.stdio;").
std::vector<Candidate> candidatesIn(std::string_view text) {
  std::vector<Candidate> found;
  for (const bool isImport : {true, false}) {
    const std::string_view keyword = isImport ? kImport : kPragma;
    for (std::size_t at = dbytes::findText(text, 0, keyword); at < text.size();
         at = dbytes::findText(text, at + keyword.size(), keyword)) {
      if (dlex::identifierBefore(text, at)) continue;
      const std::size_t next = dlex::pastSpace(text, at + keyword.size());
      if (next < text.size() && (text[next] == '(' || text[next] == '/')) {
        found.push_back({at, isImport});
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  return found;
}

}  // namespace

StringImports findStringImports(std::string_view text) {
  StringImports found;
  const std::vector<Candidate> candidates = candidatesIn(text);
  if (candidates.empty()) return found;
  dlex::PlaceFinder places(text);
  for (const Candidate& candidate : candidates) {
    const Place place =
        places.placeOfWord(candidate.at, (candidate.isImport ? kImport : kPragma).size());
    if (place == Place::kAfterEnd) break;
    if (place != Place::kCode && place != Place::kLiteral) continue;
    const CallReader reader(place == Place::kCode ? text : text.substr(0, places.endOfLiteral()),
                            place == Place::kCode);
    if (candidate.isImport && place == Place::kLiteral && argumentCutOff(reader, candidate.at)) {
      // Its argument stands outside the literal: in code being built, it
      // is the mixin's to decide; in text that only mentions the call
      // (put("import (")), nothing.
      if (joinedToMore(text, places.endOfLiteral())) found.nonLiteral = true;
    } else if (candidate.isImport) {
      readImport(reader, candidate.at, found);
    } else {
      readPragma(reader, candidate.at, found);
    }
  }
  return found;
}

}  // namespace kestrum
