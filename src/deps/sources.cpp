#include "deps/sources.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "deps/background_work.h"
#include "deps/content_hash.h"
#include "deps/listed_files.h"
#include "deps/read_ahead.h"
#include "deps/text_set.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

constexpr std::size_t kNoEntry = ListedFiles::kNoEntry;

// The names of `exclude`, looked up once for each prefix of a module name
// that ends before a dot and for the whole name: a lookup per name costs
// the same however many names are excluded.
class ExcludedModules {
 public:
  explicit ExcludedModules(const StringList& names) {
    for (const std::string& name : names) names_.insert(name);
  }

  // True when the module is one of the names or lies in a package of theirs.
  bool excludes(std::string_view moduleName) const {
    if (names_.size() == 0) return false;
    for (std::size_t dot = moduleName.find('.');; dot = moduleName.find('.', dot + 1)) {
      if (names_.contains(moduleName.substr(0, dot))) return true;
      if (dot == std::string_view::npos) return false;
    }
  }

 private:
  TextSet names_;
};

// The list being grown, with the imports of the entries not scanned yet.
class Discovery final : public PendingImports {
 public:
  Discovery(bool utf16, const StringList& moduleRoots, const DiscoveryRules& rules,
            SourceList& list)
      : moduleRoots_(moduleRoots),
        excluded_(rules.excludedModules),
        list_(list),
        reading_{utf16, rules.conditions ? &*rules.conditions : nullptr, rules.withDigests},
        readAhead_(rules.scanWorkers ? *rules.scanWorkers
                                     : backgroundWorkersFor(platform::processorCount()),
                   reading_, moduleRoots.empty() ? nullptr : &moduleRoots.front()) {}

  // Opens every given entry once, for its identity and its imports. A file
  // given under several spellings ('main.d', 'MAIN.D', '.\main.d') is
  // listed once, under the first: the compiler refuses a module given
  // twice.
  void openGivenEntries(StringList given) {
    for (std::string& entry : given) {
      OpenedFile opened = openSourceFile(entry, reading_, buffer_);
      if (listed_.lists(entry, opened.identity)) continue;
      listed_.add(entry, opened.identity);
      pendingNames_.push_back(std::move(opened.names));
      list_.files.push_back({std::move(entry), true, std::move(opened.digest), opened.bytes, {}});
    }
  }

  // A file's imports do not change during a run, and a scanned file has
  // already appended every file it names, so each entry is scanned once, in
  // list order, as the list grows: the result of repeating whole passes
  // until one adds nothing.
  void scanAll() {
    for (std::size_t i = 0; i < list_.files.size(); ++i) {
      current_ = i;
      // Out of the list, which grows as they are resolved.
      resolving_ = std::exchange(pendingNames_[i], std::nullopt);
      readAhead_.keepUp(*this, current_);
      if (resolving_) resolveAll(*resolving_);
    }
  }

  std::size_t entries() const override { return list_.files.size(); }
  const std::optional<StringList>& namesOf(std::size_t entry) const override {
    return entry == current_ ? resolving_ : pendingNames_[entry];
  }
  bool toResolve(const std::string& moduleName) const override {
    return !listed_.resolved(moduleName) && !excluded_.excludes(moduleName);
  }
  bool listsText(const std::string& path) const override { return listed_.listsText(path); }

 private:
  struct Found {
    std::string path;
    OpenedFile opened;
  };

  // Appends the module files that one file's names give, and notes which
  // entries they are. A failure part-way drops that file's imports, as for
  // a file that cannot be decoded, and leaves the list and the index as
  // they were: a file left in the index but not in the list, or a name left
  // marked resolved, would keep a later import of the same module from
  // adding its file. Only a candidate name that cannot be converted throws
  // here, from a module root that is not well-formed UTF-8 (module names are
  // whole UTF-8 sequences, or decoded from UTF-16), which the settings phase
  // refuses before discovery starts; or an allocation that fails.
  void resolveAll(const StringList& names) {
    // Kept from call to call, so that a file costs no allocation here.
    std::vector<Found>& found = found_;
    std::vector<const std::string*>& resolved = resolved_;
    std::vector<const std::string*>& excludedNames = excludedNames_;
    found.clear();
    resolved.clear();
    excludedNames.clear();
    std::vector<ExcludedFile> excludedFiles;
    std::vector<std::size_t> imports;
    try {
      for (const std::string& name : names) {
        if (excluded_.excludes(name)) {
          if (reading_.withDigest && excludedSeen_.insert(name)) {
            excludedNames.push_back(&name);
            hashExcludedModule(name, excludedFiles);
          }
          continue;
        }
        if (!listed_.markResolved(name)) {
          noteImport(imports, listed_.fileOf(name));
          continue;
        }
        resolved.push_back(&name);
        const std::size_t position = appendCandidates(name, found);
        listed_.setFileOf(name, position);
        noteImport(imports, position);
        // Topped up as the reads are taken.
        readAhead_.keepUp(*this, current_);
      }
    } catch (const std::exception&) {
      for (std::size_t i = 0; i < found.size(); ++i) listed_.removeLast();
      for (const std::string* name : resolved) listed_.unmarkResolved(*name);
      for (const std::string* name : excludedNames) excludedSeen_.erase(*name);
      return;
    }
    for (Found& file : found) {
      pendingNames_.push_back(std::move(file.opened.names));
      list_.files.push_back(
          {std::move(file.path), false, std::move(file.opened.digest), file.opened.bytes, {}});
    }
    list_.files[current_].imports = std::move(imports);
    for (ExcludedFile& file : excludedFiles) list_.excluded.push_back(std::move(file));
  }

  void noteImport(std::vector<std::size_t>& imports, std::size_t position) const {
    if (position == kNoEntry || position == current_) return;
    if (std::find(imports.begin(), imports.end(), position) == imports.end()) {
      imports.push_back(position);
    }
  }

  // The first root that holds the module's file decides, as in the
  // compiler's own search of its import paths: a second file of the same
  // module under a later root would be refused as a conflict. Gives the
  // position of the module's entry, or kNoEntry when no root holds it.
  std::size_t appendCandidates(const std::string& moduleName, std::vector<Found>& found) {
    const std::string suffix = moduleDirectorySuffix(moduleName);
    for (const std::string& root : moduleRoots_) {
      ModuleFiles files = moduleFilesUnder(root, suffix);
      std::size_t position = appendIfThere(files.file, found);
      if (position == kNoEntry) position = appendIfThere(files.packageFile, found);
      if (position != kNoEntry) return position;
    }
    return kNoEntry;
  }

  // The module's file wins over a directory of the same name beside it.
  // Gives the candidate's position when it is there, listed before or now.
  std::size_t appendIfThere(std::string& candidate, std::vector<Found>& found) {
    // Listed because it was there: it still is, and is not opened again.
    if (listed_.listsText(candidate)) return listed_.find(candidate, noIdentity_);
    std::optional<OpenedFile> readBefore = readAhead_.take(candidate);
    OpenedFile opened =
        readBefore ? std::move(*readBefore) : openSourceFile(candidate, reading_, buffer_);
    if (!opened.there) return kNoEntry;
    if (const std::size_t at = listed_.find(candidate, opened.identity); at != kNoEntry) return at;
    const std::size_t position = list_.files.size() + found.size();
    listed_.add(candidate, opened.identity);
    found.push_back({std::move(candidate), std::move(opened)});
    return position;
  }

  // The compiler finds an excluded module's file where an import would, and
  // may read it: hashed, so that its change is seen, but neither listed nor
  // scanned. A file listed already is hashed there.
  void hashExcludedModule(const std::string& moduleName, std::vector<ExcludedFile>& files) {
    const std::string suffix = moduleDirectorySuffix(moduleName);
    for (const std::string& root : moduleRoots_) {
      const ModuleFiles candidates = moduleFilesUnder(root, suffix);
      for (const std::string* candidate : {&candidates.file, &candidates.packageFile}) {
        if (listed_.listsText(*candidate)) return;
        const platform::DiskFile file = platform::readDiskFile(*candidate, buffer_);
        if (file.kind == platform::DiskFile::Kind::kNothing) continue;
        std::optional<platform::FileIdentity> identity = file.identity;
        if (file.kind == platform::DiskFile::Kind::kDirectory ||
            listed_.lists(*candidate, identity)) {
          return;
        }
        std::optional<std::uint64_t> hash;
        if (file.kind == platform::DiskFile::Kind::kFile) hash = contentHash(file.bytes);
        files.push_back({*candidate, hash});
        return;
      }
    }
  }

  const StringList& moduleRoots_;
  ExcludedModules excluded_;
  SourceList& list_;
  ReadingRules reading_;
  ListedFiles listed_;
  platform::ReadBuffer buffer_;
  std::optional<platform::FileIdentity> noIdentity_;
  std::vector<Found> found_;
  std::vector<const std::string*> resolved_;
  std::vector<const std::string*> excludedNames_;
  // The excluded module names whose files were looked for.
  TextSet excludedSeen_;
  // Beside each entry of the list, the imports it still has to resolve.
  std::vector<std::optional<StringList>> pendingNames_;
  std::size_t current_ = 0;              // the entry whose names are being resolved
  std::optional<StringList> resolving_;  // its names
  ReadAhead readAhead_;
};

StringList namesWhere(const SourceList& list, std::optional<bool> given) {
  StringList names;
  names.reserve(list.files.size());
  for (const ListedFile& file : list.files) {
    if (!given || file.given == *given) names.push_back(file.name);
  }
  return names;
}

}  // namespace

SourceList collectSources(StringList sources, bool utf16, const StringList& moduleRoots,
                          const DiscoveryRules& rules) {
  SourceList list;
  Discovery discovery(utf16, moduleRoots, rules, list);
  discovery.openGivenEntries(std::move(sources));
  discovery.scanAll();
  return list;
}

StringList givenNames(const SourceList& list) { return namesWhere(list, true); }
StringList foundNames(const SourceList& list) { return namesWhere(list, false); }
StringList listedNames(const SourceList& list) { return namesWhere(list, std::nullopt); }

}  // namespace kestrum
