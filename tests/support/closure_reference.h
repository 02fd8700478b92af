#pragma once

// The dependency closure carried out literally and slowly: whole passes over
// the source list, repeated until a pass adds nothing, with every lookup
// done the plain way (membership by walking the list, identity asked of the
// system for every entry). Unit tests and benchmarks hold the one-scan-per-
// file closure against it; nothing here is tuned.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "deps/scanner.h"
#include "deps/sources.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum::reference {

// "import" in UTF-16 little-endian.
inline constexpr std::string_view kUtf16Import{"i\0m\0p\0o\0r\0t\0", 12};

inline bool listsFile(const StringList& list, const std::string& candidate) {
  if (listContains(list, candidate)) return true;
  const auto id = platform::fileIdentity(candidate);
  if (!id) return false;
  for (const std::string& entry : list) {
    if (platform::fileIdentity(entry) == id) return true;
  }
  return false;
}

// The text of a source: UTF-16 when asked for, when the bytes are not
// UTF-8, or when they hold "import" in UTF-16.
inline std::string sourceText(const std::string& path, bool utf16) {
  std::string bytes = platform::readWholeFile(path);
  if (!utf16 && wellFormedUtf8Prefix(bytes) == bytes.size() && findFirst(bytes, kUtf16Import) < 0) {
    return bytes;
  }
  return utf16ToUtf8(bytes);
}

// The module's file under the first root that has one, as a.b.d or else
// a\b\package.d; empty when no root has it.
inline std::string moduleFile(const std::string& name, const StringList& roots) {
  const std::string stem = "\\" + replaceAll(name, ".", "\\");
  for (const std::string& root : roots) {
    if (platform::fileExists(root + stem + ".d")) return root + stem + ".d";
    if (platform::fileExists(root + stem + "\\package.d")) return root + stem + "\\package.d";
  }
  return {};
}

// Excluded: the name itself, or the name followed by "." and more.
inline bool excludedByRules(const std::string& name, const DiscoveryRules& rules) {
  for (const std::string& excluded : rules.excludedModules) {
    if (name == excluded || name.starts_with(excluded + ".")) return true;
  }
  return false;
}

// One source's module files appended to the list; the list unchanged when
// anything about the source fails.
inline StringList scanOne(const StringList& list, const std::string& path, bool utf16,
                          const StringList& roots, const DiscoveryRules& rules = {}) {
  if (!platform::fileExists(path)) return list;
  StringList grown = list;
  try {
    const std::string text = sourceText(path, utf16);
    const StringList names =
        rules.conditions ? findImports(text, *rules.conditions) : findImports(text);
    for (const std::string& name : names) {
      if (excludedByRules(name, rules)) continue;
      const std::string candidate = moduleFile(name, roots);
      if (!candidate.empty() && !listsFile(grown, candidate)) grown.push_back(candidate);
    }
  } catch (const std::exception&) {
    return list;
  }
  return grown;
}

// The position of the list's entry that is the candidate, by text or as the
// same file; the list's size when none is.
inline std::size_t positionOf(const StringList& list, const std::string& candidate) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == candidate) return i;
  }
  const auto id = platform::fileIdentity(candidate);
  for (std::size_t i = 0; id && i < list.size(); ++i) {
    if (platform::fileIdentity(list[i]) == id) return i;
  }
  return list.size();
}

// For each entry of a finished list, the positions of the entries its
// imports name, each once in import order, the entry itself left out.
inline std::vector<std::vector<std::size_t>> importsOf(const StringList& list, bool utf16,
                                                       const StringList& roots,
                                                       const DiscoveryRules& rules = {}) {
  std::vector<std::vector<std::size_t>> imports(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!platform::fileExists(list[i])) continue;
    StringList names;
    try {
      const std::string text = sourceText(list[i], utf16);
      names = rules.conditions ? findImports(text, *rules.conditions) : findImports(text);
    } catch (const std::exception&) {
      continue;
    }
    for (const std::string& name : names) {
      if (excludedByRules(name, rules)) continue;
      const std::string candidate = moduleFile(name, roots);
      if (candidate.empty()) continue;
      const std::size_t at = positionOf(list, candidate);
      if (at == i || at == list.size()) continue;
      if (std::find(imports[i].begin(), imports[i].end(), at) == imports[i].end()) {
        imports[i].push_back(at);
      }
    }
  }
  return imports;
}

// The given list with each file once, under its first spelling.
inline StringList eachFileOnce(const StringList& given) {
  StringList once;
  for (const std::string& entry : given) {
    if (!listsFile(once, entry)) once.push_back(entry);
  }
  return once;
}

inline StringList closure(const StringList& given, bool utf16, const StringList& roots = {"."},
                          const DiscoveryRules& rules = {}) {
  StringList list = eachFileOnce(given);
  for (;;) {
    const std::size_t before = list.size();
    for (std::size_t i = 0; i < before; ++i) list = scanOne(list, list[i], utf16, roots, rules);
    if (list.size() == before) return list;
  }
}

}  // namespace kestrum::reference
