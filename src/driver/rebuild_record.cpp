#include "driver/rebuild_record.h"

#include <algorithm>
#include <cstdint>

#include "deps/content_hash.h"
#include "driver/compiler_lookup.h"
#include "driver/record_outputs.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/interpreter.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

constexpr std::string_view kHeader = "kestrum build record 1\n";
constexpr std::string_view kEnd = "end\n";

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

// The linker takes a library named without an extension to be NAME.lib.
std::string withLibraryExtension(std::string name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t folderEnd = name.find_last_of("\\/:");
  if (dot == name.npos || (folderEnd != name.npos && dot < folderEnd)) name += ".lib";
  return name;
}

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

  // The stamp of the read goes with the hash, so that a file written after
  // it was read is seen once the compiler has ended.
  void addContent(std::uint64_t hash, const std::string& name,
                  const std::optional<platform::FileStamp>& stamp) {
    if (!stamp) return stop(name + " gave no size and time when it was read");
    add("file", hex(hash) + " " + name);
    record_.read.push_back({name, *stamp});
  }

  // Reads a file that discovery did not read.
  void addFileRead(const std::string& name) {
    const platform::DiskFile file = platform::readDiskFile(name, buffer_);
    if (file.kind != platform::DiskFile::Kind::kFile) return stop(name + " cannot be read");
    addContent(contentHash(file.bytes), name, file.stamp);
  }

  // A file the linker reads, found as the linker finds it: a name with a
  // folder where it says, one without in the current directory and then in
  // each of the folders ('user32.lib' along LIB). The first one found is
  // hashed; one found nowhere is recorded as absent, so that a file of that
  // name turning up later means build. With `namedOnly` a name with a
  // folder that names nothing means build instead.
  void addLinkerFile(const std::string& name, const StringList& folders, bool namedOnly) {
    platform::DiskFile file = platform::readDiskFile(name, buffer_);
    std::string path = name;
    if (file.kind == platform::DiskFile::Kind::kNothing && !hasDirectoryPart(name)) {
      for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        path = inFolder(folder, name);
        file = platform::readDiskFile(path, buffer_);
        if (file.kind != platform::DiskFile::Kind::kNothing) break;
      }
    }
    if (file.kind == platform::DiskFile::Kind::kFile) {
      return addContent(contentHash(file.bytes), path, file.stamp);
    }
    if (file.kind != platform::DiskFile::Kind::kNothing || (namedOnly && hasDirectoryPart(name))) {
      return stop(path + " cannot be read");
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
  const std::string name = compilerCallName(compiler);
  if (name.empty()) {
    return description.stop("the compiler " + std::string(compiler) + " is for cmd to expand");
  }
  const std::string path = locateCompiler(name);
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
    const std::shared_ptr<const StringImports>& found = source.digest.stringImports;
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
      std::string candidate = inFolder(folder, name);
      if (isFile(platform::fileStamp(candidate))) {
        path = std::move(candidate);
        break;
      }
    }
    // A file found nowhere is read by no build that succeeds: that of code
    // the build does not compile. Its turning up is a change.
    if (path.empty()) {
      description.add("absent", "import(" + quoted(name) + ")");
    } else {
      description.addFileRead(path);
    }
  }
}

// The folders the linker searches for a file named without one, after the
// current directory: those of /LIBPATH, then those of LIB.
StringList linkerFolders(const LinkerItems& items) {
  StringList folders = items.folders;
  for (std::string& folder : splitAtSeparator(platform::environmentVariable("LIB"), ";")) {
    folders.push_back(std::move(folder));
  }
  return folders;
}

// The files the linker is named by "-L" items and by pragma(lib) in the
// sources, each once.
void addLinkerFiles(const std::vector<ListedFile>& sources, const LinkerItems& items,
                    const StringList& folders, Description& description) {
  if (!items.unfollowed.empty()) return description.stop(items.unfollowed);
  StringList names;
  const auto addName = [&](const std::string& name) {
    std::string file = withLibraryExtension(name);
    if (!listContains(names, file)) names.push_back(std::move(file));
  };
  for (const std::string& file : items.files) addName(file);
  for (const ListedFile& source : sources) {
    const std::shared_ptr<const StringImports>& found = source.digest.stringImports;
    if (!found) return description.stop(source.name + " cannot be decoded");
    if (found->nonLiteralLibrary) {
      return description.stop(source.name + " holds a pragma(lib) of no plain string literal");
    }
    for (const std::string& library : found->libraries) addName(library);
  }
  for (const std::string& name : names) {
    if (description.stopped()) return;
    description.addLinkerFile(name, folders, false);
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

// The first output that is not there.
std::string missingOutput(const BuildRecord& record) {
  for (const std::string& output : record.outputs) {
    if (!isFile(platform::fileStamp(output))) return output;
  }
  return {};
}

}  // namespace

std::optional<std::string> storedRecord() {
  platform::ReadBuffer buffer;
  const platform::DiskFile file = platform::readDiskFile(kRecordFileName, buffer);
  if (file.kind != platform::DiskFile::Kind::kFile) return std::nullopt;
  return std::string(file.bytes);
}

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
    description.addContent(*file.digest.hash, file.name, file.digest.stamp);
  }
  // Left off the line, but the compiler may still read them.
  for (const ExcludedFile& file : sources.excluded) {
    if (description.stopped()) break;
    if (!file.hash) return description.stop(file.name + " cannot be read"), record;
    description.addContent(*file.hash, file.name, file.stamp);
  }
  const LinkerItems linked = linkerItems(switches);
  const StringList folders = linkerFolders(linked);
  for (const std::string& file : otherFiles) {
    if (description.stopped()) break;
    description.addLinkerFile(file, folders, true);
  }
  if (!description.stopped()) addStringImports(sources.files, switches, description);
  if (!description.stopped()) addLinkerFiles(sources.files, linked, folders, description);
  return record;
}

// dmd and ldmd2 hand the text after "-L" to the linker as it is. The
// Microsoft linker and lld-link take an argument that starts with "/" or
// "-" as an option ('/SUBSYSTEM:WINDOWS', '-lfoo'), so such an item names
// a file only when it starts with "/" and its part before any ":" holds a
// further "/", a backslash or a "." ('/usr/lib/x.lib'), which no option word
// does; counting such a path as a file is the safe way, as one the linker
// does not read only builds more often.
LinkerItems linkerItems(const StringList& switches) {
  LinkerItems items;
  const auto unfollowed = [&](std::string reason) {
    if (items.unfollowed.empty()) items.unfollowed = std::move(reason);
  };
  for (const std::string& entry : switches) {
    if (!entry.starts_with("-L") || entry.size() == 2) continue;
    const std::string item = entry.substr(2);
    const std::size_t colon = item.find(':');
    const std::string_view word = std::string_view(item).substr(1, colon - 1);
    const bool option = item[0] == '-' || item[0] == '/';
    const bool folder = option && colon != item.npos && equalsIgnoringAsciiCase(word, "libpath");
    const bool file = !option || (item[0] == '/' && word.find_first_of("/\\.") != word.npos);
    if (!folder && !file) continue;
    if (item[0] == '@') {
      unfollowed(entry + " gives the linker arguments that kestrum does not read");
    } else if (item.find_first_of("%\"") != item.npos) {
      unfollowed("the linker item " + item + " holds a \"%\" or a double quote");
    } else if (folder) {
      items.folders.push_back(item.substr(colon + 1));
    } else {
      items.files.push_back(item);
    }
  }
  return items;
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
    if (const std::string missing = missingOutput(record); !missing.empty()) {
      return missing + " is missing";
    }
  }
  if (current && *current == *stored) return {};
  return difference(*stored, current.value_or(record.inputs));
}

void printUpToDate(const BuildRecord& record) {
  if (record.outputs.size() == 1) {
    printLine(kUpToDateFormat, {record.outputs.front()});
  } else {
    printLine(kUpToDateManyFormat,
              {record.outputs.front(), std::to_string(record.outputs.size() - 1)});
  }
}

bool isUpToDate(const BuildRecord& record, bool debug) {
  const std::string reason =
      reasonToBuild(record, record.reasonToBuild.empty() ? storedRecord() : std::nullopt);
  if (reason.empty()) {
    printUpToDate(record);
    return true;
  }
  if (debug) printLine(kRebuildReasonFormat, {reason});
  return false;
}

std::string inputWrittenSinceRead(const BuildRecord& record) {
  for (const ReadInput& input : record.read) {
    if (platform::fileStamp(input.name) != input.stamp) return input.name;
  }
  return {};
}

void writeRecord(const BuildRecord& record, bool debug) {
  if (!record.reasonToBuild.empty()) return;
  // The compiler may have read the other text: a record would pair the
  // hash of one with the output of the other.
  if (const std::string written = inputWrittenSinceRead(record); !written.empty()) {
    if (debug) {
      printLine(kRebuildReasonFormat,
                {written + " changed during the build: no record was written"});
    }
    return;
  }
  const std::optional<std::string> text = recordText(record);
  if (!text) {
    if (debug) {
      printLine(kRebuildReasonFormat,
                {"no record: " + missingOutput(record) + " was not found after the build"});
    }
    return;
  }
  const std::string temporary = std::string(kRecordFileName) + ".tmp";
  try {
    platform::writeWholeFile(temporary, *text);
    platform::replaceFile(temporary, kRecordFileName);
  } catch (const Failure&) {
    // The build stands; only the next run cannot skip it.
  }
}

}  // namespace kestrum
