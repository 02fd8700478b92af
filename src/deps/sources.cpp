#include "deps/sources.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "deps/background_work.h"
#include "deps/content_hash.h"
#include "deps/listed_files.h"
#include "deps/scanner.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// "import" in UTF-16 little-endian: found in a file that passes as UTF-8,
// it marks the file as UTF-16 all the same.
constexpr std::string_view kUtf16Probe{"i\0m\0p\0o\0r\0t\0", 12};

bool holdsUtf16Probe(std::string_view bytes) {
  const std::boyer_moore_horspool_searcher searcher(kUtf16Probe.begin(), kUtf16Probe.end());
  return std::search(bytes.begin(), bytes.end(), searcher) != bytes.end();
}

// The UTF-8 check of a file, made piece by piece as the file is read, so
// that it reads each piece from the cache right after the read wrote it.
class Utf8Check {
 public:
  // Checks what has been read so far, but for a sequence that the end of
  // what was read may have cut.
  void advance(std::string_view readSoFar) {
    if (illFormed_) return;
    const Utf8Prefix prefix = measureUtf8Prefix(readSoFar.substr(checked_));
    checked_ += prefix.length;
    holdsZeroByte_ |= prefix.holdsZeroByte;
    // A sequence takes at most four bytes: one that stops the check with
    // that many after its start is ill-formed whatever follows.
    if (readSoFar.size() - checked_ >= 4) illFormed_ = true;
  }

  // The probe holds zero bytes, which text rarely does: most files are
  // settled by the check itself, which notes zero bytes on its way.
  bool looksLikeUtf16(std::string_view bytes) {
    advance(bytes);
    return illFormed_ || checked_ != bytes.size() || (holdsZeroByte_ && holdsUtf16Probe(bytes));
  }

 private:
  std::size_t checked_ = 0;
  bool holdsZeroByte_ = false;
  bool illFormed_ = false;
};

// The module names of one file's bytes; empty when they cannot be decoded
// or scanned. With a digest, also the file's hash and string imports.
StringList namesIn(std::string_view text, const std::optional<CompileConditions>& conditions) {
  return conditions ? findImports(text, *conditions) : findImports(text);
}

std::optional<StringList> moduleNamesIn(std::string_view bytes, bool utf16, Utf8Check& check,
                                        const std::optional<CompileConditions>& conditions,
                                        SourceDigest* digest) {
  if (digest) digest->hash = contentHash(bytes);
  try {
    const auto scan = [&](std::string_view text) {
      if (digest) digest->stringImports = findStringImports(text);
      return namesIn(text, conditions);
    };
    if (utf16 || check.looksLikeUtf16(bytes)) return scan(utf16ToUtf8(bytes));
    return scan(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One source or module file as one open found it: whether it counts as
// there, and the names it imports when it could be read and decoded. A
// file's imports do not change during a run, so they are taken at once and
// the bytes are not kept.
struct OpenedFile {
  bool there = false;
  std::optional<platform::FileIdentity> identity;
  std::optional<StringList> names;
  SourceDigest digest;
};

OpenedFile openOnce(std::string_view path, bool utf16, platform::ReadBuffer& buffer,
                    const std::optional<CompileConditions>& conditions, bool withDigest) {
  Utf8Check check;
  // With the UTF-16 flag the bytes are decoded as UTF-16 whatever they are.
  const platform::ReadProgress progress =
      utf16 ? platform::ReadProgress() : [&check](std::string_view read) { check.advance(read); };
  const platform::DiskFile file = platform::readDiskFile(path, buffer, progress);
  OpenedFile opened;
  opened.there = file.kind != platform::DiskFile::Kind::kNothing;
  opened.identity = file.identity;
  if (file.kind == platform::DiskFile::Kind::kFile) {
    opened.names =
        moduleNamesIn(file.bytes, utf16, check, conditions, withDigest ? &opened.digest : nullptr);
    if (withDigest) opened.digest.stamp = file.stamp;
  }
  return opened;
}

std::string moduleDirectorySuffix(std::string_view moduleName) {
  std::string suffix = "\\";
  suffix += replaceAll(moduleName, ".", "\\");
  return suffix;
}

// Module a.b is the file a\b.d under a root, or else, as the compiler looks
// it up, the package file a\b\package.d.
struct ModuleFiles {
  std::string file;
  std::string packageFile;
};

ModuleFiles moduleFilesUnder(std::string_view root, std::string_view directorySuffix) {
  ModuleFiles files;
  files.file = root;
  files.file += directorySuffix;
  files.packageFile = files.file + "\\package.d";
  files.file += ".d";
  return files;
}

// Files read and scanned ahead of the list's own work, by path: the first
// root's candidates of each module that the next entries import, as the
// list will ask for them when it gets there. The list still takes every
// decision itself, in its own order; it only finds the open of a file
// already made. A file is read ahead only when no entry names its path and
// its module is not resolved yet, and a module's package file only when
// its own file is not there, so the files read are those that one thread
// would read.
class ReadAhead {
 public:
  ReadAhead(int workers, bool utf16, const std::optional<CompileConditions>& conditions,
            bool withDigest)
      : work_(workers),
        on_(workers > 0),
        utf16_(utf16),
        conditions_(conditions),
        withDigest_(withDigest) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Without workers nothing is read ahead: the list reads as it goes.
  bool on() const { return on_; }
  // Reads kept waiting at most; the list stops reading ahead there.
  bool full() const { return byPath_.size() >= kMostReadsAhead; }
  bool idle() const { return byPath_.empty(); }
  bool started(const std::string& path) const { return byPath_.contains(path); }

  // Reads the file, and when it is not there the next candidate, if any.
  void start(std::string file, std::optional<std::string> next) {
    const BackgroundWork::Ticket ticket = slots_.size();
    Slot& slot = *slots_.emplace_back(std::make_unique<Slot>());
    slot.reads[0].path = std::move(file);
    byPath_.emplace(slot.reads[0].path, Place{ticket, 0});
    if (next) {
      slot.reads[1].path = std::move(*next);
      byPath_.emplace(slot.reads[1].path, Place{ticket, 1});
      slot.candidates = 2;
    }
    work_.submit([this, &slot] {
      platform::ReadBuffer buffer = spareBuffer();
      for (int i = 0; i < slot.candidates; ++i) {
        Read& read = slot.reads[i];
        try {
          read.opened = openOnce(read.path, utf16_, buffer, conditions_, withDigest_);
        } catch (...) {
          // The list stops at this candidate too: it throws there.
          read.failure = std::current_exception();
          break;
        }
        if (read.opened.there) break;  // the list asks for no later one
      }
      keepBuffer(std::move(buffer));
    });
  }

  // The open of the path read ahead, once it is done; empty when it was not
  // read ahead. What the open threw is thrown here, as from the open itself.
  std::optional<OpenedFile> take(const std::string& path) {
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

 private:
  static constexpr std::size_t kMostReadsAhead = 256;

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

  platform::ReadBuffer spareBuffer() {
    const std::lock_guard lock(buffersMutex_);
    if (spareBuffers_.empty()) return {};
    platform::ReadBuffer buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    return buffer;
  }
  void keepBuffer(platform::ReadBuffer buffer) {
    const std::lock_guard lock(buffersMutex_);
    spareBuffers_.push_back(std::move(buffer));
  }

  std::mutex buffersMutex_;
  // One for each worker at most: the buffers of reads that are done.
  std::vector<platform::ReadBuffer> spareBuffers_;
  // By ticket; each stays in place while a worker fills it.
  std::deque<std::unique_ptr<Slot>> slots_;
  std::unordered_map<std::string, Place> byPath_;
  // Declared after what its work fills, so that it is gone first: its
  // destructor waits for the work under way.
  BackgroundWork work_;
  bool on_;
  bool utf16_;
  const std::optional<CompileConditions>& conditions_;
  bool withDigest_;
};

// The list being grown, with the imports of the entries not scanned yet.
class Discovery {
 public:
  Discovery(bool utf16, const StringList& moduleRoots, const DiscoveryRules& rules,
            StringList& sources, std::vector<SourceDigest>* digests)
      : utf16_(utf16),
        moduleRoots_(moduleRoots),
        rules_(rules),
        sources_(sources),
        digests_(digests),
        readAhead_(rules.scanWorkers ? *rules.scanWorkers
                                     : backgroundWorkersFor(platform::processorCount()),
                   utf16, rules.conditions, digests != nullptr) {}

  // Opens every given entry once, for its identity and its imports. A file
  // given under several spellings ('main.d', 'MAIN.D', '.\main.d') is
  // listed once, under the first: the compiler refuses a module given
  // twice. Gives the number of given entries kept.
  std::size_t openGivenEntries() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      OpenedFile opened =
          openOnce(sources_[i], utf16_, buffer_, rules_.conditions, digests_ != nullptr);
      if (listed_.lists(sources_[i], opened.identity)) continue;
      listed_.add(sources_[i], opened.identity);
      if (kept != i) sources_[kept] = std::move(sources_[i]);
      pendingNames_.push_back(std::move(opened.names));
      if (digests_) digests_->push_back(std::move(opened.digest));
      ++kept;
    }
    sources_.resize(kept);
    return kept;
  }

  // A file's imports do not change during a run, and a scanned file has
  // already appended every file it names, so each entry is scanned once, in
  // list order, as the list grows: the result of repeating whole passes
  // until one adds nothing.
  void scanAll() {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      current_ = i;
      // Out of the list, which grows as they are resolved.
      resolving_ = std::exchange(pendingNames_[i], std::nullopt);
      readAhead();
      if (resolving_) resolveAll(*resolving_);
    }
  }

 private:
  struct Found {
    std::string path;
    std::optional<StringList> names;
    SourceDigest digest;
  };

  // Starts the reads of the files that the entry being scanned and those
  // after it will ask for first, up to the limit of reads kept waiting;
  // each entry's names are looked at once. While none is waiting, a few
  // are left for the list to read itself as it comes to them: handing
  // them over would cost more than it saves.
  void readAhead() {
    if (!readAhead_.on() || moduleRoots_.empty()) return;
    if (aheadEntry_ < current_) {
      aheadEntry_ = current_;
      aheadName_ = 0;
    }
    if (readAhead_.idle() && !worthReadingAhead()) return;
    for (; aheadEntry_ < sources_.size(); ++aheadEntry_, aheadName_ = 0) {
      const std::optional<StringList>* names = namesOf(aheadEntry_);
      for (; *names && aheadName_ < (*names)->size(); ++aheadName_) {
        if (readAhead_.full()) return;
        const std::string& name = (**names)[aheadName_];
        if (!toResolve(name)) continue;
        ModuleFiles files = moduleFilesUnder(moduleRoots_.front(), moduleDirectorySuffix(name));
        if (listed_.listsText(files.file) || readAhead_.started(files.file)) continue;
        std::optional<std::string> packageFile = std::move(files.packageFile);
        if (listed_.listsText(*packageFile) || readAhead_.started(*packageFile)) {
          packageFile.reset();
        }
        readAhead_.start(std::move(files.file), std::move(packageFile));
      }
    }
  }

  // Whether the names from where reading ahead stands hold enough modules
  // still to resolve to hand over, among the next few: a look that costs
  // the same however many names follow. Names of modules resolved already
  // are passed for good on the way, since a module stays resolved.
  bool worthReadingAhead() {
    constexpr std::size_t kFewestToHandOver = 4;
    constexpr std::size_t kNamesLookedAt = 64;
    for (; aheadEntry_ < sources_.size(); ++aheadEntry_, aheadName_ = 0) {
      const std::optional<StringList>* names = namesOf(aheadEntry_);
      while (*names && aheadName_ < (*names)->size() && !toResolve((**names)[aheadName_])) {
        ++aheadName_;
      }
      if (*names && aheadName_ < (*names)->size()) break;
    }
    std::size_t count = 0;
    std::size_t looked = 0;
    std::size_t name = aheadName_;
    for (std::size_t entry = aheadEntry_; entry < sources_.size(); ++entry, name = 0) {
      const std::optional<StringList>* names = namesOf(entry);
      for (; *names && name < (*names)->size(); ++name) {
        if (toResolve((**names)[name]) && ++count == kFewestToHandOver) return true;
        if (++looked == kNamesLookedAt) return false;
      }
    }
    return false;
  }

  const std::optional<StringList>* namesOf(std::size_t entry) const {
    return entry == current_ ? &resolving_ : &pendingNames_[entry];
  }

  bool toResolve(const std::string& name) const {
    return !listed_.resolved(name) && !isExcludedModule(name, rules_.excludedModules);
  }

  // Appends the module files that one file's names give. A failure part-way
  // drops that file's imports, as for a file that cannot be decoded, and
  // leaves the list and the index as they were: a file left in the index
  // but not in the list, or a name left marked resolved, would keep a later
  // import of the same module from adding its file. Only a candidate name
  // that cannot be converted throws here, from a module root that is not
  // well-formed UTF-8 (module names are whole UTF-8 sequences, or decoded
  // from UTF-16), which the settings phase refuses before discovery starts;
  // or an allocation that fails.
  void resolveAll(const StringList& names) {
    // Kept from call to call, so that a file costs no allocation here.
    std::vector<Found>& found = found_;
    std::vector<const std::string*>& resolved = resolved_;
    found.clear();
    resolved.clear();
    try {
      for (const std::string& name : names) {
        if (isExcludedModule(name, rules_.excludedModules)) continue;
        if (!listed_.markResolved(name)) continue;
        resolved.push_back(&name);
        appendCandidates(name, found);
        // Topped up as the reads are taken; started only between entries.
        if (!readAhead_.idle()) readAhead();
      }
    } catch (const std::exception&) {
      for (std::size_t i = 0; i < found.size(); ++i) listed_.removeLast();
      for (const std::string* name : resolved) listed_.unmarkResolved(*name);
      return;
    }
    for (Found& file : found) {
      sources_.push_back(std::move(file.path));
      pendingNames_.push_back(std::move(file.names));
      if (digests_) digests_->push_back(std::move(file.digest));
    }
  }

  // The first root that holds the module's file decides, as in the
  // compiler's own search of its import paths: a second file of the same
  // module under a later root would be refused as a conflict.
  void appendCandidates(const std::string& moduleName, std::vector<Found>& found) {
    const std::string suffix = moduleDirectorySuffix(moduleName);
    for (const std::string& root : moduleRoots_) {
      ModuleFiles files = moduleFilesUnder(root, suffix);
      if (appendIfThere(files.file, found) || appendIfThere(files.packageFile, found)) return;
    }
  }

  // The module's file wins over a directory of the same name beside it.
  // True when the candidate is there, listed before or now.
  bool appendIfThere(std::string& candidate, std::vector<Found>& found) {
    // Listed because it was there: it still is, and is not opened again.
    if (listed_.listsText(candidate)) return true;
    std::optional<OpenedFile> readBefore = readAhead_.take(candidate);
    OpenedFile opened =
        readBefore ? std::move(*readBefore)
                   : openOnce(candidate, utf16_, buffer_, rules_.conditions, digests_ != nullptr);
    if (!opened.there) return false;
    if (listed_.lists(candidate, opened.identity)) return true;
    listed_.add(candidate, opened.identity);
    found.push_back({std::move(candidate), std::move(opened.names), std::move(opened.digest)});
    return true;
  }

  bool utf16_;
  const StringList& moduleRoots_;
  const DiscoveryRules& rules_;
  StringList& sources_;
  std::vector<SourceDigest>* digests_;
  ListedFiles listed_;
  platform::ReadBuffer buffer_;
  std::vector<Found> found_;
  std::vector<const std::string*> resolved_;
  // Beside each entry of the list, the imports it still has to resolve.
  std::vector<std::optional<StringList>> pendingNames_;
  std::size_t current_ = 0;              // the entry whose names are being resolved
  std::optional<StringList> resolving_;  // its names
  // Where reading ahead goes on: an entry, and a name of its names.
  std::size_t aheadEntry_ = 0;
  std::size_t aheadName_ = 0;
  ReadAhead readAhead_;
};

}  // namespace

bool isExcludedModule(std::string_view moduleName, const StringList& excludedModules) {
  for (const std::string& excluded : excludedModules) {
    if (moduleName.substr(0, excluded.size()) != excluded) continue;
    if (moduleName.size() == excluded.size() || moduleName[excluded.size()] == '.') return true;
  }
  return false;
}

StringList collectSources(StringList sources, bool utf16, const StringList& moduleRoots,
                          const DiscoveryRules& rules, std::vector<SourceDigest>* digests,
                          std::size_t* givenListed) {
  if (digests) digests->clear();
  Discovery discovery(utf16, moduleRoots, rules, sources, digests);
  const std::size_t given = discovery.openGivenEntries();
  if (givenListed) *givenListed = given;
  discovery.scanAll();
  return sources;
}

}  // namespace kestrum
