#include "deps/regions.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "deps/block_skim.h"
#include "deps/d_bytes.h"
#include "deps/d_lexer.h"
#include "deps/region_parser.h"
#include "util/text.h"

namespace kestrum {
namespace {

using dlex::Kind;
using dlex::Place;
using dlex::Token;

bool mayHoldRegions(std::string_view text) {
  struct Word {
    std::string_view text;
    std::size_t rareByte;  // where memchr looks: the "b" of "debug", not its "d"
  };
  static constexpr Word kWords[] = {{"version", 0}, {"unittest", 0}, {"debug", 2}, {"__EOF__", 2}};
  for (const Word& word : kWords) {
    if (dbytes::findTextByRareByte(text, 0, word.text, word.rareByte) < text.size()) return true;
  }
  return false;
}

// What "version = X;" and "debug = X;" set, wherever they stand: in code,
// the keyword, "=" but not "==", and the identifier or number, with blanks
// and comments between; in a string literal (a mixin may declare one),
// the same on the literal's text, with blanks alone between. A comment
// sets nothing.
struct Assignments {
  std::vector<std::string_view> versions;
  std::vector<std::string_view> debugs;
};

struct AssignmentAt {
  std::size_t at;
  bool isVersion;
};

std::size_t pastBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && dbytes::isBlank(text[at])) ++at;
  return at;
}

// The positions of the keywords that a "=" or a comment follows: the only
// ones that may be assignments, seldom more than a few.
std::vector<AssignmentAt> assignmentCandidates(std::string_view text) {
  std::vector<AssignmentAt> found;
  for (const bool isVersion : {true, false}) {
    const std::string_view keyword = isVersion ? "version" : "debug";
    const std::size_t rareByte = isVersion ? 0 : 2;
    for (std::size_t at = dbytes::findTextByRareByte(text, 0, keyword, rareByte); at < text.size();
         at = dbytes::findTextByRareByte(text, at + 1, keyword, rareByte)) {
      if (dlex::identifierBefore(text, at)) continue;
      const std::size_t next = dlex::pastSpace(text, at + keyword.size());
      if (next < text.size() && (text[next] == '=' || text[next] == '/')) {
        found.push_back({at, isVersion});
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const AssignmentAt& a, const AssignmentAt& b) { return a.at < b.at; });
  return found;
}

Assignments assignmentsIn(std::string_view text) {
  Assignments found;
  const std::vector<AssignmentAt> candidates = assignmentCandidates(text);
  if (candidates.empty()) return found;
  dlex::PlaceFinder places(text);
  for (const AssignmentAt& candidate : candidates) {
    const std::size_t size = candidate.isVersion ? 7 : 5;
    const Place place = places.placeOfWord(candidate.at, size);
    if (place == Place::kAfterEnd) break;
    if (place != Place::kCode && place != Place::kLiteral) continue;
    // In a literal, the rule reads the literal's text alone.
    const std::string_view read =
        place == Place::kCode ? text : text.substr(0, places.endOfLiteral());
    const auto skip = [read, place](std::size_t at) {
      return place == Place::kCode ? dlex::pastBlanksAndComments(read, at) : pastBlanks(read, at);
    };
    std::size_t next = skip(candidate.at + size);
    if (next >= read.size() || read[next] != '=' || read.substr(next + 1, 1) == "=") continue;
    next = skip(next + 1);
    const std::size_t begin = next;
    next = dlex::identifierEnd(read, next);
    const std::string_view id = read.substr(begin, next - begin);
    if (id.empty()) continue;
    // In code, the word must be a token of its own: no literal's prefix.
    if (place == Place::kCode &&
        (id == "__EOF__" ||
         (next < read.size() && dlex::prefixedLiteral(id, read[next]) != dlex::Literal::kNone))) {
      continue;
    }
    (candidate.isVersion ? found.versions : found.debugs).push_back(id);
  }
  return found;
}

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
  thread_local std::vector<dlex::PassedBlock> passed;
  tokens.clear();
  skimBlocks(source, passed);
  dlex::lexTokens(source, passed, tokens);
  const Assignments assignments = assignmentsIn(whole);
  std::optional<std::vector<TextRange>> ranges =
      readRegions(source, tokens, conditions, assignments.versions, assignments.debugs);
  if (!ranges) return {};
  if (tokens.back().begin < source.size()) ranges->push_back({tokens.back().begin, source.size()});
  std::vector<TextRange> result = merged(std::move(*ranges));
  for (TextRange& range : result) {
    range.begin += skipped;
    range.end += skipped;
  }
  return result;
}

}  // namespace kestrum
