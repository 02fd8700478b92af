// The clean step under Wine deletes the objects the compiler wrote, where
// dmd writes them: the stand-in creates them there, beside files of the
// same names that are nobody's objects and stay.

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

using Strings = std::vector<std::string>;

struct CleanCase {
  const char* name;
  Strings args;
  std::string line;
  Strings written;  // what the compiler writes, gone after the run
  Strings kept;     // files beside them, there before the run and after it
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanObjects : public KestrumRun, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(CleanObjects, DeletesWhatTheCompilerWrote) {
  const CleanCase& c = GetParam();
  writeSettings(kDefaultSettings);
  installCompiler();
  writeFile("main.d", "import util;\nvoid main() {}\n");
  writeFile("util.d", "module util;\n");
  makeDirectory("bin");
  makeDirectory("obj");
  for (const std::string& name : c.kept) writeFile(name, "keep");
  compilerMakes(c.written);

  const RunResult result = run(c.args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(c.line));
  EXPECT_EQ(compilerCalls(), Strings{c.line});
  for (const std::string& name : c.written) EXPECT_FALSE(exists(name)) << name;
  for (const std::string& name : c.kept) EXPECT_EQ(readFile(name), "keep") << name;
  EXPECT_TRUE(exists("bin"));
  EXPECT_TRUE(exists("obj"));
  EXPECT_FALSE(exists(kBatchFile));
}

INSTANTIATE_TEST_SUITE_P(Build, CleanObjects,
                         ::testing::Values(CleanCase{"LinkingWritesOneObjectAfterTheFirstSource",
                                                     {"main.d", "-clean"},
                                                     "dmd main.d .\\util.d -I",
                                                     {"main.obj"},
                                                     {"util.obj"}},
                                           CleanCase{"OfNamesTheObjectBesideTheProgram",
                                                     {"main.d", "-ofbin\\prog.exe", "-clean"},
                                                     "dmd main.d .\\util.d -ofbin\\prog.exe -I",
                                                     {"bin/prog.obj"},
                                                     {"main.obj", "util.obj", "prog.obj"}},
                                           CleanCase{
                                               "OdTakesTheObject",
                                               {"main.d", "-odobj", "-ofbin\\prog.exe", "-clean"},
                                               "dmd main.d .\\util.d -odobj -ofbin\\prog.exe -I",
                                               {"obj/prog.obj"},
                                               {"main.obj", "bin/prog.obj"}},
                                           CleanCase{"CompilingOnlyWritesOnePerSourceInOd",
                                                     {"main.d", "-c", "-odobj", "-clean"},
                                                     "dmd main.d .\\util.d -c -odobj -I",
                                                     {"obj/main.obj", "obj/util.obj"},
                                                     {"main.obj", "util.obj"}},
                                           CleanCase{"CompilingOnlyWithOfWritesThatOne",
                                                     {"main.d", "-c", "-ofall.obj", "-clean"},
                                                     "dmd main.d .\\util.d -c -ofall.obj -I",
                                                     {"all.obj"},
                                                     {"main.obj", "util.obj"}},
                                           // The objects go into the library, or nowhere; a
                                           // response file of switches may name them otherwise.
                                           CleanCase{"LibraryWritesNoObject",
                                                     {"main.d", "-lib", "-clean"},
                                                     "dmd main.d .\\util.d -lib -I",
                                                     {},
                                                     {"main.obj", "main.lib"}},
                                           CleanCase{"NoObject",
                                                     {"main.d", "-o-", "-clean"},
                                                     "dmd main.d .\\util.d -o- -I",
                                                     {},
                                                     {"main.obj"}},
                                           CleanCase{"SwitchesInAResponseFile",
                                                     {"main.d", "@opts.rsp", "-clean"},
                                                     "dmd main.d .\\util.d @opts.rsp -I",
                                                     {},
                                                     {"main.obj", "opts.rsp"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum::blackbox
