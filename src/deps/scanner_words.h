#pragma once

// How the import scanner cuts a word at the comment markers: the fast form
// of the walk that restarts at the first piece after every cut, with its
// buffers kept from one word to the next. splitWord() in scanner.h hands
// out its tokens.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "deps/d_bytes.h"
#include "deps/scanner.h"

namespace kestrum::scanner_words {

// The comment markers in the order in which a piece is searched for them.
inline constexpr std::string_view kSeparators[] = {"\r\n", "//", "/*", "*/", "/+", "+/"};
inline constexpr int kSeparatorCount = static_cast<int>(std::size(kSeparators));
// A piece is searched only when it is longer than a separator.
inline constexpr std::size_t kShortPiece = 3;

// For each separator, its first occurrence at or after the start of the
// piece being searched. Pieces are searched from left to right, so each
// answer stays good until the walk passes it, and every byte of the word is
// looked at no more than once for each separator.
class SeparatorCursors {
 public:
  explicit SeparatorCursors(std::string_view word) : word_(word) {
    std::fill(std::begin(next_), std::end(next_), kUnknown);
  }

  // The word size when the separator does not occur at or after `from`.
  std::size_t next(int separator, std::size_t from) {
    std::int64_t& cached = next_[separator];
    if (cached < static_cast<std::int64_t>(from)) {
      const std::string_view text = kSeparators[separator];
      cached = static_cast<std::int64_t>(dbytes::findPair(word_, from, text[0], text[1]));
    }
    return static_cast<std::size_t>(cached);
  }

 private:
  static constexpr std::int64_t kUnknown = -1;
  std::string_view word_;
  std::int64_t next_[kSeparatorCount];
};

// Cuts words as the literal walk does: pieces are searched for the
// separators in list order, and after every cut the walk starts again at the
// first piece. Pieces to the left of the one being cut never change again, so
// instead of searching them over and over the splitter counts what those
// searches would cost: each such piece of three bytes or more fails once for
// each of the six separators. The pieces themselves are handled once, left to
// right, with a stack of the pieces still waiting.
class WordSplitter {
 public:
  // Appends the tokens of `word` to `tokens`; false, leaving `tokens` as it
  // was, when the word spends the budget.
  bool split(std::string_view word, std::vector<std::string_view>& tokens) {
    if (!mayHoldSeparator(word)) {
      if (!word.empty()) tokens.push_back(word);
      return true;
    }
    // A word may make a great many cuts and then spend the budget all the
    // same; the first walk stops storing cuts after a few thousand, and only
    // a word that keeps its tokens is walked again to store the rest.
    const std::int64_t cuts = walk(word, kCutsStoredAtFirst);
    if (cuts < 0) return false;
    if (static_cast<std::size_t>(cuts) > separatorStarts_.size()) {
      separatorStarts_.reserve(static_cast<std::size_t>(cuts));
      walk(word, static_cast<std::size_t>(cuts));
    }
    appendTokens(word, tokens);
    return true;
  }

 private:
  // A piece waiting to be searched runs from the end of the piece before it
  // to `end`. No separator listed before `firstCandidate` occurs in it;
  // kSeparatorToken marks a separator that a cut has already set apart.
  struct Waiting {
    std::size_t end;
    int firstCandidate;
  };
  static constexpr int kSeparatorToken = -1;
  static constexpr int kFailuresPerSearchedPiece = kSeparatorCount;
  static constexpr std::size_t kCutsStoredAtFirst = 4096;

  // Every separator but the line break holds "/", and a word of fewer than
  // three bytes is never searched.
  static bool mayHoldSeparator(std::string_view word) {
    return word.size() >= kShortPiece &&
           (word.find('/') != std::string_view::npos || word.find('\r') != std::string_view::npos);
  }

  // The number of cuts, or -1 when the word spends the budget. Stores the
  // offsets of the first `cutsToStore` separator tokens, in increasing
  // order, in separatorStarts_.
  std::int64_t walk(std::string_view word, std::size_t cutsToStore) {
    SeparatorCursors cursors(word);
    separatorStarts_.clear();
    waiting_.clear();
    waiting_.push_back({word.size(), 0});
    Count count;
    std::size_t at = 0;  // start of the leftmost waiting piece
    while (!waiting_.empty()) {
      const std::size_t end = waiting_.back().end;
      const int firstCandidate = waiting_.back().firstCandidate;
      if (firstCandidate == kSeparatorToken) store(at, cutsToStore);
      if (firstCandidate == kSeparatorToken || end - at < kShortPiece) {
        at = end;
        waiting_.pop_back();
        continue;
      }
      int separator = firstCandidate;
      std::size_t cut = 0;
      for (; separator < kSeparatorCount; ++separator) {
        cut = cursors.next(separator, at);
        if (cut + 2 <= end) break;
      }
      if (separator == kSeparatorCount) {
        ++count.settledLongPieces;
        at = end;
        waiting_.pop_back();
        continue;
      }
      // The walk that makes this cut fails on every settled long piece and on
      // the separators listed before the one found here.
      const std::int64_t costOfCut =
          kFailuresPerSearchedPiece * count.settledLongPieces + separator;
      if (!count.addCut(costOfCut)) return -1;
      // What follows the cut holds no separator listed before this one.
      waiting_.back().firstCandidate = separator;
      if (cut - at >= kShortPiece) {
        waiting_.push_back({cut + 2, kSeparatorToken});
        waiting_.push_back({cut, separator + 1});
        continue;
      }
      store(cut, cutsToStore);
      at = cut + 2;
      if (!followRun(word, end, separator, costOfCut, cutsToStore, at, count)) return -1;
    }
    return count.addLastWalk() ? count.cuts : -1;
  }

  struct Count {
    std::int64_t failures = 0;
    std::int64_t cuts = 0;
    std::int64_t settledLongPieces = 0;  // searched in full on every later walk

    bool addCut(std::int64_t cost) {
      failures += cost;
      ++cuts;
      return failures < kSplitWordBudget;
    }
    bool addLastWalk() {
      failures += kFailuresPerSearchedPiece * settledLongPieces;
      return failures < kSplitWordBudget;
    }
  };

  // After a cut that left only a short piece in front of it, the same
  // separator very often recurs within the next bytes ('//x//x', '////'):
  // every such cut costs what the previous one did, since nothing long has
  // settled in between. Follows that run without the general bookkeeping.
  bool followRun(std::string_view word, std::size_t end, int separator, std::int64_t costOfCut,
                 std::size_t cutsToStore, std::size_t& at, Count& count) {
    const char first = kSeparators[separator][0];
    const char second = kSeparators[separator][1];
    const char* const data = word.data();
    while (end - at >= kShortPiece) {
      const char* piece = data + at;
      std::size_t cut;
      if (piece[0] == first && piece[1] == second) {
        cut = at;
      } else if (piece[1] == first && piece[2] == second) {
        cut = at + 1;
      } else if (end - at > kShortPiece && piece[2] == first && piece[3] == second) {
        cut = at + 2;
      } else {
        return true;
      }
      if (!count.addCut(costOfCut)) return false;
      store(cut, cutsToStore);
      at = cut + 2;
    }
    return true;
  }

  void store(std::size_t separatorStart, std::size_t cutsToStore) {
    if (separatorStarts_.size() < cutsToStore) separatorStarts_.push_back(separatorStart);
  }

  void appendTokens(std::string_view word, std::vector<std::string_view>& tokens) const {
    tokens.reserve(tokens.size() + 2 * separatorStarts_.size() + 1);
    std::size_t at = 0;
    for (const std::size_t start : separatorStarts_) {
      if (start > at) tokens.push_back(word.substr(at, start - at));
      tokens.push_back(word.substr(start, 2));
      at = start + 2;
    }
    if (word.size() > at) tokens.push_back(word.substr(at));
  }

  std::vector<std::size_t> separatorStarts_;
  std::vector<Waiting> waiting_;
};

}  // namespace kestrum::scanner_words
