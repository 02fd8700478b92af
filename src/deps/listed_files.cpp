#include "deps/listed_files.h"

#include <limits>
#include <utility>

namespace kestrum {

bool isUsableFileIndex(std::uint64_t index) {
  return index != 0 && index != std::numeric_limits<std::uint64_t>::max();
}

namespace {

bool hasUsableIndex(const std::optional<platform::FileIdentity>& identity) {
  return identity && isUsableFileIndex(identity->index);
}

}  // namespace

ListedFiles::ListedFiles(VolumeLookup volumeOf) : volumeLookup_(std::move(volumeOf)) {}

std::optional<std::uint64_t> ListedFiles::volumeOf(
    const std::string& name, std::optional<platform::FileIdentity>& identity) {
  if (!identity->volume) identity->volume = volumeLookup_(name);
  return identity->volume;
}

std::size_t ListedFiles::find(const std::string& entry,
                              std::optional<platform::FileIdentity>& identity) {
  if (const std::size_t at = findText(entry); at != kNoEntry) return at;
  if (!hasUsableIndex(identity)) return kNoEntry;
  const auto sameIndex = lastWithIndex_.find(identity->index);
  if (sameIndex == lastWithIndex_.end()) return kNoEntry;
  for (std::size_t at = sameIndex->second; at != kNoEntry; at = entries_[at].previousSameIndex) {
    Entry& listed = entries_[at];
    const auto listedVolume = volumeOf(listed.name, listed.identity);
    if (listedVolume && listedVolume == volumeOf(entry, identity)) return at;
  }
  return kNoEntry;
}

void ListedFiles::add(const std::string& entry,
                      const std::optional<platform::FileIdentity>& identity) {
  // The clean step adds repeated texts: the first one's position stays.
  texts_.insert(entry, static_cast<std::uint32_t>(entries_.size()));
  Entry added{entry, identity};
  if (hasUsableIndex(identity)) {
    const auto [last, first] = lastWithIndex_.try_emplace(identity->index, entries_.size());
    if (!first) added.previousSameIndex = std::exchange(last->second, entries_.size());
  }
  entries_.push_back(std::move(added));
}

void ListedFiles::removeLast() {
  const Entry& last = entries_.back();
  if (hasUsableIndex(last.identity)) {
    if (last.previousSameIndex == kNoEntry) {
      lastWithIndex_.erase(last.identity->index);
    } else {
      lastWithIndex_[last.identity->index] = last.previousSameIndex;
    }
  }
  // The text was not listed before: discovery adds only new texts, and
  // takes back only its own adds. The clean step adds the other files,
  // repeated ones too, and never takes one back.
  texts_.erase(last.name);
  entries_.pop_back();
}

}  // namespace kestrum
