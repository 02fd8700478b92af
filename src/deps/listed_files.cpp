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

bool ListedFiles::lists(const std::string& entry, std::optional<platform::FileIdentity>& identity) {
  if (listsText(entry)) return true;
  if (!hasUsableIndex(identity)) return false;
  const auto sameIndex = byIndex_.find(identity->index);
  if (sameIndex == byIndex_.end()) return false;
  for (const std::size_t position : sameIndex->second) {
    Entry& listed = entries_[position];
    const auto listedVolume = volumeOf(listed.name, listed.identity);
    if (listedVolume && listedVolume == volumeOf(entry, identity)) return true;
  }
  return false;
}

void ListedFiles::add(const std::string& entry,
                      const std::optional<platform::FileIdentity>& identity) {
  texts_.insert(entry);
  if (hasUsableIndex(identity)) byIndex_[identity->index].push_back(entries_.size());
  entries_.push_back({entry, identity});
}

void ListedFiles::removeLast() {
  Entry& last = entries_.back();
  if (hasUsableIndex(last.identity)) {
    auto sameIndex = byIndex_.find(last.identity->index);
    sameIndex->second.pop_back();
    if (sameIndex->second.empty()) byIndex_.erase(sameIndex);
  }
  // The text was not listed before: add() is only called for new texts.
  texts_.erase(last.name);
  entries_.pop_back();
}

}  // namespace kestrum
