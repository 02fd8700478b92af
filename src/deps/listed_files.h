#pragma once

// The entries of a source list, looked up by text and by the file they
// name, so that one file reached under two spellings ('main.d' and
// '.\main.d', or '.\Util.d' and '.\util.d' where case is ignored) is listed
// once: the compiler refuses a module given twice. The clean step asks the
// same of the other files, which it keeps.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "deps/text_set.h"
#include "util/platform/platform.h"

namespace kestrum {

// Some file systems give no usable index: Windows documents 0 for "no
// 64-bit ids" and all ones for "no unique id". Such an index names no file.
bool isUsableFileIndex(std::uint64_t index);

class ListedFiles {
 public:
  // Gives the volume serial of a named file, asked only when two entries'
  // indexes are equal and a volume is not known yet.
  using VolumeLookup = std::function<std::optional<std::uint64_t>(const std::string& name)>;

  explicit ListedFiles(VolumeLookup volumeOf = platform::volumeSerial);

  bool listsText(const std::string& entry) const { return texts_.contains(entry); }
  // The position of the entry listed under this text; kNoEntry when none is.
  std::size_t findText(const std::string& entry) const { return entryAt(texts_.valueOf(entry)); }
  // True when the entry's text is listed, or a listed entry names the same
  // file: the same usable index on the same volume. A volume that cannot
  // be told makes the files count as different.
  bool lists(const std::string& entry, std::optional<platform::FileIdentity>& identity) {
    return find(entry, identity) != kNoEntry;
  }
  // The position among the entries added of the one that lists it, by text
  // or as the same file; kNoEntry when none does.
  std::size_t find(const std::string& entry, std::optional<platform::FileIdentity>& identity);

  void add(const std::string& entry, const std::optional<platform::FileIdentity>& identity);
  // Takes back the entry that the last add() admitted, whose text was not
  // listed before it.
  void removeLast();

  // A module name resolved once has added every file it can name, so a
  // later import of it is answered without asking the file system again.
  // Marks the name; true when it was not marked before, so it is resolved
  // now.
  // When it was, *fileOf is the position of the entry it gave, if any.
  bool markResolved(const std::string& moduleName, std::size_t* fileOf = nullptr) {
    std::uint32_t position = TextSet::kNoValue;
    const bool marked = resolvedNames_.insert(moduleName, TextSet::kNoValue, &position);
    if (fileOf) *fileOf = entryAt(position);
    return marked;
  }
  void unmarkResolved(const std::string& moduleName) { resolvedNames_.erase(moduleName); }
  bool resolved(const std::string& moduleName) const { return resolvedNames_.contains(moduleName); }
  // The position of the entry that a resolved module name gave, or kNoEntry
  // when it gave none (no file, or one not resolved yet).
  void setFileOf(const std::string& moduleName, std::size_t position) {
    resolvedNames_.setValue(moduleName, static_cast<std::uint32_t>(position));
  }
  std::size_t fileOf(const std::string& moduleName) const {
    return entryAt(resolvedNames_.valueOf(moduleName));
  }

  static constexpr std::size_t kNoEntry = ~std::size_t{0};

 private:
  // A text set's value as a position; kNoEntry for none.
  static std::size_t entryAt(std::uint32_t value) {
    return value == TextSet::kNoValue ? kNoEntry : value;
  }

  struct Entry {
    std::string name;
    std::optional<platform::FileIdentity> identity;
    // The entry listed before it with the same index, if any.
    std::size_t previousSameIndex = kNoEntry;
  };

  std::optional<std::uint64_t> volumeOf(const std::string& name,
                                        std::optional<platform::FileIdentity>& identity);

  VolumeLookup volumeLookup_;
  TextSet texts_;
  std::vector<Entry> entries_;
  // By usable index, the position in entries_ of the last entry with it.
  std::unordered_map<std::uint64_t, std::size_t> lastWithIndex_;
  TextSet resolvedNames_;
};

}  // namespace kestrum
