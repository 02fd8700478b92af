#include "driver/clean.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "deps/listed_files.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// The compiler names the object file of a source after what follows the
// last of these in the source's name, or else its drive's ":". Unlike the
// path rule of the text functions, "/" separates too: the rule is the
// compiler's.
constexpr std::string_view kObjectNameSeparators = "\\/";

bool isSource(const LineEntry& entry) {
  return entry.kind == EntryKind::kSource || entry.kind == EntryKind::kFoundModule;
}

// A device name ('con.obj' of the source 'con.d') is no file the compiler
// wrote, and deleting it fails.
void deleteIfPresent(std::string_view name) {
  if (platform::isOnDisk(name)) platform::deleteFile(name);
}

// The compiler writes the object file of every source into the current
// directory, under the source's file name.
std::string objectFileName(std::string_view source) {
  const std::size_t separator = source.find_last_of(kObjectNameSeparators);
  std::size_t start = 0;
  if (separator != std::string_view::npos) {
    start = separator + 1;
  } else if (source.size() >= 2 && source[1] == ':') {
    start = 2;
  }
  return withExtension(source.substr(start), "obj");
}

}  // namespace

// No letter beyond ASCII lowers to one of the letters of "-clean", so
// comparing ASCII letters alone decides, and the switch's encoding is left
// to checkSwitchEncoding.
bool asksForCleaning(const LineEntries& entries) {
  constexpr std::string_view kClean = "-clean";
  const auto spellsClean = [&](const LineEntry& entry) {
    return entry.kind == EntryKind::kSwitch && entry.text.size() == kClean.size() &&
           std::equal(entry.text.begin(), entry.text.end(), kClean.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return std::any_of(entries.begin(), entries.end(), spellsClean);
}

// The files the user named besides the sources are inputs of the build,
// which the clean step never deletes, even when a source's object name
// names one of them ('sqlite3.obj' beside the binding module 'sqlite3.d',
// the object of an interface file 'foo.di'): spelt the same, or the same
// file on disk ('.\sqlite3.obj', 'SQLITE3.OBJ'), as the source list tells
// its entries apart.
void deleteObjectFiles(const LineEntries& entries) {
  ListedFiles inputs;
  bool anyInput = false;
  for (const LineEntry& entry : entries) {
    if (entry.kind != EntryKind::kOtherFile) continue;
    inputs.add(entry.text, platform::fileIdentity(entry.text));
    anyInput = true;
  }
  for (const LineEntry& entry : entries) {
    if (!isSource(entry)) continue;
    const std::string objectName = objectFileName(entry.text);
    std::optional<platform::FileIdentity> identity;
    if (anyInput && !inputs.listsText(objectName)) identity = platform::fileIdentity(objectName);
    if (!inputs.lists(objectName, identity)) deleteIfPresent(objectName);
  }
}

}  // namespace kestrum
