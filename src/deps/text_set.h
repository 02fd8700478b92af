#pragma once

// A set of texts in one flat table. Discovery looks up every imported name
// and every candidate file name once or more; a node-based set follows two
// or three pointers per lookup, each a likely cache miss in a large set,
// where this one reads one slot and the text's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// Each text carries a number of the caller's (a position in a list, say),
// kept in the slot's padding, so the set doubles as a map at no cost.
class TextSet {
 public:
  static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;

  bool contains(std::string_view text) const;
  // False when the text was there already; its value stays as it was.
  bool insert(std::string_view text, std::uint32_t value = kNoValue);
  // The text's value; kNoValue when the text is not there.
  std::uint32_t valueOf(std::string_view text) const;
  // Sets the value of a text that is there.
  void setValue(std::string_view text, std::uint32_t value);
  void erase(std::string_view text);
  std::size_t size() const { return live_; }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::uint32_t kErased = 0xFFFFFFFEu;
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t offset = 0;
    std::uint32_t length = kEmpty;
    std::uint32_t value = kNoValue;
  };

  static std::uint64_t hashOf(std::string_view text);
  bool holds(const Slot& slot, std::string_view text, std::uint64_t hash) const;
  // The slot that holds the text, or the size of the table.
  std::size_t find(std::string_view text, std::uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::string bytes_;        // the inserted texts, back to back
  std::size_t live_ = 0;
  std::size_t occupied_ = 0;  // live and erased slots
};

}  // namespace kestrum
