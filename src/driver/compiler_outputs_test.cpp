#include "driver/compiler_outputs.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_name.h"

namespace kestrum {
namespace {

constexpr std::nullopt_t kUntold = std::nullopt;

struct OutputsCase {
  const char* what;
  StringList sources;
  StringList others;
  StringList switches;
  std::optional<StringList> objects;
  std::optional<std::string> output;
};

void PrintTo(const OutputsCase& c, std::ostream* os) { *os << c.what; }

class CompilerOutputsOf : public ::testing::TestWithParam<OutputsCase> {};

TEST_P(CompilerOutputsOf, Call) {
  const OutputsCase& c = GetParam();
  const CompilerOutputs outputs = compilerOutputs(c.sources, c.others, c.switches);
  EXPECT_EQ(outputs.objects, c.objects);
  EXPECT_EQ(outputs.output, c.output);
}

// Linking: one object, after -of or the first source, in -od.
INSTANTIATE_TEST_SUITE_P(
    Linking, CompilerOutputsOf,
    ::testing::Values(
        OutputsCase{
            "first source names both", {"main.d", "util\\a.d"}, {}, {}, {{"main.obj"}}, "main.exe"},
        OutputsCase{"first source's folder dropped",
                    {"src/app\\main.d"},
                    {},
                    {},
                    {{"main.obj"}},
                    "main.exe"},
        OutputsCase{
            "drive of the first source dropped", {"C:main.d"}, {}, {}, {{"main.obj"}}, "main.exe"},
        OutputsCase{"extension in any case", {"MAIN.D"}, {}, {}, {{"MAIN.obj"}}, "MAIN.exe"},
        OutputsCase{"of names the object beside the program",
                    {"main.d"},
                    {},
                    {"-ofbin\\prog.exe"},
                    {{"bin\\prog.obj"}},
                    "bin\\prog.exe"},
        OutputsCase{"of without extension gets one",
                    {"main.d"},
                    {},
                    {"-ofprog"},
                    {{"prog.obj"}},
                    "prog.exe"},
        OutputsCase{"od takes the object, not the program",
                    {"main.d"},
                    {},
                    {"-of=bin/prog.exe", "-odobj"},
                    {{"obj\\prog.obj"}},
                    "bin/prog.exe"},
        OutputsCase{"od alone", {"src\\main.d"}, {}, {"-odobj\\"}, {{"obj\\main.obj"}}, "main.exe"},
        OutputsCase{"op keeps the source's path",
                    {"src\\main.d"},
                    {},
                    {"-op"},
                    {{"src\\main.obj"}},
                    "main.exe"},
        OutputsCase{"op within od",
                    {"src\\main.d"},
                    {},
                    {"-op", "-od=C:"},
                    {{"C:src\\main.obj"}},
                    "main.exe"},
        OutputsCase{
            "last of counts", {"main.d"}, {}, {"-ofa.exe", "-ofb.exe"}, {{"b.obj"}}, "b.exe"},
        OutputsCase{
            "exe file acts as of", {"main.d"}, {"tool.exe"}, {}, {{"tool.obj"}}, "tool.exe"},
        OutputsCase{"of after an exe file counts",
                    {"main.d"},
                    {"tool.exe"},
                    {"-ofz.exe"},
                    {{"z.obj"}},
                    "z.exe"},
        OutputsCase{"of or od without a value names nothing",
                    {"main.d"},
                    {},
                    {"-of", "-od"},
                    {{"main.obj"}},
                    "main.exe"},
        OutputsCase{
            "shared with of", {"main.d"}, {}, {"-shared", "-ofplug"}, {{"plug.obj"}}, "plug.dll"},
        OutputsCase{"shared without of: dmd and ldmd2 differ",
                    {"main.d"},
                    {},
                    {"-shared"},
                    {{"main.obj"}},
                    kUntold},
        OutputsCase{"oq names by module declaration", {"main.d"}, {}, {"-oq"}, kUntold, kUntold},
        OutputsCase{"oq with of", {"main.d"}, {}, {"-oq", "-ofp.exe"}, {{"p.obj"}}, "p.exe"},
        OutputsCase{
            "interface file first: compilers differ", {"a.di", "main.d"}, {}, {}, kUntold, "a.exe"},
        OutputsCase{"interface files only", {"a.di"}, {}, {}, {{}}, "a.exe"},
        OutputsCase{"C file", {}, {"helper.c", "x.lib"}, {}, {{"helper.obj"}}, "helper.exe"},
        OutputsCase{
            "first object file names the program", {}, {"x.lib", "a.obj"}, {}, {{}}, "a.exe"},
        OutputsCase{"nothing to name it after", {}, {"x.lib"}, {}, {{}}, kUntold},
        OutputsCase{"include imports still one object",
                    {"main.d"},
                    {},
                    {"-i"},
                    {{"main.obj"}},
                    "main.exe"}),
    [](const ::testing::TestParamInfo<OutputsCase>& info) {
      return support::caseName(info.param.what);
    });

// -c: one object per source, in -od, beside the source with -op.
INSTANTIATE_TEST_SUITE_P(
    CompilingOnly, CompilerOutputsOf,
    ::testing::Values(
        OutputsCase{"one per source, none for an interface file",
                    {"main.d", "sub\\a.d", "b.di", "x/c.d"},
                    {"d.c", "e.i", "f.lib"},
                    {"-c"},
                    {{"main.obj", "a.obj", "c.obj", "d.obj", "e.obj"}},
                    ""},
        OutputsCase{"od",
                    {"main.d", "sub\\a.d"},
                    {},
                    {"-c", "-odobj"},
                    {{"obj\\main.obj", "obj\\a.obj"}},
                    ""},
        OutputsCase{"op and od; an absolute path stays",
                    {"main.d", "sub\\a.d", "C:\\x\\c.d", "\\y\\d.d"},
                    {},
                    {"-odobj", "-c", "-op"},
                    {{"obj\\main.obj", "obj\\sub\\a.obj", "C:\\x\\c.obj", "\\y\\d.obj"}},
                    ""},
        OutputsCase{"of names the one object exactly",
                    {"a.d", "b.d"},
                    {},
                    {"-c", "-odobj", "-ofall"},
                    {{"all"}},
                    ""},
        OutputsCase{"singleobj", {"a.d", "b.d"}, {}, {"-c", "-singleobj"}, {{"a.obj"}}, ""},
        OutputsCase{"main's own module",
                    {"sub\\a.d"},
                    {},
                    {"-c", "-main", "-odobj"},
                    {{"obj\\a.obj", "obj\\__main.obj"}},
                    ""},
        OutputsCase{"include imports adds objects", {"a.d"}, {}, {"-c", "-i=std"}, kUntold, ""},
        OutputsCase{"multiobj splits them", {"a.d"}, {}, {"-c", "-multiobj"}, kUntold, ""},
        OutputsCase{"oq", {"a.d"}, {}, {"-c", "-oq"}, kUntold, ""},
        OutputsCase{"nothing to compile", {}, {"a.obj"}, {"-c", "-ofx.obj"}, {{}}, ""}),
    [](const ::testing::TestParamInfo<OutputsCase>& info) {
      return support::caseName(info.param.what);
    });

INSTANTIATE_TEST_SUITE_P(
    OtherKinds, CompilerOutputsOf,
    ::testing::Values(
        OutputsCase{"lib writes no object; its name from the module declaration",
                    {"main.d"},
                    {},
                    {"-lib"},
                    {{}},
                    kUntold},
        OutputsCase{"lib with of", {"main.d"}, {}, {"-lib", "-ofmine"}, {{}}, "mine.lib"},
        OutputsCase{"lib in od",
                    {"main.d"},
                    {},
                    {"-odout", "-lib", "-ofsub\\mine.a"},
                    {{}},
                    "out\\sub\\mine.a"},
        OutputsCase{"lib at an absolute path",
                    {"main.d"},
                    {},
                    {"-odout", "-lib", "-ofC:\\l.lib"},
                    {{}},
                    "C:\\l.lib"},
        OutputsCase{"lib before c", {"main.d"}, {}, {"-c", "-lib", "-ofx"}, {{}}, "x.lib"},
        OutputsCase{"no object", {"main.d"}, {}, {"-o-", "-ofx.exe"}, {{}}, ""},
        OutputsCase{
            "response file of switches", {"main.d"}, {}, {"-c", "@opts.rsp"}, kUntold, kUntold},
        OutputsCase{"response file among the files", {"main.d"}, {"@opts"}, {}, kUntold, kUntold},
        OutputsCase{"run deletes its own files", {"main.d"}, {}, {"-run"}, kUntold, kUntold},
        OutputsCase{"ldc output kind", {"main.d"}, {}, {"-c", "-output-ll"}, kUntold, kUntold}),
    [](const ::testing::TestParamInfo<OutputsCase>& info) {
      return support::caseName(info.param.what);
    });

}  // namespace
}  // namespace kestrum
