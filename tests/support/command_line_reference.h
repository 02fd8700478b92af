#pragma once

// The C runtime's split of a Windows command line, carried out one byte at
// a time: the form the fuzz target holds the program's splitter to, and the
// one the black-box tests read the stand-in compiler's command line with.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::reference {

inline bool separates(char c) { return c == ' ' || c == '\t'; }

// End of the program name: a double quote toggles quoting, a blank or tab
// outside quotes ends the name.
inline std::size_t programNameEnd(std::string_view line) {
  std::size_t at = 0;
  bool quoted = false;
  while (at < line.size() && (quoted || !separates(line[at]))) {
    if (line[at] == '"') quoted = !quoted;
    ++at;
  }
  return at;
}

// Where the arguments start: after the program name and every byte from
// 0x01 to 0x20 that follows it.
inline std::size_t argumentsStart(std::string_view line) {
  std::size_t at = programNameEnd(line);
  const auto filler = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x20;
  };
  while (at < line.size() && filler(line[at])) ++at;
  return at;
}

// The arguments of a command-line tail. Backslashes are held back until
// the byte after them shows whether they escape a quote.
inline std::vector<std::string> splitArguments(std::string_view tail) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  std::size_t heldBackslashes = 0;
  const auto release = [&](std::size_t count) {
    current.append(count, '\\');
    heldBackslashes = 0;
  };
  for (char c : tail) {
    if (c == '\\') {
      ++heldBackslashes;
      inArgument = true;
    } else if (c == '"') {
      const bool literal = heldBackslashes % 2 == 1;
      release(heldBackslashes / 2);
      if (literal) {
        current.push_back('"');
      } else {
        quoted = !quoted;
      }
      inArgument = true;
    } else {
      release(heldBackslashes);
      if (separates(c) && !quoted) {
        if (inArgument) arguments.push_back(current);
        current.clear();
        inArgument = false;
      } else {
        current.push_back(c);
        inArgument = true;
      }
    }
  }
  release(heldBackslashes);
  if (inArgument) arguments.push_back(current);
  return arguments;
}

// A whole command line as main() sees it: the program name without its
// quotes, then the arguments.
inline std::vector<std::string> commandLineWords(std::string_view line) {
  std::vector<std::string> words(1);
  for (char c : line.substr(0, programNameEnd(line))) {
    if (c != '"') words[0].push_back(c);
  }
  for (std::string& argument : splitArguments(line.substr(argumentsStart(line)))) {
    words.push_back(std::move(argument));
  }
  return words;
}

}  // namespace kestrum::reference
