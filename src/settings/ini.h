#pragma once

// The settings file: sections of key=value lines, with "//" comments.

#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrum {

// The backup in the current directory that a missing settings file is
// restored from.
inline constexpr std::string_view kSettingsBackupName = "inibackup";
// The frame around the settings dump.
inline constexpr std::string_view kDumpTop = "-------------- Ini Data ---------------";
inline constexpr std::string_view kDumpBottom = "---------------------------------------";

// The settings of one file. get and dump are virtual so that another
// source of settings can stand in for a file; has is not, and answers from
// this file's own sections.
class ini {
 public:
  // Reads the file whole; when it is missing, it is first restored from
  // "inibackup" in the current directory, through a copy beside it that
  // takes its name only once it is whole. Throws Failure when neither exists
  // or a file operation fails; a failed restore leaves no file behind.
  explicit ini(std::string_view path);

  // The stored value, or empty when the section or the key is absent.
  virtual std::string get(std::string_view section, std::string_view key) const;
  // Whether the section holds the key, even with an empty value.
  bool has(std::string_view section, std::string_view key) const;
  // Writes the whole content to standard output.
  virtual void dump() const;

  virtual ~ini() = default;

 private:
  using Section = std::unordered_map<std::string, std::string>;
  std::unordered_map<std::string, Section> sections;
};

}  // namespace kestrum
