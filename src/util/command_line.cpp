#include "util/command_line.h"

#include <string>
#include <utility>

namespace kestrum {

namespace {

bool isArgumentSeparator(char c) { return kArgumentBlanks.find(c) != std::string_view::npos; }

std::size_t skipSeparators(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isArgumentSeparator(text[pos])) ++pos;
  return pos;
}

}  // namespace

std::string_view withoutArgumentBlanks(std::string_view entry) {
  return withoutOuter(entry, kArgumentBlanks);
}

std::string_view commandLineTail(std::string_view commandLine) {
  std::size_t pos = 0;
  bool quoted = false;
  for (; pos < commandLine.size(); ++pos) {
    const char c = commandLine[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && isArgumentSeparator(c)) {
      break;
    }
  }
  while (pos < commandLine.size()) {
    const auto byte = static_cast<unsigned char>(commandLine[pos]);
    if (byte == 0 || byte > 0x20) break;
    ++pos;
  }
  return commandLine.substr(pos);
}

StringList splitCommandLine(std::string_view tail) {
  StringList arguments;
  std::size_t pos = skipSeparators(tail, 0);
  while (pos < tail.size()) {
    std::string argument;
    bool quoted = false;
    while (pos < tail.size()) {
      const char c = tail[pos];
      if (!quoted && isArgumentSeparator(c)) break;
      if (c == '\\') {
        std::size_t backslashes = 0;
        while (pos < tail.size() && tail[pos] == '\\') {
          ++backslashes;
          ++pos;
        }
        if (pos < tail.size() && tail[pos] == '"') {
          // Before a quote, backslashes escape in pairs; an odd one left
          // over makes the quote literal.
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument.push_back('"');
            ++pos;
          }
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
      } else {
        argument.push_back(c);
      }
      ++pos;
    }
    arguments.push_back(std::move(argument));
    pos = skipSeparators(tail, pos);
  }
  return arguments;
}

namespace {

void appendQuotedArgument(std::string& line, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each stands for half.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

std::string programCommandLine(std::string_view program, const StringList& arguments) {
  std::string line;
  const bool quoteName = program.find_first_of(kArgumentBlanks) != std::string_view::npos;
  if (quoteName) line += '"';
  line += program;
  if (quoteName) line += '"';
  for (const std::string& argument : arguments) {
    line += ' ';
    appendQuotedArgument(line, argument);
  }
  return line;
}

}  // namespace kestrum
