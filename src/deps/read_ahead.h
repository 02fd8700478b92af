#pragma once

// Files read and scanned ahead of the list's own work, on other cores: the
// first root's candidates of each module that the next entries import, as
// the list will ask for them when it gets there. The list still takes every
// decision itself, in its own order; it only finds the open of a file
// already made. A file is read ahead only when no entry names its path and
// its module is not resolved yet, and a module's package file only when its
// own file is not there, so the files read are those that one thread would
// read.

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "deps/background_work.h"
#include "deps/source_file.h"

namespace kestrum {

// The list as reading ahead sees it: its entries' imports not resolved yet.
class PendingImports {
 public:
  virtual std::size_t entries() const = 0;
  // Empty when the entry's imports are resolved, or it has none that count.
  virtual const std::optional<StringList>& namesOf(std::size_t entry) const = 0;
  // False for a module resolved already, or one never listed.
  virtual bool toResolve(const std::string& moduleName) const = 0;
  virtual bool listsText(const std::string& path) const = 0;

 protected:
  ~PendingImports() = default;
};

class ReadAhead {
 public:
  // Without workers, or without a root, nothing is read ahead: the list
  // reads as it goes.
  ReadAhead(int workers, const ReadingRules& rules, const std::string* firstRoot);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts the reads of the files that the entry being resolved and those
  // after it will ask for first, up to the limit of reads kept waiting;
  // each entry's names are looked at once. Called as the list goes on: as
  // it comes to an entry, and after each name it resolves. While none is
  // waiting, a few are left for the list to read itself as it comes to
  // them: handing them over would cost more than it saves.
  void keepUp(const PendingImports& list, std::size_t current);

  // The open of the path read ahead, once it is done; empty when it was not
  // read ahead. What the open threw is thrown here, as from the open itself.
  std::optional<OpenedFile> take(const std::string& path);

 private:
  static constexpr std::size_t kMostReadsAhead = 256;
  static constexpr std::size_t kNoEntry = ~std::size_t{0};

  struct Read {
    std::string path;
    OpenedFile opened;
    std::exception_ptr failure;
  };
  struct Slot {
    Read reads[2];
    int candidates = 1;
  };
  struct Place {
    BackgroundWork::Ticket ticket;
    int candidate;
  };

  bool full() const { return byPath_.size() >= kMostReadsAhead; }
  bool idle() const { return byPath_.empty(); }
  bool started(const std::string& path) const { return byPath_.contains(path); }
  bool worthStarting(const PendingImports& list);
  // Reads the file, and when it is not there the next candidate, if any.
  void start(std::string file, std::optional<std::string> next);
  void readSlot(Slot& slot);
  platform::ReadBuffer spareBuffer();
  void keepBuffer(platform::ReadBuffer buffer);

  ReadingRules rules_;
  const std::string* firstRoot_;
  // Where reading ahead goes on: an entry, and a name of its names.
  std::size_t aheadEntry_ = 0;
  std::size_t aheadName_ = 0;
  // The entry for which starting was last decided: once an entry, so that
  // the look costs nothing per name resolved.
  std::size_t decidedFor_ = kNoEntry;

  std::mutex buffersMutex_;
  // One for each worker at most: the buffers of reads that are done.
  std::vector<platform::ReadBuffer> spareBuffers_;
  // By ticket; each stays in place while a worker fills it.
  std::deque<std::unique_ptr<Slot>> slots_;
  std::unordered_map<std::string, Place> byPath_;
  // Declared after what its work fills, so that it is gone first: its
  // destructor waits for the work under way.
  BackgroundWork work_;
};

}  // namespace kestrum
