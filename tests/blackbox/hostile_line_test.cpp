// Hostile and careless items against the batch line under Wine: an item
// with an odd number of double quotes, a found file whose name starts with
// "@" or "-", and a compiler value too long for cmd. Each case states the
// status, what was printed, what the compiler received (its response file
// included) and the files after the run; pw.bat and Jerry.bat are planted
// in every case, and no case may run them.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/entry_checks.h"
#include "harness.h"

namespace kestrum::blackbox {
namespace {

using Strings = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

std::string settingsWith(const std::string& keys) {
  return "[CONFIG]\r\nimportpaths=\r\ndebug=off\r\n" + keys;
}

// Beside it, cmd cut the line and ran its tail, "@kst_autobuild.rsp", as a
// command of its own.
const std::string kLongCompiler(8191, 'c');

struct LineCase {
  const char* name;
  Strings args;
  std::string settings;  // both settings files
  Files files;           // written before the run, and unchanged after it
  // Not empty: the run ends before anything is written, with this message.
  std::string refusal;
  // Else the batch line and the compiler's arguments, its response file read.
  std::string line = {};
  Strings received = {};
  std::string responseFile = {};  // what the compiler read from it
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class HostileLine : public KestrumRun, public ::testing::WithParamInterface<LineCase> {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    installCompiler();
    writeFile("pw.bat", "@echo ran>pw_ran.txt");
    writeFile("Jerry.bat", "@echo ran>jerry_ran.txt");
  }
};

TEST_P(HostileLine, RunsOnlyTheCompilerWithEveryItemWhole) {
  const LineCase& c = GetParam();
  writeSettings(c.settings);
  for (const auto& [name, bytes] : c.files) writeFile(name, bytes);

  const RunResult result = run(c.args);
  if (!c.refusal.empty()) {
    expectEndedBeforeTheBuild(result, c.refusal);
  } else {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, cmdEcho(c.line));
    const Strings calls = compilerCalls();
    ASSERT_EQ(calls, Strings{c.line});
    Strings received;
    for (const std::string& word : splitCommandLine(calls[0])) {
      if (!word.starts_with('@')) {
        received.push_back(word);
        continue;
      }
      const Strings inside = splitCommandLine("x " + compilerResponseFiles());
      received.insert(received.end(), inside.begin() + 1, inside.end());
    }
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(compilerResponseFiles(), c.responseFile);
  }
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(readFile(name), bytes) << name;
  EXPECT_FALSE(exists("pw_ran.txt"));
  EXPECT_FALSE(exists("jerry_ran.txt"));
}

const std::string kUnpaired(kUnpairedQuote);
const Files kTomAndJerry = {{"main.d", "import m;\nvoid main() {}\n"},
                            {"Tom & Jerry/m.d", "module m;\n"}};

INSTANTIATE_TEST_SUITE_P(
    Build, HostileLine,
    ::testing::Values(
        // Its single quote would have put the quotes around the next item's
        // "&" outside: cmd ran pw.bat.
        LineCase{"LoneQuoteBeforeAnOperator",
                 {"main.d", "a\"b", "x&pw&rem"},
                 settingsWith(""),
                 {{"main.d", "void main() {}\n"}},
                 "\"a\"b\"" + kUnpaired},
        LineCase{"LoneQuoteBeforeARedirection",
                 {"main.d", "a\"b", "x>victim&rem"},
                 settingsWith(""),
                 {{"main.d", "void main() {}\n"}, {"victim", "keep"}},
                 "\"a\"b\"" + kUnpaired},
        LineCase{"ThreeQuotesInASwitch",
                 {"main.d", "-I\"a\"b\"", "x&pw"},
                 settingsWith(""),
                 {{"main.d", "void main() {}\n"}},
                 "\"-I\"a\"b\"\"" + kUnpaired},
        // A typo in the settings, before a source folder whose name holds
        // "&": cmd tried to run 'Jerry"'.
        LineCase{"UnclosedQuoteInTheSettings",
                 {"main.d"},
                 settingsWith("switches=-L/LIBPATH:\"C:\\libs\r\nsourcepaths=Tom & Jerry"),
                 kTomAndJerry,
                 "\"-L/LIBPATH:\"C:\\libs\"" + kUnpaired},
        LineCase{"UnpairedQuoteInTheCompiler",
                 {"main.d", "x&pw"},
                 settingsWith("compiler=dmd\"&pw"),
                 {{"main.d", "void main() {}\n"}},
                 "\"dmd\"&pw\"" + kUnpaired},
        // The same settings with the quote closed build as before.
        LineCase{
            "ClosedQuoteInTheSettings",
            {"main.d"},
            settingsWith("switches=-L/LIBPATH:\"C:\\libs\"\r\nsourcepaths=Tom & Jerry"),
            kTomAndJerry,
            "",
            "dmd main.d \"Tom & Jerry\\m.d\" -L/LIBPATH:\"C:\\libs\" -I \"-ITom & Jerry\"",
            {"dmd", "main.d", "Tom & Jerry\\m.d", "-L/LIBPATH:C:\\libs", "-I", "-ITom & Jerry"}},
        // Found under a folder whose name starts with "@" or "-", a module
        // reached the compiler as a response file or a switch.
        LineCase{"FoundUnderAnAtFolder",
                 {"main.d"},
                 settingsWith("sourcepaths=@scope"),
                 {{"main.d", "import m2;\nvoid main() {}\n"}, {"@scope/m2.d", "module m2;\n"}},
                 "",
                 "dmd main.d .\\@scope\\m2.d -I -I@scope",
                 {"dmd", "main.d", ".\\@scope\\m2.d", "-I", "-I@scope"}},
        LineCase{"FoundUnderADashFolder",
                 {"main.d"},
                 settingsWith("sourcepaths=-ofx"),
                 {{"main.d", "import n;\nvoid main() {}\n"}, {"-ofx/n.d", "module n;\n"}},
                 "",
                 "dmd main.d .\\-ofx\\n.d -I -I-ofx",
                 {"dmd", "main.d", ".\\-ofx\\n.d", "-I", "-I-ofx"}},
        LineCase{"FoundUnderAnAtFolderInTheResponseFile",
                 {"main.d"},
                 settingsWith("sourcepaths=@scope"),
                 {{"main.d", "import caf\xC3\xA9;\nvoid main() {}\n"},
                  {"@scope/caf\xC3\xA9.d", "module caf\xC3\xA9;\n"}},
                 "",
                 "dmd @kst_autobuild.rsp -I -I@scope",
                 {"dmd", "main.d", ".\\@scope\\caf\xC3\xA9.d", "-I", "-I@scope"},
                 "main.d .\\@scope\\caf\xC3\xA9.d"},
        LineCase{"CompilerTooLongForCmd",
                 {"pw.bat"},
                 settingsWith("compiler=" + kLongCompiler),
                 {},
                 "the compiler line is too long for cmd (8210 bytes, at most 8190) and the "
                 "compiler " +
                     kLongCompiler + " must stay on it, so it cannot go into the response file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum::blackbox
