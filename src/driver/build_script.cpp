#include "driver/build_script.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "deps/listed_files.h"
#include "driver/compiler_outputs.h"
#include "driver/quote_parity.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// True when the entry holds at least one of the bytes.
bool holdsAnyOf(std::string_view entry, std::string_view bytes) {
  return entry.find_first_of(bytes) != std::string_view::npos;
}

constexpr std::string_view kBlanks = " \t";
// Outside double quotes cmd runs what follows "&" or "|" as a command of
// its own, redirects at "<" and ">" and drops "^" as its escape.
constexpr std::string_view kCmdOperators = "&|<>^";

// cmd and the C runtime drop blanks and tabs around an argument; only those
// inside it keep it from being one word.
std::string_view withoutOuterBlanks(std::string_view entry) { return withoutOuter(entry, kBlanks); }

// Encloses an entry in double quotes, doubling the backslashes right before
// the closing quote so that the C runtime does not read them as an escape.
std::string quoted(std::string_view entry) {
  std::size_t trailing = 0;
  while (trailing < entry.size() && entry[entry.size() - 1 - trailing] == '\\') ++trailing;
  std::string out = "\"";
  out.append(entry);
  out.append(trailing, '\\');
  out.push_back('"');
  return out;
}

// An entry that brings double quotes of its own is quoted as the user meant
// it; the operators outside those quotes get cmd's escape so that they reach
// the compiler as characters.
std::string withOperatorsEscaped(std::string_view entry) {
  std::string out;
  out.reserve(entry.size());
  bool inQuotes = false;
  for (const char c : entry) {
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && kCmdOperators.find(c) != std::string_view::npos) {
      out.push_back('^');
    }
    out.push_back(c);
  }
  return out;
}

struct Entry {
  std::string_view text;
  // A name found on disk means itself: nothing in it is for cmd to expand.
  bool found = false;
};

// The compilers read an argument that starts with "@" as a response file
// and one that starts with "-" as a switch: a found file under a folder
// such as '@scope' is named from the current folder, which it lies in.
std::string foundSpelling(const Entry& entry, std::string text) {
  if (entry.found && (text.starts_with('@') || text.starts_with('-'))) text.insert(0, ".\\");
  return text;
}

// A "%" that the user typed or configured may name an environment variable,
// which only cmd expands.
bool needsExpansion(const Entry& entry) { return !entry.found && holdsAnyOf(entry.text, "%"); }

// The entry as cmd must read it for the compiler to get it whole. A found
// name has its "%" doubled, which cmd turns back into one. A "%" left for
// cmd is quoted, so that the value it expands to stays one argument and its
// operators stay characters.
std::string batchForm(const Entry& entry) {
  const std::string text = foundSpelling(
      entry, entry.found ? replaceAll(entry.text, "%", "%%") : std::string(entry.text));
  if (holdsAnyOf(text, "\"")) return withOperatorsEscaped(text);
  const std::string_view inner = withoutOuterBlanks(text);
  if (holdsAnyOf(inner, kBlanks) || holdsAnyOf(inner, kCmdOperators) || needsExpansion(entry)) {
    return quoted(inner);
  }
  return text;
}

// The entry as the compilers read a response file: split at blanks and tabs
// outside double quotes, with the C runtime's backslash rule; nothing
// expands it. dmd takes a "#" that starts an argument as a comment to the
// end of the line.
std::string responseForm(const Entry& entry) {
  const std::string text = foundSpelling(entry, std::string(entry.text));
  const std::string_view inner = withoutOuterBlanks(text);
  if (holdsAnyOf(text, "\"")) {
    // An empty pair of quotes in front keeps the user's quoting and makes
    // the "#" a character of the argument.
    return inner.starts_with('#') ? "\"\"" + std::string(inner) : text;
  }
  if (holdsAnyOf(inner, kBlanks) || inner.starts_with('#')) return quoted(inner);
  return text;
}

// cmd reads the batch file in the console's code page, which lacks most of
// the world's letters; both compilers read a response file as UTF-8. So an
// entry with bytes from 0x80 on goes into the response file, unless cmd
// must expand its "%".
bool needsResponseFile(const Entry& entry) {
  const bool ascii = std::all_of(entry.text.begin(), entry.text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && !needsExpansion(entry);
}

using Entries = std::vector<Entry>;

Entries fileEntries(const StringList& sources, std::size_t givenSources,
                    const StringList& otherFiles) {
  Entries entries;
  entries.reserve(sources.size() + otherFiles.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    entries.push_back({sources[i], i >= givenSources});
  }
  for (const std::string& file : otherFiles) entries.push_back({file, false});
  return entries;
}

Entries switchEntries(const StringList& switches) {
  Entries entries;
  entries.reserve(switches.size());
  for (const std::string& entry : switches) entries.push_back({entry, false});
  return entries;
}

bool fitsCmd(std::string_view batchLine) { return batchLine.size() <= kLongestBatchLine; }

// The batch line of a call and its entries. With `untilTooLong`, building
// stops as soon as the line is known not to fit cmd: a project of many
// modules is written to the response file, and its full line never needed.
std::string commandLine(std::string_view call, const Entries& entries, bool untilTooLong = false) {
  std::string line(call);
  for (const Entry& entry : entries) {
    line += ' ';
    line += batchForm(entry);
    if (untilTooLong && !fitsCmd(line)) break;
  }
  return line;
}

// The entries of the response file, in one text.
std::string responseText(const Entries& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ' ';
    text += responseForm(entries[i]);
  }
  return text;
}

// `what` names the entry and why it must stay on the line.
[[noreturn]] void tooLongForCmd(std::size_t length, std::string_view what) {
  throw Failure("the compiler line is too long for cmd (" + std::to_string(length) +
                " bytes, at most " + std::to_string(kLongestBatchLine) + ") and " +
                std::string(what) + ", so it cannot go into the response file");
}

[[noreturn]] void tooLongForCmd(std::size_t length, const Entry& entry) {
  tooLongForCmd(length, std::string(entry.text) + " must stay on it for cmd to expand its \"%\"");
}

// Any spelling of "-clean". No letter beyond ASCII lowers to one of its
// letters, so comparing ASCII letters alone decides, and the switch's
// encoding is left to checkSwitchEncoding.
bool asksForCleaning(const StringList& switches) {
  constexpr std::string_view kClean = "-clean";
  const auto spellsClean = [&](std::string_view entry) {
    return entry.size() == kClean.size() &&
           std::equal(entry.begin(), entry.end(), kClean.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return std::any_of(switches.begin(), switches.end(), spellsClean);
}

bool holdsControlByte(std::string_view entry) {
  for (const char c : entry) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
  }
  return false;
}

// Every byte below 0x20 written as an escape, so that the entry shows on
// one line and a zero byte does not end the message.
std::string withControlBytesEscaped(std::string_view entry) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : entry) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
  }
  return out;
}

// The first entry on the batch line that the console's code page cannot
// carry. Only the compiler and the entries whose "%" cmd must expand can
// hold letters there; every other such entry goes into the response file.
std::string lostOnBatchLine(std::string_view compiler, const Entries& entries) {
  Entries onLine{{compiler, false}};
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(onLine), needsExpansion);
  for (const Entry& entry : onLine) {
    if (!platform::interpreterText(entry.text)) {
      return "\"" + std::string(entry.text) + "\"" + std::string(kNotInConsoleCodePage);
    }
  }
  return "the compiler line" + std::string(kNotInConsoleCodePage);
}

// The files the clean step never deletes, although an object name may name
// one: the files the user named besides the sources ('sqlite3.obj' beside
// the binding module 'sqlite3.d'), the sources themselves ('-c -ofutil.d')
// and the build files, which are deleted through the run's own handles.
// Each spelt as given, or the same file on disk ('.\sqlite3.obj',
// 'SQLITE3.OBJ'), as the source list tells its entries apart.
class KeptFiles {
 public:
  KeptFiles(const StringList& sources, const StringList& otherFiles)
      : sources_(sources), otherFiles_(otherFiles) {}

  bool keeps(const std::string& name) {
    if (!filled_) fill();
    std::optional<platform::FileIdentity> identity;
    if (!files_.listsText(name)) identity = platform::fileIdentity(name);
    return files_.lists(name, identity);
  }

 private:
  // Asks the file system only once an object is on disk to be deleted.
  void fill() {
    filled_ = true;
    for (const StringList* list : {&otherFiles_, &sources_}) {
      for (const std::string& file : *list) files_.add(file, platform::fileIdentity(file));
    }
    for (const std::string_view file : {kBatchFileName, kResponseFileName}) {
      const std::string name(file);
      files_.add(name, platform::fileIdentity(name));
    }
  }

  const StringList& sources_;
  const StringList& otherFiles_;
  ListedFiles files_;
  bool filled_ = false;
};

// The objects the compiler wrote for this call, by its naming rules. Names
// that the call does not tell (a "@file" of switches) leave every object
// in place. A device name ('con.obj' of the source 'con.d') is no file the
// compiler wrote, and deleting it fails.
void deleteObjectFiles(const StringList& sources, const StringList& otherFiles,
                       const StringList& switches) {
  const CompilerOutputs outputs = compilerOutputs(sources, otherFiles, switches);
  if (!outputs.objects) return;
  KeptFiles kept(sources, otherFiles);
  for (const std::string& object : *outputs.objects) {
    if (platform::isOnDisk(object) && !kept.keeps(object)) platform::deleteFile(object);
  }
}

}  // namespace

BuildScript composeBuildScript(const StringList& sources, std::size_t givenSources,
                               const StringList& otherFiles, const StringList& switches,
                               std::string_view compiler) {
  // The compiler is configured like a switch, and may hold a blank or a
  // "%" for cmd to expand.
  const std::string call = batchForm({compiler, false});
  const Entries files = fileEntries(sources, givenSources, otherFiles);
  const Entries switchList = switchEntries(switches);
  Entries everything = files;
  everything.insert(everything.end(), switchList.begin(), switchList.end());
  BuildScript script;
  script.batchLine = commandLine(call, everything, true);
  // The response file takes the entries up to the last one that must go
  // there; the compiler reads it in place of the call, before the entries
  // after it, so it gets them all in their order.
  const auto lastForResponseFile =
      std::find_if(everything.rbegin(), everything.rend(), needsResponseFile);
  std::size_t leading = static_cast<std::size_t>(everything.rend() - lastForResponseFile);
  if (!fitsCmd(script.batchLine)) {
    leading = std::max(leading, files.size());
  } else if (leading == 0) {
    return script;
  }

  // Of those, the entries whose "%" only cmd can expand stay on the line.
  script.usesResponseFile = true;
  Entries inResponseFile;
  Entries onLine;
  for (std::size_t i = 0; i < leading; ++i) {
    (needsExpansion(everything[i]) ? onLine : inResponseFile).push_back(everything[i]);
  }
  onLine.insert(onLine.end(), everything.begin() + static_cast<std::ptrdiff_t>(leading),
                everything.end());
  const std::string callWithFile = call + " @" + std::string(kResponseFileName);
  script.batchLine = commandLine(callWithFile, onLine);
  if (!fitsCmd(script.batchLine)) {
    // The call is the one entry that no response file can take.
    if (!fitsCmd(callWithFile)) {
      tooLongForCmd(callWithFile.size(),
                    "the compiler " + std::string(compiler) + " must stay on it");
    }
    const auto expanded = std::find_if(onLine.begin(), onLine.end(), needsExpansion);
    if (expanded != onLine.end()) tooLongForCmd(script.batchLine.size(), *expanded);
    inResponseFile.insert(inResponseFile.end(), onLine.begin(), onLine.end());
    script.batchLine = callWithFile;
  }
  script.responseFile = responseText(inResponseFile);
  return script;
}

void checkCarriedByCmd(const StringList& entries) {
  for (const std::string& entry : entries) {
    if (holdsControlByte(entry)) {
      throw Failure("\"" + withControlBytesEscaped(entry) + "\"" + std::string(kNotCarriedByCmd));
    }
  }
}

void checkSwitchEncoding(const StringList& switches) {
  for (const std::string& entry : switches) checkUtf8(entry);
}

int runBuild(const StringList& sources, std::size_t givenSources, const StringList& otherFiles,
             const StringList& switches, bool clean, std::string_view compiler) {
  const StringList compilerList{std::string(compiler)};
  for (const StringList* entries : {&compilerList, &sources, &otherFiles, &switches}) {
    checkCarriedByCmd(*entries);
    checkQuotesPaired(*entries);
  }
  const BuildScript script =
      composeBuildScript(sources, givenSources, otherFiles, switches, compiler);
  checkSwitchEncoding(switches);
  clean = clean || asksForCleaning(switches);

  // Converting the line, and checking what the compilers read as UTF-8,
  // can fail: before anything is written.
  const std::optional<std::string> batchText = platform::interpreterText(script.batchLine);
  if (!batchText) {
    Entries entries = fileEntries(sources, givenSources, otherFiles);
    const Entries switchList = switchEntries(switches);
    entries.insert(entries.end(), switchList.begin(), switchList.end());
    throw Failure(lostOnBatchLine(compiler, entries));
  }
  checkUtf8(script.responseFile);
  // The batch file comes first: while this run holds it, no other run gets
  // as far as the response file.
  platform::HeldFile batchFile =
      platform::holdWrittenFile(kBatchFileName, *batchText, platform::Hold::whileWriting);
  platform::HeldFile responseFile;
  if (script.usesResponseFile) {
    responseFile = platform::holdWrittenFile(kResponseFileName, script.responseFile,
                                             platform::Hold::afterWriting);
  }

  // The compiler's output must follow what was printed before it.
  flushOutput();
  const int status = platform::runCommand(kBatchFileName);

  if (clean) {
    deleteObjectFiles(sources, otherFiles, switches);
    responseFile.remove();
    batchFile.remove();
  }
  return status;
}

}  // namespace kestrum
