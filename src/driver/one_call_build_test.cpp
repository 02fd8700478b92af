#include "driver/one_call_build.h"

#include <gtest/gtest.h>

#include "support/failure.h"
#include "support/long_lines.h"
#include "support/memory_files.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

using support::numberedSources;
using support::versionSwitches;

// The build on the in-memory platform: what it writes, runs and deletes.
class RunBuild : public support::MemoryFiles {
 protected:
  static bool nothingWritten() { return system().files().empty(); }
  static StringList runs() { return system().callsOf(support::MemoryPlatform::Call::kRun); }
  // A build of the sources, the module files found from them, the other
  // files and the switches.
  static int build(const StringList& sources, const StringList& found, const StringList& others,
                   const StringList& switches, bool clean, std::string_view compiler = "dmd") {
    return runBuild(compiler, lineEntries(sources, found, others, switches), clean);
  }
};

TEST_F(RunBuild, EntryThatCmdCannotCarryFailsBeforeAnythingIsWritten) {
  for (const StringList& lists : {StringList{"a.d\n", "", ""}, StringList{"a.d", "x\r", ""},
                                  StringList{"a.d", "", std::string("-\0", 2)}}) {
    const auto only = [](const std::string& entry) {
      return entry.empty() ? StringList{} : StringList{entry};
    };
    EXPECT_THROW(build(only(lists[0]), {}, only(lists[1]), only(lists[2]), true), Failure);
    EXPECT_TRUE(nothingWritten());
  }
}

// An odd number of double quotes in any list, the compiler's value
// included, ends the run before anything is written.
TEST_F(RunBuild, EntryWithUnpairedQuoteFailsBeforeAnythingIsWritten) {
  struct Lists {
    StringList sources, others, switches;
    const char* compiler;
  };
  const StringList odd{"a\"b"};
  for (const Lists& lists :
       {Lists{odd, {}, {}, "dmd"}, Lists{{"main.d"}, odd, {}, "dmd"},
        Lists{{"main.d"}, {}, odd, "dmd"}, Lists{{"main.d"}, {}, {}, "ld\"c"}}) {
    const std::string message = support::failureMessage(
        [&] { build(lists.sources, {}, lists.others, lists.switches, true, lists.compiler); });
    EXPECT_NE(message.find(" holds an odd number of double quotes"), std::string::npos) << message;
    EXPECT_TRUE(nothingWritten());
    EXPECT_EQ(runs(), StringList{});
  }
}

// Another run holds the batch file: this one fails on writing it and
// changes nothing.
TEST_F(RunBuild, BatchFileThatAnotherRunHoldsFailsTheRun) {
  const platform::HeldFile other =
      platform::holdWrittenFile("kst_autobuild.bat", "dmd other.d", platform::Hold::whileWriting);
  const StringList sources = numberedSources(1000, 12);
  const std::string message = support::failureMessage([&] { build(sources, {}, {}, {}, true); });
  EXPECT_EQ(message.rfind("kst_autobuild.bat: ", 0), 0u) << message;
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd other.d");
  EXPECT_FALSE(exists("kst_autobuild.rsp"));
}

TEST_F(RunBuild, WritesTheBatchFileAndKeepsItWithoutCleaning) {
  put("a.obj", "x");
  build({"a.d"}, {}, {"gui.lib"}, {"-O"}, false);
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd a.d gui.lib -O");
  EXPECT_TRUE(exists("a.obj"));
  build({"b.d"}, {}, {}, {}, false);
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd b.d");
  EXPECT_EQ(runs(), (StringList{"kst_autobuild.bat", "kst_autobuild.bat"}));
}

// A linking compiler writes one object, named after the first source or
// -of, in the -od folder: that one goes, and a same-named object of
// another source stays.
TEST_F(RunBuild, CleaningDeletesTheOneObjectOfALinkingCompiler) {
  for (const auto& [switches, written] :
       {std::pair{StringList{}, "main.obj"},
        std::pair{StringList{"-ofbin\\prog.exe"}, "bin\\prog.obj"},
        std::pair{StringList{"-odobj", "-ofprog"}, "obj\\prog.obj"},
        std::pair{StringList{"-odobj"}, "obj\\main.obj"}}) {
    system().reset();
    for (const char* name :
         {"main.obj", "util.obj", "bin\\prog.obj", "obj\\prog.obj", "obj\\main.obj"}) {
      put(name, "x");
    }
    build({"src\\main.d"}, {".\\util.d"}, {}, switches, true);
    EXPECT_EQ(system().callsOf(support::MemoryPlatform::Call::kDelete),
              (StringList{written, "kst_autobuild.bat"}))
        << ::testing::PrintToString(switches);
  }
}

// With -c every source gets its object, named after its file name, in the
// current directory whatever separator or drive the source name holds; an
// interface file gets none.
TEST_F(RunBuild, CleaningDeletesTheObjectOfEverySourceCompiledOnly) {
  for (const char* name :
       {"main.obj", "a.obj", "b.obj", "c.obj", "util.obj", "extra.obj", "src/a.obj", "sub/b.obj"}) {
    put(name, "x");
  }
  build({"main.d", "sub\\main.d", "src/a.d", "x\\sub/b.d", "C:c.d", ".\\util.di"}, {},
        {"extra.obj"}, {"-c"}, true);
  for (const char* gone : {"main.obj", "a.obj", "b.obj", "c.obj"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  for (const char* kept : {"util.obj", "extra.obj", "src/a.obj", "sub/b.obj"})
    EXPECT_TRUE(exists(kept)) << kept;
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

// A binding module beside its prebuilt C object, an interface file beside
// its object: the user named those objects as inputs, under any spelling
// of the same file. An object name that names a source stays too.
TEST_F(RunBuild, CleaningKeepsObjectFilesNamedAsInputs) {
  for (const char* name : {"main.obj", "sqlite3.obj", "foo.obj", "zlib.obj", "app.obj"}) {
    put(name, "x");
  }
  build({"main.d", "foo.di", "sub\\app.d"}, {"sqlite3.d", "zlib.d"},
        {".\\SQLITE3.OBJ", "foo.obj", "sub/../zlib.obj", "app.lib"}, {"-c"}, true);
  for (const char* kept : {"sqlite3.obj", "foo.obj", "zlib.obj"}) {
    EXPECT_EQ(contents(kept), "x") << kept;
  }
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_FALSE(exists("app.obj"));
  EXPECT_EQ(system().callsOf(support::MemoryPlatform::Call::kDelete),
            (StringList{"main.obj", "app.obj", "kst_autobuild.bat"}));

  put("util.d", "import main;");
  build({"main.d"}, {"util.d"}, {}, {"-c", "-ofUTIL.D"}, true);
  EXPECT_EQ(contents("util.d"), "import main;");
}

// Switches in a response file may name the objects otherwise: none goes.
TEST_F(RunBuild, CleaningDeletesNoObjectWhoseNameTheCallDoesNotTell) {
  put("main.obj", "x");
  build({"main.d"}, {}, {}, {"@opts.rsp"}, true);
  EXPECT_TRUE(exists("main.obj"));
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

TEST_F(RunBuild, CallsTheConfiguredCompiler) {
  EXPECT_THROW(build({"a.d"}, {}, {}, {}, false, "ldmd2\x1B"), Failure);
  EXPECT_TRUE(nothingWritten());
  build({"a.d"}, {}, {}, {"-O"}, false, "ldmd2");
  EXPECT_EQ(contents("kst_autobuild.bat"), "ldmd2 a.d -O");
}

TEST_F(RunBuild, SwitchSpellingCleanInAnyCaseCleansAndIsPassedOn) {
  build({"a.d"}, {}, {}, {"-Clean"}, false);
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

TEST_F(RunBuild, MalformedSwitchFailsBeforeAnythingIsWritten) {
  EXPECT_THROW(build({"a.d"}, {}, {}, {"-I\xE9x"}, false), Failure);
  EXPECT_TRUE(nothingWritten());
  EXPECT_EQ(runs(), StringList{});
}

// The compilers read the response file as UTF-8: bytes that are none (a
// settings value in an 8-bit code page) fail like a malformed switch.
TEST_F(RunBuild, MalformedResponseFileEntryFailsBeforeAnythingIsWritten) {
  EXPECT_THROW(build({"a.d"}, {}, {"caf\xE9.lib"}, {}, false), Failure);
  EXPECT_TRUE(nothingWritten());
}

TEST_F(RunBuild, LineTooLongForCmdFailsBeforeAnythingIsWritten) {
  StringList switches = versionSwitches(600);
  switches.push_back("-I%INC%");
  EXPECT_THROW(build({"a.d"}, {}, {}, switches, false), Failure);
  EXPECT_TRUE(nothingWritten());
}

TEST_F(RunBuild, UnwritableBatchFileFails) {
  system().makeDirectory("kst_autobuild.bat");
  const std::string message = support::failureMessage([] { build({"a.d"}, {}, {}, {}, false); });
  EXPECT_EQ(message.rfind("kst_autobuild.bat: ", 0), 0u) << message;
}

TEST_F(RunBuild, CleaningRemovesTheResponseFileToo) {
  StringList sources = numberedSources(1000, 12);
  build(sources, {}, {}, {}, false);
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd @kst_autobuild.rsp");
  EXPECT_EQ(contents("kst_autobuild.rsp"), joinWithSeparator(sources, " "));
  build(sources, {}, {}, {}, true);
  EXPECT_FALSE(exists("kst_autobuild.rsp"));
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

}  // namespace
}  // namespace kestrum
