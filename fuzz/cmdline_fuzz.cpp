// Fuzz target for the command-line splitter: commandLineTail and
// splitCommandLine against a byte-at-a-time state machine of the same rules,
// and the round trip arguments -> quoted command line -> arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "util/cmdline.h"

namespace {

using kestrum::StringList;
using kestrum::fuzz::check;

bool separates(char c) { return c == ' ' || c == '\t'; }

// Bytes consumed by the program name and the filler after it.
std::size_t referenceTailStart(std::string_view line) {
  std::size_t at = 0;
  bool quoted = false;
  while (at < line.size() && (quoted || !separates(line[at]))) {
    if (line[at] == '"') quoted = !quoted;
    ++at;
  }
  const auto filler = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x20;
  };
  while (at < line.size() && filler(line[at])) ++at;
  return at;
}

// One byte at a time; backslashes are held back until the byte after them
// shows whether they escape a quote.
StringList referenceSplit(std::string_view tail) {
  StringList arguments;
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

// Quotes one argument so that the C runtime's rules give it back unchanged.
std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = kestrum::fuzz::asText(data, size);

  const std::string_view tail = kestrum::commandLineTail(input);
  const std::size_t start = referenceTailStart(input);
  check(tail.data() == input.data() + start && tail.size() == input.size() - start,
        "commandLineTail");

  const StringList arguments = kestrum::splitCommandLine(input);
  check(arguments == referenceSplit(input), "splitCommandLine");

  std::string requoted;
  for (const std::string& argument : arguments) {
    if (!requoted.empty()) requoted.push_back(' ');
    requoted += quoted(argument);
  }
  check(kestrum::splitCommandLine(requoted) == arguments, "quoted arguments round trip");
  return 0;
}
