#include "driver/run.h"

#include <gtest/gtest.h>

#include "driver/settings_phase.h"
#include "support/failure.h"
#include "support/memory_files.h"
#include "util/failure.h"

namespace kestrum {
namespace {

RunState classified(const StringList& items) {
  RunState state;
  classifyItems(items, state);
  return state;
}

TEST(Classify, SortsItemsIntoFlagsSwitchesSourcesAndOtherFiles) {
  const RunState s =
      classified({"b.d", "-O",  "Main.D", "x.Di",   "gui.lib", "-clean",      "-utf16",
                  "a.d", "a.d", ".\\a.d", "x.lib",  "x.lib",   "dir.d\\main", "-O",
                  "*.d", "",    "-CLEAN", "-UTF16", "-Clean",  "a.d/b"});
  EXPECT_TRUE(s.clean);
  EXPECT_TRUE(s.utf16);
  EXPECT_EQ(s.switches, (StringList{"-O", "-CLEAN", "-UTF16", "-Clean"}));
  EXPECT_EQ(s.sources, (StringList{"b.d", "Main.D", "x.Di", "a.d", ".\\a.d", "*.d"}));
  EXPECT_EQ(s.otherFiles, (StringList{"gui.lib", "x.lib", "x.lib", "dir.d\\main", "", "a.d/b"}));
}

TEST(Classify, OwnFlagsAreExactWords) {
  const RunState s = classified({"-Utf16", "-utf16x", "-cleanup"});
  EXPECT_FALSE(s.clean);
  EXPECT_FALSE(s.utf16);
  EXPECT_EQ(s.switches, (StringList{"-Utf16", "-utf16x", "-cleanup"}));
}

TEST(Classify, ItemsKeepTheirOrderAcrossCalls) {
  RunState s;
  classifyItems({"z.d", "-X", "y.lib"}, s);
  classifyItems({"a.d", "-A", "z.d", "-X", "y.lib", "-clean"}, s);
  EXPECT_EQ(s.sources, (StringList{"z.d", "a.d"}));
  EXPECT_EQ(s.switches, (StringList{"-X", "-A"}));
  EXPECT_EQ(s.otherFiles, (StringList{"y.lib", "y.lib"}));
  EXPECT_TRUE(s.clean);
}

TEST(Classify, MalformedExtensionFails) {
  EXPECT_EQ(support::failureMessage([] { classified({"x.\xE9z"}); }), kInvalidUtf8);
  // Non-ASCII bytes before the extension are never decoded.
  EXPECT_EQ(classified({"caf\xE9.d"}).sources, (StringList{"caf\xE9.d"}));
}

// The whole run on the in-memory platform: what it touches, in order.
class Run : public support::MemoryFiles {};
using Call = support::MemoryPlatform::Call;

TEST_F(Run, NoArgumentsPrintsNoFilesAndTouchesNothing) {
  int status = -1;
  EXPECT_EQ(printed([&] { status = runSequence({"C:\\prog\\kestrum.exe"}); }),
            std::string(kNoFilesText) + "\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(system().calls(), StringList{});
}

// Settings of both places, the closure and the compiler run, cleaning after
// it: the batch file holds the whole line when the interpreter runs it, and
// the one object of a linking compiler goes.
TEST_F(Run, LoadsSettingsFollowsImportsAndRunsTheBatchFileOnce) {
  put("kestrum.ini", kDefaultSettingsText);
  put("C:\\prog\\kestrum.ini", "[CONFIG]\r\nswitches=-O x.lib\r\nimportpaths=\r\ndebug=off");
  put("main.d", "import util;");
  put("util.d", "");
  std::string lineAtRun;
  system().onCommand = [&](std::string_view) {
    lineAtRun = contents("kst_autobuild.bat");
    put("main.obj", "");
    return 0;
  };
  int status = -1;
  EXPECT_EQ(printed([&] {
              status = runSequence({"C:\\prog\\kestrum.exe", "main.d", "-clean"});
            }),
            "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lineAtRun, "dmd main.d .\\util.d x.lib -I -O");
  EXPECT_EQ(system().callsOf(Call::kRun), StringList{"kst_autobuild.bat"});
  EXPECT_EQ(system().files(), (StringList{"c:\\prog\\kestrum.ini", "c:\\work\\kestrum.ini",
                                          "c:\\work\\main.d", "c:\\work\\util.d"}));
}

// What decides the regions: the switches of the line and of the settings,
// the target's identifiers from the platform, a response file; the
// settings' exclude lists leave modules out.
TEST_F(Run, ConditionsAndExclusionsReachDiscovery) {
  put("kestrum.ini", "[CONFIG]\r\nswitches=-version=Extra\r\nexclude=vendor\r\ndebug=off");
  put("C:\\prog\\kestrum.ini", kDefaultSettingsText);
  put("main.d",
      "version (Windows) import winimpl; else import posiximpl;\r\n"
      "version (Extra) import extra; unittest { import tests; } import vendor.x;");
  for (const char* name : {"winimpl.d", "posiximpl.d", "extra.d", "tests.d", "vendor/x.d"}) {
    put(name, "");
  }
  const auto lineOf = [&](const StringList& arguments) {
    std::string line;
    system().onCommand = [&](std::string_view) {
      line = contents("kst_autobuild.bat");
      return 0;
    };
    StringList all{"C:\\prog\\kestrum.exe", "main.d"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    printed([&] { runSequence(all); });
    return line;
  };
  EXPECT_EQ(lineOf({}), "dmd main.d .\\winimpl.d .\\extra.d -version=Extra -I");
  EXPECT_EQ(lineOf({"-unittest"}),
            "dmd main.d .\\winimpl.d .\\extra.d .\\tests.d -unittest -version=Extra -I");
  EXPECT_EQ(lineOf({"@more.rsp"}),
            "dmd main.d .\\winimpl.d .\\posiximpl.d .\\extra.d .\\tests.d @more.rsp "
            "-version=Extra -I");
  system().system = {platform::OperatingSystem::kLinux, false};
  EXPECT_EQ(lineOf({}), "dmd main.d .\\posiximpl.d .\\extra.d -version=Extra -I");
}

using namespace std::string_literals;

// A run with known settings, so that the build files are all it writes.
class BuildRun : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    put("kestrum.ini", kDefaultSettingsText);
    put("C:\\prog\\kestrum.ini", kDefaultSettingsText);
    put("a.obj", "");
  }
  static int runWith(const StringList& arguments) {
    StringList all{"C:\\prog\\kestrum.exe"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runSequence(all);
  }
  static std::string failureOf(const StringList& arguments) {
    return support::failureMessage([&] { runWith(arguments); });
  }
};

TEST_F(BuildRun, EndsWithTheBatchFilesStatusAfterTheCleanStep) {
  for (const int status : {0, 1, 9009, -1}) {
    put("a.obj", "");
    system().onCommand = [status](std::string_view) { return status; };
    EXPECT_EQ(runWith({"a.d", "-clean"}), status);
    EXPECT_FALSE(exists("a.obj"));
    EXPECT_FALSE(exists("kst_autobuild.bat"));
  }
}

// Nothing was built: nothing is cleaned, and the batch file stays to be
// run by hand.
TEST_F(BuildRun, InterpreterThatCannotStartEndsTheRunBeforeTheCleanStep) {
  system().failOn(Call::kRun, "kst_autobuild.bat", "File not found.");
  EXPECT_EQ(failureOf({"a.d", "-clean"}), "cmd.exe: File not found.");
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd a.d -I");
  EXPECT_TRUE(exists("a.obj"));
  EXPECT_EQ(system().callsOf(Call::kDelete), StringList{});
}

TEST_F(BuildRun, ControlByteEndsTheRunBeforeAnythingIsWrittenOrRun) {
  put("kestrum.ini", "[CONFIG]\r\nswitches=-x\0y\r\nimportpaths=\r\ndebug=off"s);
  EXPECT_EQ(failureOf({"a.d"}),
            "\"-x\\x00y\" holds a control character, which the command interpreter cannot "
            "pass on");
  put("kestrum.ini", kDefaultSettingsText);
  EXPECT_EQ(failureOf({"a.d", "b\n.lib"}),
            "\"b\\n.lib\" holds a control character, which the command interpreter cannot "
            "pass on");
  EXPECT_EQ(system().callsOf(Call::kWrite), StringList{});
  EXPECT_EQ(system().callsOf(Call::kRun), StringList{});
}

// cmd reads the batch line in the console's code page. An entry that must
// stay on the line (the compiler, a switch whose "%" only cmd expands) and
// holds a letter that the code page lacks ends the run before anything is
// written or run, named in the message; any other entry with that letter
// goes into the response file, which the compiler reads in UTF-8.
TEST_F(BuildRun, LetterTheConsoleLacksEndsTheRunOnlyWhereItMustStayOnTheLine) {
  system().consoleLacks("\xC5\x81");  // the L with stroke
  const std::string settings = "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off\r\n";
  struct Case {
    std::string compilerLine;
    StringList arguments;
    std::string entry;  // the one named
  };
  const Case cases[] = {
      {"compiler=C:\\\xC5\x81ukasz\\ldmd2", {"a.d", "\xC5\x81.d"}, "C:\\\xC5\x81ukasz\\ldmd2"},
      {"", {"a.d", "-I%CD%\\\xC5\x81\xC3\xB3\x64\xC5\xBA"}, "-I%CD%\\\xC5\x81\xC3\xB3\x64\xC5\xBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    put("kestrum.ini", settings + c.compilerLine);
    EXPECT_EQ(failureOf(c.arguments),
              "\"" + c.entry +
                  "\" holds a letter that the console's code page cannot carry, so the command "
                  "interpreter cannot pass it on");
    EXPECT_EQ(system().callsOf(Call::kWrite), StringList{});
    EXPECT_EQ(system().callsOf(Call::kRun), StringList{});
  }
  put("kestrum.ini", settings);
  EXPECT_EQ(runWith({"a.d", "\xC5\x81.d", "-J\xC5\x81"}), 0);
  EXPECT_EQ(contents("kst_autobuild.rsp"), "a.d \xC5\x81.d -J\xC5\x81");
  EXPECT_EQ(contents("kst_autobuild.bat"), "dmd @kst_autobuild.rsp -I");
  EXPECT_EQ(system().callsOf(Call::kRun), StringList{"kst_autobuild.bat"});
}

TEST(Classify, RunTakesTheNextItemAsSourceAndTheRestForTheProgram) {
  RunState s;
  classifyCommandLine({"-O", "util.d", "-run", "main", "-clean", "x.d", "-run", "--help"}, s);
  EXPECT_EQ(s.sources, (StringList{"util.d", "main"}));
  EXPECT_EQ(s.switches, (StringList{"-O"}));
  EXPECT_FALSE(s.clean);
  ASSERT_TRUE(s.programArguments);
  EXPECT_EQ(*s.programArguments, (StringList{"-clean", "x.d", "-run", "--help"}));

  RunState other;
  classifyCommandLine({"-Run", "main.d", "-RUN"}, other);
  EXPECT_FALSE(other.programArguments);
  EXPECT_EQ(other.switches, (StringList{"-Run", "-RUN"}));
  EXPECT_NE(support::failureMessage([] {
              RunState state;
              classifyCommandLine({"main.d", "-run"}, state);
            }),
            "");
}

// Only a program whose name kestrum can tell is started.
TEST(Classify, RunNeedsAProgramKestrumCanName) {
  struct Case {
    StringList items;
    std::string program;  // empty: refused
  };
  const Case cases[] = {
      {{"-run", "main.d"}, "main.exe"},
      {{"-run", "src\\main.d", "a"}, "main.exe"},
      {{"first.d", "-run", "main.d"}, "first.exe"},
      {{"-ofout\\app", "-run", "main.d"}, "out\\app.exe"},
      {{"-of=app.exe", "-run", "main.d"}, "app.exe"},
      {{"-c", "-run", "main.d"}, ""},
      {{"-o-", "-run", "main.d"}, ""},
      {{"-lib", "-run", "main.d"}, ""},
      {{"-shared", "-run", "main.d"}, ""},
      {{"@more.rsp", "-run", "main.d"}, ""},
      {{"-of100%.exe", "-run", "main.d"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joinWithSeparator(c.items, " "));
    RunState state;
    classifyCommandLine(c.items, state);
    if (c.program.empty()) {
      EXPECT_NE(support::failureMessage([&] { programToRun(state); }), "");
    } else {
      EXPECT_EQ(programToRun(state), c.program);
    }
  }
}

TEST_F(Run, HelpAndVersionPrintAndTouchNothing) {
  for (const StringList& arguments :
       {StringList{"C:\\prog\\kestrum.exe", "--help"},
        StringList{"C:\\prog\\kestrum.exe", "main.d", "--version", "--help"}}) {
    int status = -1;
    const std::string out = printed([&] { status = runSequence(arguments); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(system().calls(), StringList{});
    if (arguments[1] == "--help") {
      EXPECT_TRUE(out.starts_with("Usage: kestrum")) << out;
      EXPECT_NE(out.find("jobs, debug"), std::string::npos) << out;
      EXPECT_NE(out.find("README.md"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "kestrum " KESTRUM_VERSION "\n");
    }
  }
}

// The program is started once the build succeeded, with the arguments as
// given, after what the build printed; its status is the run's.
TEST_F(Run, RunStartsTheBuiltProgramAndEndsWithItsStatus) {
  put("kestrum.ini", kDefaultSettingsText);
  put("C:\\prog\\kestrum.ini", kDefaultSettingsText);
  put("main.d", "");
  system().onCommand = [&](std::string_view) {
    put("main.exe", "");
    return 0;
  };
  StringList received;
  system().onProgram = [&](std::string_view, const StringList& arguments) {
    received = arguments;
    return 42;
  };
  int status = -1;
  printed([&] {
    status = runSequence(
        {"C:\\prog\\kestrum.exe", "main.d", "-clean", "-run", "main.d", "a b", "-clean"});
  });
  EXPECT_EQ(status, 42);
  EXPECT_EQ(received, (StringList{"a b", "-clean"}));
  EXPECT_EQ(system().callsOf(Call::kProgram), (StringList{"main.exe \"a b\" -clean"}));
  EXPECT_FALSE(exists("kst_autobuild.bat"));
}

TEST_F(Run, FailedBuildRunsNoProgram) {
  put("kestrum.ini", kDefaultSettingsText);
  put("C:\\prog\\kestrum.ini", kDefaultSettingsText);
  put("main.d", "");
  put("main.exe", "");
  system().onCommand = [](std::string_view) { return 3; };
  int status = -1;
  printed([&] { status = runSequence({"C:\\prog\\kestrum.exe", "-run", "main.d"}); });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(system().callsOf(Call::kProgram), StringList{});
}

// A program that cannot be named stops the run before anything is written,
// the settings files included.
TEST_F(Run, UnnamedProgramEndsTheRunBeforeAnythingIsWritten) {
  put("main.d", "");
  EXPECT_NE(support::failureMessage([] {
              runSequence({"C:\\prog\\kestrum.exe", "-c", "-run", "main.d"});
            }),
            "");
  EXPECT_EQ(system().callsOf(Call::kWrite), StringList{});
  EXPECT_EQ(system().callsOf(Call::kRun), StringList{});
}

// cmd's 9009 for a compiler that is nowhere cmd looks gets a line naming
// it; a compiler that exists (whose own status may be 9009) gets none.
TEST_F(Run, MissingCompilerIsNamedWhenCmdCannotFindIt) {
  put("main.d", "");
  system().environment["PATH"] = "C:\\tools;C:\\bin";
  system().onCommand = [](std::string_view) { return 9009; };
  struct Case {
    std::string compiler, err;
  };
  const Case cases[] = {
      {"ldmd3",
       "The compiler ldmd3 was not found, neither in the current directory nor along PATH "
       "(C:\\tools;C:\\bin)\n"},
      {"\"C:\\ldc\\bin\\ldmd2\"",
       "The compiler C:\\ldc\\bin\\ldmd2 was not found, at that path, nor with an extension of "
       "PATHEXT\n"},
      {"found", ""},
  };
  put("C:\\bin\\found.exe", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compiler);
    system().err.clear();
    put("kestrum.ini", "[CONFIG]\ncompiler=" + c.compiler);
    put("C:\\prog\\kestrum.ini", "[CONFIG]\n");
    int status = -1;
    printed([&] { status = runSequence({"C:\\prog\\kestrum.exe", "main.d"}); });
    EXPECT_EQ(status, 9009);
    EXPECT_EQ(system().err, c.err);
  }
}

}  // namespace
}  // namespace kestrum
