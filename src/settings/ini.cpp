#include "settings/ini.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {
namespace {

// The copy of the backup is written beside the settings file, and takes
// the settings file's name only once it is whole: a copy cut short (a full
// disk, a failed read, an interrupted run) never stands as the settings
// file. Its name is this process's own, so that runs started together
// never write into one copy, nor delete one another's.
std::string partialCopyName(std::string_view path) {
  return std::string(path) + "." + std::to_string(platform::processId()) + ".tmp";
}

// The failure that matters is the copy's own.
void discardPartialCopy(const std::string& name) {
  try {
    if (platform::fileExists(name)) platform::deleteFile(name);
  } catch (const Failure&) {
  }
}

// The process id in the name of a partial copy of the file: NAME.<id>.tmp,
// in any letter case, as Windows matches names.
std::optional<std::uint64_t> copyOwner(std::string_view entry, std::string_view fileName) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() <= fileName.size() + 1 + kSuffix.size() ||
      !equalsIgnoringAsciiCase(entry.substr(0, fileName.size()), fileName) ||
      entry[fileName.size()] != '.' ||
      !equalsIgnoringAsciiCase(entry.substr(entry.size() - kSuffix.size()), kSuffix)) {
    return std::nullopt;
  }
  const std::string_view digits =
      entry.substr(fileName.size() + 1, entry.size() - fileName.size() - 1 - kSuffix.size());
  if (digits.size() > 19) return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id;
}

// A run killed while it copied the backup (a CI timeout, the task manager)
// leaves its partial copy for good: no later run of that id would ever
// take it up. Once the file is restored, the copies of runs that no
// longer run go; a run's own copy, and one of a run that may still be
// writing it, stay.
void removeStaleCopies(std::string_view path) {
  const std::string directory = directoryOf(path);
  if (directory.ends_with(':')) return;  // "C:kestrum.ini": not worth the risk
  const std::string fileName = baseNameOf(path);
  for (const std::string& entry : platform::directoryEntries(directory.empty() ? "." : directory)) {
    const std::optional<std::uint64_t> owner = copyOwner(entry, fileName);
    if (!owner || *owner == platform::processId() || platform::processRunning(*owner)) continue;
    discardPartialCopy(inFolder(directory, entry));
  }
}

// A missing settings file is restored from the backup in the current
// directory. Gives the backup's text, which the settings file then holds.
std::string restoreFromBackup(std::string_view path) {
  if (!platform::fileExists(kSettingsBackupName)) {
    throw Failure(" no ini file: " + std::string(path));
  }
  std::string content = platform::readWholeFile(kSettingsBackupName);
  const std::string partial = partialCopyName(path);
  try {
    platform::writeWholeFile(partial, content);
    platform::replaceFile(partial, path);
  } catch (const Failure&) {
    discardPartialCopy(partial);
    // Another run restored the file meanwhile, and may be reading it, which
    // keeps it from being replaced: it holds the backup's text all the same.
    if (!platform::fileExists(path)) throw;
  }
  removeStaleCopies(path);
  return content;
}

std::string_view withoutComment(std::string_view line) {
  const Position comment = findFirst(line, "//");
  return comment < 0 ? line : line.substr(0, static_cast<std::size_t>(comment));
}

bool isHeader(std::string_view line) {
  return !line.empty() && line.front() == '[' && line.back() == ']';
}

std::string sectionName(std::string_view header) {
  return replaceAll(replaceAll(header, "[", ""), "]", "");
}

// Big-endian UTF-16 with its units' bytes swapped into little-endian order.
std::string swappedPairs(std::string_view bytes) {
  std::string swapped(bytes);
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return swapped;
}

}  // namespace

std::string settingsText(std::string_view bytes) {
  constexpr std::string_view kLittleEndianMark = "\xFF\xFE", kBigEndianMark = "\xFE\xFF";
  if (bytes.starts_with(kLittleEndianMark)) {
    return std::string(withoutByteOrderMark(utf16ToUtf8(bytes)));
  }
  if (bytes.starts_with(kBigEndianMark)) {
    return std::string(withoutByteOrderMark(utf16ToUtf8(swappedPairs(bytes))));
  }
  return std::string(withoutByteOrderMark(bytes));
}

ini::ini(std::string_view path) {
  const std::string bytes =
      platform::fileExists(path) ? platform::readWholeFile(path) : restoreFromBackup(path);
  std::string content;
  try {
    content = settingsText(bytes);
  } catch (const Failure& failure) {
    undecodable_ = failure.message();
  }

  std::string current;
  std::size_t number = 0;
  for (const std::string& fullLine : splitIntoLines(content)) {
    ++number;
    const std::string_view line = withoutComment(fullLine);
    if (isHeader(line)) {
      current = sectionName(line);
      lines_.push_back({number, current, {}, true});
      continue;
    }
    if (current.empty()) continue;
    const Position equals = findFirst(line, "=");
    if (equals < 0) continue;
    const auto at = static_cast<std::size_t>(equals);
    std::string key(line.substr(0, at));
    lines_.push_back({number, current, key, false});
    sections[current][std::move(key)] = std::string(line.substr(at + 1));
  }
}

std::string ini::get(std::string_view section, std::string_view key) const {
  const auto found = sections.find(std::string(section));
  if (found == sections.end()) return {};
  const auto value = found->second.find(std::string(key));
  return value == found->second.end() ? std::string() : value->second;
}

bool ini::has(std::string_view section, std::string_view key) const {
  const auto found = sections.find(std::string(section));
  return found != sections.end() && found->second.count(std::string(key)) != 0;
}

void ini::dump() const {
  printLine(kDumpTop);
  for (const auto& [name, keys] : sections) {
    printLine("[%s]", {name});
    for (const auto& [key, value] : keys) {
      printLine("\t%s = %s", {key, value});
      printLine("");
    }
  }
  printText(kDumpBottom);
}

}  // namespace kestrum
