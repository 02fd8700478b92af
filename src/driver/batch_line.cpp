#include "driver/batch_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "util/command_line.h"
#include "util/failure.h"

namespace kestrum {
namespace {

// True when the entry holds at least one of the bytes.
bool holdsAnyOf(std::string_view entry, std::string_view bytes) {
  return entry.find_first_of(bytes) != std::string_view::npos;
}

// Outside double quotes cmd runs what follows "&" or "|" as a command of
// its own, redirects at "<" and ">" and drops "^" as its escape.
constexpr std::string_view kCmdOperators = "&|<>^";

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

bool isFound(const LineEntry& entry) { return entry.kind == EntryKind::kFoundModule; }

// The compilers read an argument that starts with "@" as a response file
// and one that starts with "-" as a switch: a found file under a folder
// such as '@scope' is named from the current folder, which it lies in.
std::string foundSpelling(const LineEntry& entry, std::string text) {
  if (isFound(entry) && (text.starts_with('@') || text.starts_with('-'))) text.insert(0, ".\\");
  return text;
}

// The entry as cmd must read it for the compiler to get it whole. A found
// name has its "%" doubled, which cmd turns back into one. A "%" left for
// cmd is quoted, so that the value it expands to stays one argument and its
// operators stay characters.
std::string batchForm(const LineEntry& entry) {
  const std::string text =
      foundSpelling(entry, isFound(entry) ? replaceAll(entry.text, "%", "%%") : entry.text);
  if (holdsAnyOf(text, "\"")) return withOperatorsEscaped(text);
  const std::string_view inner = withoutArgumentBlanks(text);
  if (holdsAnyOf(inner, kArgumentBlanks) || holdsAnyOf(inner, kCmdOperators) ||
      needsExpansion(entry)) {
    return quoted(inner);
  }
  return text;
}

// The entry as the compilers read a response file: split at blanks and tabs
// outside double quotes, with the C runtime's backslash rule; nothing
// expands it. dmd takes a "#" that starts an argument as a comment to the
// end of the line.
std::string responseForm(const LineEntry& entry) {
  const std::string text = foundSpelling(entry, entry.text);
  const std::string_view inner = withoutArgumentBlanks(text);
  if (holdsAnyOf(text, "\"")) {
    // An empty pair of quotes in front keeps the user's quoting and makes
    // the "#" a character of the argument.
    return inner.starts_with('#') ? "\"\"" + std::string(inner) : text;
  }
  if (holdsAnyOf(inner, kArgumentBlanks) || inner.starts_with('#')) return quoted(inner);
  return text;
}

// cmd reads the batch file in the console's code page, which lacks most of
// the world's letters; both compilers read a response file as UTF-8. So an
// entry with bytes from 0x80 on goes into the response file, unless cmd
// must expand its "%".
bool needsResponseFile(const LineEntry& entry) {
  const bool ascii = std::all_of(entry.text.begin(), entry.text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && !needsExpansion(entry);
}

bool fitsCmd(std::string_view batchLine) { return batchLine.size() <= kLongestBatchLine; }

// Entries picked for the line or the response file, without copying them.
using EntryRefs = std::vector<const LineEntry*>;

// The batch line of a call and its entries. With `untilTooLong`, building
// stops as soon as the line is known not to fit cmd: a project of many
// modules is written to the response file, and its full line never needed.
std::string commandLine(std::string_view call, const EntryRefs& entries,
                        bool untilTooLong = false) {
  std::string line(call);
  for (const LineEntry* entry : entries) {
    line += ' ';
    line += batchForm(*entry);
    if (untilTooLong && !fitsCmd(line)) break;
  }
  return line;
}

// The entries of the response file, in one text.
std::string responseText(const EntryRefs& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ' ';
    text += responseForm(*entries[i]);
  }
  return text;
}

// `what` names the text that must stay on the line, and why.
[[noreturn]] void tooLongForCmd(std::size_t length, std::string_view what) {
  throw Failure("the compiler line is too long for cmd (" + std::to_string(length) +
                " bytes, at most " + std::to_string(kLongestBatchLine) + ") and " +
                std::string(what) + ", so it cannot go into the response file");
}

void appendEntries(LineEntries& entries, const StringList& texts, EntryKind kind) {
  for (const std::string& text : texts) entries.push_back({text, kind});
}

}  // namespace

LineEntries lineEntries(const StringList& sources, const StringList& foundModules,
                        const StringList& otherFiles, const StringList& switches) {
  LineEntries entries;
  entries.reserve(sources.size() + foundModules.size() + otherFiles.size() + switches.size());
  appendEntries(entries, sources, EntryKind::kSource);
  appendEntries(entries, foundModules, EntryKind::kFoundModule);
  appendEntries(entries, otherFiles, EntryKind::kOtherFile);
  appendEntries(entries, switches, EntryKind::kSwitch);
  return entries;
}

bool needsExpansion(const LineEntry& entry) {
  return !isFound(entry) && holdsAnyOf(entry.text, "%");
}

BuildScript composeBuildScript(std::string_view compiler, const LineEntries& entries) {
  return composeBuildScript(compiler, entries, kResponseFileName);
}

BuildScript composeBuildScript(std::string_view compiler, const LineEntries& entries,
                               std::string_view responseFileName) {
  // The compiler is configured like a switch, and may hold a blank or a
  // "%" for cmd to expand.
  const std::string call = batchForm({std::string(compiler), EntryKind::kSwitch});
  EntryRefs everything;
  everything.reserve(entries.size());
  for (const LineEntry& entry : entries) everything.push_back(&entry);
  BuildScript script;
  script.batchLine = commandLine(call, everything, true);
  // The response file takes the entries up to the last one that must go
  // there; the compiler reads it in place of the call, before the entries
  // after it, so it gets them all in their order.
  const auto lastForResponseFile =
      std::find_if(entries.rbegin(), entries.rend(), needsResponseFile);
  std::size_t leading = static_cast<std::size_t>(entries.rend() - lastForResponseFile);
  if (!fitsCmd(script.batchLine)) {
    const auto firstSwitch = std::find_if(entries.begin(), entries.end(), [](const LineEntry& e) {
      return e.kind == EntryKind::kSwitch;
    });
    leading = std::max(leading, static_cast<std::size_t>(firstSwitch - entries.begin()));
  } else if (leading == 0) {
    return script;
  }

  // Of those, the entries whose "%" only cmd can expand stay on the line.
  script.usesResponseFile = true;
  EntryRefs inResponseFile;
  EntryRefs onLine;
  for (std::size_t i = 0; i < leading; ++i) {
    (needsExpansion(entries[i]) ? onLine : inResponseFile).push_back(everything[i]);
  }
  onLine.insert(onLine.end(), everything.begin() + static_cast<std::ptrdiff_t>(leading),
                everything.end());
  const std::string callWithFile = call + " @" + std::string(responseFileName);
  script.batchLine = commandLine(callWithFile, onLine);
  if (!fitsCmd(script.batchLine)) {
    // The call is the one text that no response file can take.
    if (!fitsCmd(callWithFile)) {
      tooLongForCmd(callWithFile.size(),
                    "the compiler " + std::string(compiler) + " must stay on it");
    }
    const auto expanded = std::find_if(onLine.begin(), onLine.end(), [](const LineEntry* entry) {
      return needsExpansion(*entry);
    });
    if (expanded != onLine.end()) {
      tooLongForCmd(script.batchLine.size(),
                    (*expanded)->text + " must stay on it for cmd to expand its \"%\"");
    }
    inResponseFile.insert(inResponseFile.end(), onLine.begin(), onLine.end());
    script.batchLine = callWithFile;
  }
  script.responseFile = responseText(inResponseFile);
  return script;
}

StringList textsOf(const LineEntries& entries, std::initializer_list<EntryKind> kinds) {
  StringList texts;
  for (const LineEntry& entry : entries) {
    if (std::find(kinds.begin(), kinds.end(), entry.kind) != kinds.end()) {
      texts.push_back(entry.text);
    }
  }
  return texts;
}

}  // namespace kestrum
