#pragma once

// The settings file: sections of key=value lines, with "//" comments.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrum {

// The backup in the current directory that a missing settings file is
// restored from.
inline constexpr std::string_view kSettingsBackupName = "inibackup";
// The frame around the settings dump.
inline constexpr std::string_view kDumpTop = "-------------- Ini Data ---------------";
inline constexpr std::string_view kDumpBottom = "---------------------------------------";

// The text of a settings file's bytes: a UTF-8 byte-order mark is dropped,
// and a file with a UTF-16 one (little- or big-endian, as Notepad saves
// "Unicode") is read as the text it holds, in UTF-8. Throws Failure with the
// decoder's text for UTF-16 that is not well-formed.
std::string settingsText(std::string_view bytes);

// The settings of one file. get and dump are virtual so that another
// source of settings can stand in for a file; has is not, and answers from
// this file's own sections.
class ini {
 public:
  // Reads the file whole; when it is missing, it is restored from
  // "inibackup" in the current directory, through a copy of this process's
  // own beside it that takes its name only once it is whole, and the
  // backup's text is read. Throws Failure when neither exists or a file
  // operation fails; a failed restore leaves no file behind. A restore that
  // fails because another run restored the file at the same moment is no
  // failure.
  explicit ini(std::string_view path);

  // The stored value, or empty when the section or the key is absent.
  virtual std::string get(std::string_view section, std::string_view key) const;
  // Whether the section holds the key, even with an empty value.
  bool has(std::string_view section, std::string_view key) const;
  // Writes the whole content to standard output.
  virtual void dump() const;

  // A section header or a key line of the file, by its line number (from
  // 1, as an editor counts them).
  struct Line {
    std::size_t number = 0;
    std::string section;  // the header's, or the key's
    std::string key;      // empty for a header
    bool isHeader = false;
  };
  // Every header and every key line of a section, in the file's order.
  const std::vector<Line>& lines() const { return lines_; }
  // Why the file's text could not be read (UTF-16 that is not well-formed),
  // which leaves it holding no settings; empty when it could.
  const std::string& undecodable() const { return undecodable_; }

  virtual ~ini() = default;

 private:
  using Section = std::unordered_map<std::string, std::string>;
  std::unordered_map<std::string, Section> sections;
  std::vector<Line> lines_;
  std::string undecodable_;
};

}  // namespace kestrum
