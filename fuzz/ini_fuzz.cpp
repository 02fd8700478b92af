// Fuzz target for the settings reader: class ini against a direct
// line-by-line reading of the file rules into ordered maps. Every stored
// (section, key) is looked up, a few absent ones too, and where the content
// prints unchanged the dump is compared section by section, which also
// shows any entry the reader holds and the reference does not.
//
// Inputs of odd length go through the restore path: the bytes are put in
// "inibackup" and the settings file is missing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "settings/ini.h"
#include "util/console.h"
#include "util/failure.h"

namespace {

using kestrum::fuzz::check;
using Sections = std::map<std::string, std::map<std::string, std::string>>;

constexpr const char* kSettingsName = "settings.ini";
constexpr const char* kBackupName = "inibackup";

// Lines end at CR LF, a lone CR or a lone LF; a line end at the very end
// starts no further line.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\r' && text[at] != '\n') {
      ++at;
      continue;
    }
    lines.push_back(text.substr(start, at - start));
    at += (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    start = at;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

Sections referenceRead(std::string_view text) {
  Sections sections;
  std::string current;
  for (std::string_view line : linesOf(text)) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      if (line[i] == '/' && line[i + 1] == '/') {
        line = line.substr(0, i);
        break;
      }
    }
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      current.clear();
      for (char c : line) {
        if (c != '[' && c != ']') current.push_back(c);
      }
      continue;
    }
    if (current.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    sections[current][std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  return sections;
}

std::string lookUp(const Sections& sections, const std::string& section, const std::string& key) {
  const auto found = sections.find(section);
  if (found == sections.end()) return {};
  const auto value = found->second.find(key);
  return value == found->second.end() ? std::string() : value->second;
}

void checkLookUps(const kestrum::ini& settings, const Sections& expected) {
  for (const auto& [section, keys] : expected) {
    for (const auto& [key, value] : keys) {
      check(settings.get(section, key) == value, "get of a stored key");
      check(settings.get(section, key + "\x01") == lookUp(expected, section, key + "\x01"),
            "get of a longer key");
    }
    check(settings.get(section, "") == lookUp(expected, section, ""), "get of the empty key");
    check(settings.get("[" + section + "]", "") == lookUp(expected, "[" + section + "]", ""),
          "get with the brackets kept");
  }
  for (const char* key : {"switches", "importpaths", "debug"}) {
    check(settings.get("CONFIG", key) == lookUp(expected, "CONFIG", key), "get of a setting");
  }
  check(settings.get("", "") == lookUp(expected, "", ""), "get of the empty section");
}

bool printsUnchanged(std::string_view text) {
  return text.find('%') == std::string_view::npos && kestrum::fuzz::referenceIsUtf8(text);
}

bool dumpPrintsUnchanged(const Sections& sections) {
  for (const auto& [section, keys] : sections) {
    if (!printsUnchanged(section)) return false;
    for (const auto& [key, value] : keys) {
      if (!printsUnchanged(key) || !printsUnchanged(value)) return false;
    }
  }
  return true;
}

// One section of the dump: its header line and its key lines, sorted,
// because neither the sections nor the keys come in a fixed order.
using DumpBlock = std::pair<std::string, std::vector<std::string>>;

std::vector<DumpBlock> expectedDump(const Sections& sections) {
  std::vector<DumpBlock> blocks;
  for (const auto& [section, keys] : sections) {
    DumpBlock block{"[" + section + "]", {}};
    for (const auto& [key, value] : keys) block.second.push_back("\t" + key + " = " + value);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Dump lines: a header line starts with "[", a key line with a tab and is
// followed by an empty line; nothing in a section name, key or value can
// hold a line end.
std::vector<DumpBlock> parsedDump(const std::string& output) {
  static const std::string kFirst = "-------------- Ini Data ---------------\n";
  static const std::string kLast = "---------------------------------------";
  check(output.size() >= kFirst.size() + kLast.size() && output.starts_with(kFirst) &&
            output.ends_with(kLast),
        "dump frame");
  std::string_view body(output);
  body = body.substr(kFirst.size(), body.size() - kFirst.size() - kLast.size());
  std::vector<DumpBlock> blocks;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    check(end != std::string_view::npos, "dump line end");
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(end + 1);
    if (line.starts_with("[")) {
      blocks.push_back({std::string(line), {}});
      continue;
    }
    check(!blocks.empty() && line.starts_with("\t") && body.starts_with("\n"), "dump key line");
    body.remove_prefix(1);
    blocks.back().second.push_back(std::string(line));
  }
  for (DumpBlock& block : blocks) std::sort(block.second.begin(), block.second.end());
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

void checkDump(const kestrum::ini& settings, const Sections& expected) {
  static kestrum::fuzz::CapturedStdout captured;
  captured.clear();
  settings.dump();
  kestrum::flushOutput();
  std::vector<DumpBlock> wanted = expectedDump(expected);
  for (DumpBlock& block : wanted) std::sort(block.second.begin(), block.second.end());
  std::sort(wanted.begin(), wanted.end());
  check(parsedDump(captured.contents()) == wanted, "dump content");
}

void writeFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out.flush()), "writing the input file");
}

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reader takes a path and looks for its backup in the current
// directory, so every run writes its input into a directory of this process
// (in memory where the system offers it) and reads it from there. The run
// returns to the starting directory, so relative corpus paths keep working.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/kestrum-ini-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "creating the scratch directory");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class InsideScratchDir {
 public:
  InsideScratchDir() : previous_(std::filesystem::current_path()) {
    static const ScratchDir dir;
    std::filesystem::current_path(dir.path());
  }
  ~InsideScratchDir() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = kestrum::fuzz::asText(data, size);
  const bool restore = size % 2 == 1;
  const InsideScratchDir inside;
  std::error_code ignored;
  std::filesystem::remove(kSettingsName, ignored);
  std::filesystem::remove(kBackupName, ignored);
  writeFile(restore ? kBackupName : kSettingsName, input);

  const kestrum::ini settings(kSettingsName);
  if (restore) check(readFile(kSettingsName) == input, "settings file restored from the backup");

  const Sections expected = referenceRead(input);
  checkLookUps(settings, expected);
  if (dumpPrintsUnchanged(expected)) checkDump(settings, expected);
  return 0;
}
