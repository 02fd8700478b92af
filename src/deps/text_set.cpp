#include "deps/text_set.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace kestrum {

std::uint64_t TextSet::hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

bool TextSet::holds(const Slot& slot, std::string_view text, std::uint64_t hash) const {
  return slot.length == text.size() && slot.hash == hash &&
         std::string_view(bytes_).substr(slot.offset, slot.length) == text;
}

std::size_t TextSet::find(std::string_view text, std::uint64_t hash) const {
  if (slots_.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.length == kEmpty) return slots_.size();
    if (holds(slot, text, hash)) return at;
  }
}

bool TextSet::contains(std::string_view text) const {
  return find(text, hashOf(text)) < slots_.size();
}

std::uint32_t TextSet::valueOf(std::string_view text) const {
  const std::size_t at = find(text, hashOf(text));
  return at < slots_.size() ? slots_[at].value : kNoValue;
}

void TextSet::setValue(std::string_view text, std::uint32_t value) {
  const std::size_t at = find(text, hashOf(text));
  if (at < slots_.size()) slots_[at].value = value;
}

bool TextSet::insert(std::string_view text, std::uint32_t value) {
  const std::uint64_t hash = hashOf(text);
  if (find(text, hash) < slots_.size()) return false;
  // At most three quarters full, erased slots counted, so that every probe
  // meets an empty slot soon.
  if ((occupied_ + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].length != kEmpty && slots_[at].length != kErased) at = (at + 1) & mask;
  if (slots_[at].length == kEmpty) ++occupied_;
  slots_[at] = Slot{hash, bytes_.size(), static_cast<std::uint32_t>(text.size()), value};
  bytes_.append(text);
  ++live_;
  return true;
}

void TextSet::erase(std::string_view text) {
  const std::size_t at = find(text, hashOf(text));
  if (at >= slots_.size()) return;
  // The slot stays taken for the probes that pass it; its bytes stay too.
  slots_[at].length = kErased;
  --live_;
}

void TextSet::grow() {
  // Twice the size, unless erased slots took most of the room.
  std::size_t size = slots_.empty() ? 64 : slots_.size();
  if (live_ * 2 >= size) size *= 2;
  const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
  occupied_ = 0;
  const std::size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.length == kEmpty || slot.length == kErased) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].length != kEmpty) at = (at + 1) & mask;
    slots_[at] = slot;
    ++occupied_;
  }
}

}  // namespace kestrum
