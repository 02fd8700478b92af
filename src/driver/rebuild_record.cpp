#include "driver/rebuild_record.h"

#include <cstdint>

#include "deps/content_hash.h"
#include "driver/build_outputs.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/interpreter.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

constexpr std::string_view kHeader = "kestrum build record 1\n";
constexpr std::string_view kEnd = "end\n";
// What cmd takes for PATHEXT when the environment has none.
constexpr std::string_view kDefaultCommandExtensions = ".COM;.EXE;.BAT;.CMD";

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = text.size(); i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

void addLine(std::string& text, std::string_view kind, std::string_view content) {
  text += kind;
  text += ' ';
  text += content;
  text += '\n';
}

std::string stampText(const platform::FileStamp& stamp, std::string_view name) {
  return std::to_string(stamp.size) + " " + std::to_string(stamp.time) + " " + std::string(name);
}

bool isFile(const std::optional<platform::FileStamp>& stamp) { return stamp && !stamp->directory; }

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Builds the inputs part of a record; the first reason to build whatever a
// record says ends it.
class Description {
 public:
  explicit Description(BuildRecord& record) : record_(record) {}

  bool stopped() const { return !record_.reasonToBuild.empty(); }
  void stop(std::string reason) {
    if (!stopped()) record_.reasonToBuild = std::move(reason);
  }

  // A record line holds no line break: a name with one cannot be compared.
  void add(std::string_view kind, std::string_view content) {
    if (content.find_first_of("\r\n") != std::string_view::npos) {
      stop(quoted(content) + " holds a line break");
    }
    if (!stopped()) addLine(record_.inputs, kind, content);
  }

  void addContent(std::uint64_t hash, std::string_view name) {
    add("file", hex(hash) + " " + std::string(name));
  }

  // Reads a file that discovery did not read.
  void addFileRead(const std::string& name) {
    const platform::DiskFile file = platform::readDiskFile(name, buffer_);
    if (file.kind != platform::DiskFile::Kind::kFile) return stop(name + " cannot be read");
    addContent(contentHash(file.bytes), name);
  }

  // A library named without a folder that is not in the current directory
  // is one the linker finds along LIB ('user32.lib'): the first such file
  // is recorded, and one found nowhere is recorded as absent, so that a
  // file of that name turning up later means build.
  void addOtherFileRead(const std::string& name) {
    const platform::DiskFile file = platform::readDiskFile(name, buffer_);
    if (file.kind == platform::DiskFile::Kind::kFile)
      return addContent(contentHash(file.bytes), name);
    if (file.kind != platform::DiskFile::Kind::kNothing ||
        name.find_first_of("\\/:") != std::string::npos) {
      return stop(name + " cannot be read");
    }
    for (const std::string& folder : splitAtSeparator(platform::environmentVariable("LIB"), ";")) {
      if (folder.empty()) continue;
      const char last = folder.back();
      const std::string path = folder + (last == '\\' || last == '/' ? "" : "\\") + name;
      if (platform::readDiskFile(path, buffer_).kind != platform::DiskFile::Kind::kNothing) {
        return addFileRead(path);
      }
    }
    add("absent", name);
  }

 private:
  BuildRecord& record_;
  platform::ReadBuffer buffer_;
};

// The program file cmd starts for the batch line's call. A name in double
// quotes ends at the closing one.
void addCompiler(std::string_view compiler, Description& description) {
  std::string name(withoutOuter(compiler, " \t"));
  if (name.starts_with('"')) name = name.substr(1, name.find('"', 1) - 1);
  if (name.find_first_of("%\"") != std::string::npos) {
    return description.stop("the compiler " + std::string(compiler) + " is for cmd to expand");
  }
  std::string extensions = platform::environmentVariable("PATHEXT");
  if (extensions.empty()) extensions = kDefaultCommandExtensions;
  const std::string path = locateCommand(
      name, platform::environmentVariable("PATH"), extensions,
      [](const std::string& candidate) { return isFile(platform::fileStamp(candidate)); });
  const std::optional<platform::FileStamp> stamp =
      path.empty() ? std::nullopt : platform::fileStamp(path);
  if (!isFile(stamp)) return description.stop("the compiler " + name + " is not found");
  description.add("compiler", stampText(*stamp, path));
}

void addStringImports(const std::vector<ListedFile>& sources, const StringList& switches,
                      Description& description) {
  StringList names;
  for (const ListedFile& source : sources) {
    if (description.stopped()) break;
    const std::optional<StringImports>& found = source.digest.stringImports;
    if (!found) return description.stop(source.name + " cannot be decoded");
    if (found->nonLiteral) {
      return description.stop(source.name + " holds an import( of no plain string literal");
    }
    for (const std::string& name : found->names) {
      if (!listContains(names, name)) names.push_back(name);
    }
  }
  if (names.empty()) return;
  const StringList folders = stringImportFolders(switches);
  for (const std::string& folder : folders) {
    if (folder.empty() || folder.find_first_of("%\"") != std::string::npos ||
        !platform::fileStamp(folder).value_or(platform::FileStamp{}).directory) {
      return description.stop("the string-import folder " + quoted(folder) + " cannot be read");
    }
  }
  for (const std::string& name : names) {
    std::string path;
    for (const std::string& folder : folders) {
      const char last = folder.back();
      std::string candidate = folder + (last == '\\' || last == '/' ? "" : "\\") + name;
      if (isFile(platform::fileStamp(candidate))) {
        path = std::move(candidate);
        break;
      }
    }
    if (path.empty()) return description.stop("import(" + quoted(name) + ") finds no file");
    description.addFileRead(path);
  }
}

// The kind and subject of a record line, for saying what changed.
std::string subjectOf(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view kind = line.substr(0, blank);
  const std::string_view rest = blank == line.npos ? std::string_view() : line.substr(blank + 1);
  const auto afterFields = [&](int fields) {
    std::size_t at = 0;
    for (int i = 0; i < fields && at != rest.npos; ++i) at = rest.find(' ', at + (i > 0));
    return at == rest.npos ? std::string(rest) : std::string(rest.substr(at + 1));
  };
  if (kind == "line") return "the compiler line";
  if (kind == "response") return "the response file's text";
  if (kind == "compiler") return "the compiler " + afterFields(2);
  if (kind == "file") return afterFields(1);
  if (kind == "absent") return std::string(rest);
  if (kind == "output") return afterFields(2);
  return "the list of inputs";
}

std::string difference(std::string_view stored, std::string_view current) {
  if (!stored.starts_with(kHeader)) {
    return std::string(kRecordFileName) + " is no build record of this kestrum";
  }
  if (!stored.ends_with(kEnd)) return std::string(kRecordFileName) + " is cut short";
  const StringList storedLines = splitAtSeparator(stored, "\n");
  const StringList currentLines = splitAtSeparator(current, "\n");
  std::size_t i = 0;
  while (i < storedLines.size() && i < currentLines.size() && storedLines[i] == currentLines[i]) {
    ++i;
  }
  const std::string& line = i < currentLines.size() ? currentLines[i] : storedLines[i];
  return subjectOf(line) + " changed since the last build";
}

std::optional<std::string> storedRecord() {
  platform::ReadBuffer buffer;
  const platform::DiskFile file = platform::readDiskFile(kRecordFileName, buffer);
  if (file.kind != platform::DiskFile::Kind::kFile) return std::nullopt;
  return std::string(file.bytes);
}

}  // namespace

BuildRecord describeBuild(const BuildScript& script, const SourceList& sources,
                          const StringList& otherFiles, const StringList& switches,
                          std::string_view compiler) {
  BuildRecord record;
  BuildOutputs outputs = buildOutputs(listedNames(sources), otherFiles, switches);
  if (!outputs.unnamed.empty()) {
    record.reasonToBuild = std::move(outputs.unnamed);
    return record;
  }
  record.outputs = std::move(outputs.files);
  record.inputs = kHeader;
  Description description(record);
  description.add("line", script.batchLine);
  if (script.usesResponseFile) description.add("response", script.responseFile);
  addCompiler(compiler, description);
  for (const ListedFile& file : sources.files) {
    if (description.stopped()) break;
    if (!file.digest.hash) return description.stop(file.name + " cannot be read"), record;
    description.addContent(*file.digest.hash, file.name);
  }
  // Left off the line, but the compiler may still read them.
  for (const ExcludedFile& file : sources.excluded) {
    if (description.stopped()) break;
    if (!file.hash) return description.stop(file.name + " cannot be read"), record;
    description.addContent(*file.hash, file.name);
  }
  for (const std::string& file : otherFiles) {
    if (description.stopped()) break;
    description.addOtherFileRead(file);
  }
  if (!description.stopped()) addStringImports(sources.files, switches, description);
  return record;
}

std::optional<std::string> recordText(const BuildRecord& record) {
  std::string text = record.inputs;
  for (const std::string& output : record.outputs) {
    const std::optional<platform::FileStamp> stamp = platform::fileStamp(output);
    if (!isFile(stamp)) return std::nullopt;
    addLine(text, "output", stampText(*stamp, output));
  }
  text += kEnd;
  return text;
}

std::string reasonToBuild(const BuildRecord& record, const std::optional<std::string>& stored) {
  if (!record.reasonToBuild.empty()) return record.reasonToBuild;
  if (!stored) return "there is no record of a last build";
  const std::optional<std::string> current = recordText(record);
  if (!current) {
    for (const std::string& output : record.outputs) {
      if (!isFile(platform::fileStamp(output))) return output + " is missing";
    }
  }
  if (current && *current == *stored) return {};
  return difference(*stored, current.value_or(record.inputs));
}

bool isUpToDate(const BuildRecord& record, bool debug) {
  const std::string reason =
      reasonToBuild(record, record.reasonToBuild.empty() ? storedRecord() : std::nullopt);
  if (reason.empty()) {
    if (record.outputs.size() == 1) {
      printLine(kUpToDateFormat, {record.outputs.front()});
    } else {
      printLine(kUpToDateManyFormat,
                {record.outputs.front(), std::to_string(record.outputs.size() - 1)});
    }
    return true;
  }
  if (debug) printLine(kRebuildReasonFormat, {reason});
  return false;
}

void writeRecord(const BuildRecord& record) {
  if (!record.reasonToBuild.empty()) return;
  const std::optional<std::string> text = recordText(record);
  if (!text) return;
  const std::string temporary = std::string(kRecordFileName) + ".tmp";
  try {
    platform::writeWholeFile(temporary, *text);
    platform::replaceFile(temporary, kRecordFileName);
  } catch (const Failure&) {
    // The build stands; only the next run cannot skip it.
  }
}

}  // namespace kestrum
