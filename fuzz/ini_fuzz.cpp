// Fuzz target for the settings reader, class ini.
//
// A settings file is built from the input line by line (headers, key=value
// lines with and without comments, comment lines, lines without "=",
// broken headers, blank lines, each with its own line end), so what every
// (section, key) holds is known from how the file was made, not by reading
// the text again. Every stored pair is looked up, a few absent ones too,
// and where the content prints unchanged the dump is compared section by
// section, which also shows any entry the reader holds that was never
// written.
//
// The raw input is read as a settings file as well, with a header and a
// key line appended: whatever came before, the appended value is the one a
// look-up gives. Inputs of odd length go through the restore path: the
// bytes are put in "inibackup" and the settings file is missing.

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

// The bytes of the input, taken a few at a time.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return bytes_.empty(); }
  unsigned char byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }
  // Up to `most` bytes, keeping only those the filter admits.
  template <typename Admit>
  std::string text(std::size_t most, Admit admit) {
    std::string out;
    const std::size_t length = byte() % (most + 1);
    for (std::size_t i = 0; i < length && !bytes_.empty(); ++i) {
      const char c = static_cast<char>(byte());
      if (admit(c)) out.push_back(c);
    }
    return out;
  }

 private:
  std::string_view bytes_;
};

bool lineEnd(char c) { return c == '\r' || c == '\n'; }
// No line end, no "/" (so no comment marker), no "=" and no brackets.
bool plain(char c) { return !lineEnd(c) && c != '/' && c != '=' && c != '[' && c != ']'; }
// Values may hold "=" and brackets.
bool valueByte(char c) { return !lineEnd(c) && c != '/'; }

bool startsWithMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFF\xFE") ||
         text.starts_with("\xFE\xFF");
}

// The text in UTF-16 units of the byte order that the mark of `like` says.
std::string asUtf16Like(std::string_view like, std::string_view ascii) {
  const bool bigEndian = like.starts_with("\xFE\xFF");
  std::string out;
  for (const char c : ascii) {
    out.push_back(bigEndian ? '\0' : c);
    out.push_back(bigEndian ? c : '\0');
  }
  return out;
}

struct BuiltFile {
  std::string text;
  Sections expected;
};

BuiltFile buildFile(std::string_view input) {
  static constexpr std::string_view kLineEnds[] = {"\r\n", "\n", "\r"};
  BuiltFile file;
  Reader in(input);
  std::string current;  // empty: before any header, or after "[]"
  while (!in.done()) {
    const unsigned char control = in.byte();
    std::string line;
    switch (control % 6) {
      case 0:  // a header; "[]" ends the section
        current = in.text(8, plain);
        line = "[" + current + "]";
        break;
      case 1:    // key=value
      case 2: {  // key=value followed by a comment that holds "=" and brackets
        const std::string key = in.text(8, plain);
        const std::string value = in.text(12, valueByte);
        line = key + "=" + value;
        if (control % 6 == 2) line += "//" + in.text(8, valueByte) + "=[x]";
        if (!current.empty()) file.expected[current][key] = value;
        break;
      }
      case 3:  // a comment line
        line = "//" + in.text(12, valueByte);
        break;
      case 4:  // a header with a comment after it is no header, nor a key line
        line = "[" + in.text(8, plain) + "] // note";
        break;
      default:  // a line without "=", or a blank line
        line = in.text(12, plain);
        break;
    }
    file.text += line;
    if (!in.done() || control & 0x40) file.text += kLineEnds[control / 8 % 3];
  }
  // A file that starts with a byte-order mark is read in its encoding; an
  // empty first line keeps the built one in UTF-8.
  if (startsWithMark(file.text)) file.text.insert(0, "\n");
  return file;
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

kestrum::ini readBack(bool restore, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::remove(kSettingsName, ignored);
  std::filesystem::remove(kBackupName, ignored);
  writeFile(restore ? kBackupName : kSettingsName, bytes);
  kestrum::ini settings(kSettingsName);
  if (restore) check(readFile(kSettingsName) == bytes, "settings file restored from the backup");
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = kestrum::fuzz::asText(data, size);
  const bool restore = size % 2 == 1;
  const InsideScratchDir inside;

  const BuiltFile file = buildFile(input);
  const kestrum::ini built = readBack(restore, file.text);
  checkLookUps(built, file.expected);
  if (dumpPrintsUnchanged(file.expected)) checkDump(built, file.expected);

  // After a UTF-16 mark the appended lines are UTF-16 as well, after the
  // input's whole units; where the input is no well-formed UTF-16, the file
  // holds no settings.
  constexpr std::string_view kAppended = "\n[CONFIG]\nswitches=-last";
  const bool utf16 = input.starts_with("\xFF\xFE") || input.starts_with("\xFE\xFF");
  const std::string raw =
      utf16 ? std::string(input.substr(0, size / 2 * 2)) + asUtf16Like(input, kAppended)
            : std::string(input) + std::string(kAppended);
  const kestrum::ini read = readBack(restore, raw);
  check(read.get("CONFIG", "switches") == (read.undecodable().empty() ? "-last" : ""),
        "a later value wins");
  check(utf16 || read.undecodable().empty(), "only UTF-16 can be undecodable");
  return 0;
}
