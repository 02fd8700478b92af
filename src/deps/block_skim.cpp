#include "deps/block_skim.h"

#include <algorithm>
#include <cstdint>

#include "deps/d_bytes.h"

namespace kestrum {
namespace {

using dlex::CodeRun;
using dlex::Literal;
using dlex::PassedBlock;

// The bytes that open or close a comment, a literal or a block, and the
// words "version", "debug", "unittest" and "__EOF__" by their first and
// last bytes.
constexpr dbytes::Stops kSkimStops{
    "{}\"'`/", {{{'v', 6, 'n'}, {'d', 4, 'g'}, {'u', 7, 't'}, {'_', 6, '_'}}}, 4};

// The condition keyword or __EOF__ that is a whole token at `at`, in the
// run of code; empty when there is none.
std::string_view keywordAt(std::string_view text, std::size_t at, CodeRun& run) {
  std::string_view keyword;
  switch (text[at]) {
    case 'v':
      keyword = "version";
      break;
    case 'd':
      keyword = "debug";
      break;
    case 'u':
      keyword = "unittest";
      break;
    case '_':
      keyword = "__EOF__";
      break;
    default:
      return {};
  }
  const std::size_t end = at + keyword.size();
  if (end > text.size() || !std::equal(keyword.begin(), keyword.end(), text.data() + at) ||
      (end < text.size() && dlex::continuesIdentifier(text, end)) || !run.startsToken(text, at)) {
    return {};
  }
  return keyword;
}

struct Open {
  std::uint32_t at;
  bool holdsCondition;
  std::uint32_t height;
};

// Closes the innermost open block at `close`, and keeps it when it holds
// no condition.
void closeBlock(std::vector<Open>& open, std::size_t close, std::vector<PassedBlock>& passed) {
  const Open block = open.back();
  open.pop_back();
  if (!block.holdsCondition && block.height <= 0xFFFF) {
    while (!passed.empty() && passed.back().open > block.at) passed.pop_back();
    passed.push_back({block.at, static_cast<std::uint32_t>(close), block.height});
  }
  if (!open.empty()) {
    open.back().holdsCondition |= block.holdsCondition;
    open.back().height = std::max(open.back().height, block.height + 1);
  }
}

}  // namespace

void skimBlocks(std::string_view text, std::vector<PassedBlock>& passed) {
  passed.clear();
  thread_local std::vector<Open> open;
  open.clear();
  const std::size_t size = text.size();
  std::size_t at = dlex::interpreterLineEnd(text);
  CodeRun run(at);
  std::int64_t tokenString = 0;
  while (at < size) {
    const std::size_t stop = dbytes::findStop(text, at, kSkimStops);
    if (stop >= size) break;
    at = stop + 1;
    switch (text[stop]) {
      case '/':
        at = std::max(at, dlex::commentEnd(text, stop));
        break;
      case '"':
      case '`':
        at = dlex::literalEnd(text, dlex::literalOpenedBy(run.prefixBefore(text, stop), text[stop]),
                              stop);
        break;
      case '\'':
        at = dlex::characterEnd(text, at);
        break;
      case '{':
        if (tokenString > 0 ||
            dlex::literalOpenedBy(run.prefixBefore(text, stop), '{') == Literal::kTokenString) {
          ++tokenString;
        } else {
          open.push_back({static_cast<std::uint32_t>(stop), false, 1});
        }
        break;
      case '}':
        if (tokenString > 0) {
          --tokenString;
        } else if (!open.empty()) {
          closeBlock(open, stop, passed);
        }
        break;
      default: {
        const std::string_view keyword = keywordAt(text, stop, run);
        if (keyword.empty()) continue;  // the run of code goes on
        if (keyword == "__EOF__") return;
        if (tokenString == 0 && !open.empty()) open.back().holdsCondition = true;
        at = stop + keyword.size();
        continue;
      }
    }
    run = CodeRun(at);
  }
}

}  // namespace kestrum
