#include "deps/sources.h"

#include <exception>
#include <optional>
#include <unordered_set>

#include "deps/scanner.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// "import" in UTF-16 little-endian: found in a file that passes as UTF-8,
// it marks the file as UTF-16 all the same.
constexpr std::string_view kUtf16Probe{"i\0m\0p\0o\0r\0t\0", 12};

struct IdentityHash {
  std::size_t operator()(const platform::FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
  }
};

// The listed entries, looked up by text and by the file they name, so that
// one file reached under two spellings ('main.d' and '.\main.d', or '.\Util.d'
// and '.\util.d' where case is ignored) is listed once: the compiler refuses
// a module given twice.
class ListedFiles {
 public:
  explicit ListedFiles(const StringList& entries) {
    for (const std::string& entry : entries) add(entry, platform::fileIdentity(entry));
  }

  bool names(const std::string& entry,
             const std::optional<platform::FileIdentity>& identity) const {
    return texts_.count(entry) != 0 || (identity && identities_.count(*identity) != 0);
  }

  void add(const std::string& entry, const std::optional<platform::FileIdentity>& identity) {
    texts_.insert(entry);
    if (identity) identities_.insert(*identity);
  }

  // Takes back an entry that add() admitted, which named nothing listed.
  void remove(const std::string& entry, const std::optional<platform::FileIdentity>& identity) {
    texts_.erase(entry);
    if (identity) identities_.erase(*identity);
  }

  // A module name resolved once has added every file it can name, so a
  // later import of it is answered without asking the file system again.
  bool firstResolution(const std::string& moduleName) {
    return resolvedNames_.insert(moduleName).second;
  }
  void forgetResolution(const std::string& moduleName) { resolvedNames_.erase(moduleName); }

 private:
  std::unordered_set<std::string> texts_;
  std::unordered_set<platform::FileIdentity, IdentityHash> identities_;
  std::unordered_set<std::string> resolvedNames_;
};

std::string moduleDirectorySuffix(std::string_view moduleName) {
  std::string suffix = "\\";
  suffix += replaceAll(moduleName, ".", "\\");
  return suffix;
}

// Module a.b is the file a\b.d under a root, or else, as the compiler looks
// it up, the package file a\b\package.d; the file wins over a directory of
// the same name beside it.
std::optional<std::string> moduleFileUnder(const std::string& root,
                                           std::string_view directorySuffix) {
  std::string candidate = root;
  candidate += directorySuffix;
  const std::size_t stem = candidate.size();
  candidate += ".d";
  if (platform::fileExists(candidate)) return candidate;
  candidate.resize(stem);
  candidate += "\\package.d";
  if (platform::fileExists(candidate)) return candidate;
  return std::nullopt;
}

struct FoundFile {
  std::string path;
  std::optional<platform::FileIdentity> identity;
};

void appendCandidates(std::string_view moduleName, const StringList& importPaths,
                      ListedFiles& listed, std::vector<FoundFile>& found) {
  const std::string suffix = moduleDirectorySuffix(moduleName);
  for (const std::string& root : importPaths) {
    std::optional<std::string> candidate = moduleFileUnder(root, suffix);
    if (!candidate) continue;
    auto identity = platform::fileIdentity(*candidate);
    if (listed.names(*candidate, identity)) continue;
    listed.add(*candidate, identity);
    found.push_back({std::move(*candidate), identity});
  }
}

bool looksLikeUtf16(std::string_view bytes) {
  return wellFormedUtf8Prefix(bytes) != bytes.size() ||
         bytes.find(kUtf16Probe) != std::string_view::npos;
}

// The module names of one source file; empty when it cannot be read or
// decoded. Files are read whole and once: the second read of a UTF-16 file
// would only give the same bytes again.
std::optional<StringList> moduleNamesOf(std::string_view path, bool utf16) {
  try {
    std::string bytes = platform::readWholeFile(path);
    if (utf16 || looksLikeUtf16(bytes)) bytes = utf16ToUtf8(bytes);
    return findImports(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Appends the module files that one source names. A failure part-way leaves
// the list and the index as they were.
void scanInto(std::string_view path, bool utf16, const StringList& importPaths, ListedFiles& listed,
              StringList& sources, bool knownToExist = false) {
  if (!knownToExist && !platform::fileExists(path)) return;
  const std::optional<StringList> names = moduleNamesOf(path, utf16);
  if (!names) return;
  std::vector<FoundFile> found;
  std::vector<const std::string*> resolved;
  try {
    for (const std::string& name : *names) {
      if (!listed.firstResolution(name)) continue;
      resolved.push_back(&name);
      appendCandidates(name, importPaths, listed, found);
    }
  } catch (const std::exception&) {
    for (const FoundFile& file : found) listed.remove(file.path, file.identity);
    for (const std::string* name : resolved) listed.forgetResolution(*name);
    return;
  }
  for (FoundFile& file : found) sources.push_back(std::move(file.path));
}

}  // namespace

StringList collectSources(StringList sources, bool utf16, const StringList& importPaths) {
  // A file's imports do not change during a run, and a scanned file has
  // already appended every file it names, so each entry is scanned once, in
  // list order, as the list grows: the result of repeating whole passes
  // until one adds nothing. Module files were appended because they existed
  // a moment ago, so only the given entries are tested again.
  ListedFiles listed(sources);
  const std::size_t given = sources.size();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string path = sources[i];
    scanInto(path, utf16, importPaths, listed, sources, i >= given);
  }
  return sources;
}

StringList scanSourceFile(const StringList& importPaths, bool utf16, const StringList& sources,
                          std::string_view path) {
  StringList grown = sources;
  ListedFiles listed(grown);
  scanInto(path, utf16, importPaths, listed, grown);
  return grown;
}

void resolveModule(std::string_view moduleName, const StringList& importPaths,
                   StringList& sources) {
  ListedFiles listed(sources);
  std::vector<FoundFile> found;
  appendCandidates(moduleName, importPaths, listed, found);
  for (FoundFile& file : found) sources.push_back(std::move(file.path));
}

}  // namespace kestrum
