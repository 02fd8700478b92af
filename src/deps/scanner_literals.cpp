#include "deps/scanner_literals.h"

#include <algorithm>

#include "deps/d_bytes.h"

namespace kestrum {

LiteralStretches::LiteralStretches(std::string_view text)
    : text_(text), cursor_(dlex::interpreterLineEnd(text)), run_(cursor_) {}

bool LiteralStretches::holds(std::size_t at) {
  while (current_.end <= at && cursor_ < text_.size()) current_ = next();
  return current_.begin <= at && at < current_.end;
}

// A run of code starts again after each stop (a comment, a literal, or a
// "/" or quote alone, which no identifier or number runs through), so the
// prefix before a quote is looked for only back to the stop before it.
LiteralStretches::Stretch LiteralStretches::next() {
  static constexpr dbytes::Stops kStops{"\"`'/"};
  const std::size_t size = text_.size();
  for (;;) {
    const std::size_t at = dbytes::findStop(text_, cursor_, kStops);
    if (at == size) {
      cursor_ = size;
      return {size, size};
    }
    const char open = text_[at];
    if (open == '/') {
      goOnAt(std::max(at + 1, dlex::commentEnd(text_, at)));
      continue;
    }
    Stretch found{at, at + 1};
    if (open == '\'') {
      found.end = dlex::characterEnd(text_, at + 1);
      if (found.end == at + 1) {
        goOnAt(at + 1);  // a quote that opens no character literal
        continue;
      }
    } else {
      std::string_view prefix = run_.prefixBefore(text_, at);
      if (dlex::prefixedLiteral(prefix, open) == dlex::Literal::kNone) prefix = {};
      found = {at - prefix.size(),
               dlex::literalEnd(text_, dlex::literalOpenedBy(prefix, open), at)};
    }
    goOnAt(found.end);
    return found;
  }
}

void LiteralStretches::goOnAt(std::size_t at) {
  cursor_ = at;
  run_ = dlex::CodeRun(at);
}

}  // namespace kestrum
