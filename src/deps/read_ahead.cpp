#include "deps/read_ahead.h"

#include <utility>

namespace kestrum {

ReadAhead::ReadAhead(int workers, const ReadingRules& rules, const std::string* firstRoot)
    : rules_(rules), firstRoot_(workers > 0 ? firstRoot : nullptr), work_(workers) {}

void ReadAhead::keepUp(const PendingImports& list, std::size_t current) {
  if (!firstRoot_) return;
  if (aheadEntry_ < current) {
    aheadEntry_ = current;
    aheadName_ = 0;
  }
  const bool decided = std::exchange(decidedFor_, current) == current;
  if (idle() && (decided || !worthStarting(list))) return;
  for (; aheadEntry_ < list.entries(); ++aheadEntry_, aheadName_ = 0) {
    const std::optional<StringList>& names = list.namesOf(aheadEntry_);
    for (; names && aheadName_ < names->size(); ++aheadName_) {
      if (full()) return;
      const std::string& name = (*names)[aheadName_];
      if (!list.toResolve(name)) continue;
      ModuleFiles files = moduleFilesUnder(*firstRoot_, moduleDirectorySuffix(name));
      if (list.listsText(files.file) || started(files.file)) continue;
      std::optional<std::string> packageFile = std::move(files.packageFile);
      if (list.listsText(*packageFile) || started(*packageFile)) packageFile.reset();
      start(std::move(files.file), std::move(packageFile));
    }
  }
}

// Whether the names from where reading ahead stands hold enough modules
// still to resolve to hand over, among the next few: a look that costs the
// same however many names follow. Names of modules resolved already are
// passed for good on the way, since a module stays resolved.
bool ReadAhead::worthStarting(const PendingImports& list) {
  constexpr std::size_t kFewestToHandOver = 4;
  constexpr std::size_t kNamesLookedAt = 64;
  for (; aheadEntry_ < list.entries(); ++aheadEntry_, aheadName_ = 0) {
    const std::optional<StringList>& names = list.namesOf(aheadEntry_);
    while (names && aheadName_ < names->size() && !list.toResolve((*names)[aheadName_])) {
      ++aheadName_;
    }
    if (names && aheadName_ < names->size()) break;
  }
  std::size_t count = 0;
  std::size_t looked = 0;
  std::size_t name = aheadName_;
  for (std::size_t entry = aheadEntry_; entry < list.entries(); ++entry, name = 0) {
    const std::optional<StringList>& names = list.namesOf(entry);
    for (; names && name < names->size(); ++name) {
      if (list.toResolve((*names)[name]) && ++count == kFewestToHandOver) return true;
      if (++looked == kNamesLookedAt) return false;
    }
  }
  return false;
}

void ReadAhead::start(std::string file, std::optional<std::string> next) {
  const BackgroundWork::Ticket ticket = slots_.size();
  Slot& slot = *slots_.emplace_back(std::make_unique<Slot>());
  slot.reads[0].path = std::move(file);
  byPath_.emplace(slot.reads[0].path, Place{ticket, 0});
  if (next) {
    slot.reads[1].path = std::move(*next);
    byPath_.emplace(slot.reads[1].path, Place{ticket, 1});
    slot.candidates = 2;
  }
  work_.submit([this, &slot] { readSlot(slot); });
}

void ReadAhead::readSlot(Slot& slot) {
  platform::ReadBuffer buffer = spareBuffer();
  for (int i = 0; i < slot.candidates; ++i) {
    Read& read = slot.reads[i];
    try {
      read.opened = openSourceFile(read.path, rules_, buffer);
    } catch (...) {
      // The list stops at this candidate too: it throws there.
      read.failure = std::current_exception();
      break;
    }
    if (read.opened.there) break;  // the list asks for no later one
  }
  keepBuffer(std::move(buffer));
}

std::optional<OpenedFile> ReadAhead::take(const std::string& path) {
  const auto found = byPath_.find(path);
  if (found == byPath_.end()) return std::nullopt;
  const Place place = found->second;
  byPath_.erase(found);
  work_.finish(place.ticket);
  std::unique_ptr<Slot>& slot = slots_[place.ticket];
  Read& read = slot->reads[place.candidate];
  const bool last = place.candidate + 1 == slot->candidates || read.failure || read.opened.there;
  if (place.candidate == 0 && slot->candidates == 2 && last) {
    byPath_.erase(slot->reads[1].path);  // not read, and never asked for
  }
  const std::exception_ptr failure = std::exchange(read.failure, nullptr);
  std::optional<OpenedFile> opened = std::move(read.opened);
  // Nothing more is asked of it: a project of many files keeps no memory
  // for those already taken.
  if (last) slot.reset();
  if (failure) std::rethrow_exception(failure);
  return opened;
}

platform::ReadBuffer ReadAhead::spareBuffer() {
  const std::lock_guard lock(buffersMutex_);
  if (spareBuffers_.empty()) return {};
  platform::ReadBuffer buffer = std::move(spareBuffers_.back());
  spareBuffers_.pop_back();
  return buffer;
}

void ReadAhead::keepBuffer(platform::ReadBuffer buffer) {
  const std::lock_guard lock(buffersMutex_);
  spareBuffers_.push_back(std::move(buffer));
}

}  // namespace kestrum
