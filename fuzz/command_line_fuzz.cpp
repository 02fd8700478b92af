// Fuzz target for the command-line splitter: commandLineTail and
// splitCommandLine against the byte-at-a-time reference of the same rules,
// and the round trip arguments -> quoted command line -> arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/command_line_reference.h"
#include "util/command_line.h"

namespace {

using kestrum::StringList;
using kestrum::fuzz::check;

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
  const std::size_t start = kestrum::reference::argumentsStart(input);
  check(tail.data() == input.data() + start && tail.size() == input.size() - start,
        "commandLineTail");

  const StringList arguments = kestrum::splitCommandLine(input);
  check(arguments == kestrum::reference::splitArguments(input), "splitCommandLine");

  std::string requoted;
  for (const std::string& argument : arguments) {
    if (!requoted.empty()) requoted.push_back(' ');
    requoted += quoted(argument);
  }
  check(kestrum::splitCommandLine(requoted) == arguments, "quoted arguments round trip");
  return 0;
}
