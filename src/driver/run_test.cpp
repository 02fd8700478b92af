#include "driver/run.h"

#include <gtest/gtest.h>

#include "driver/settings_phase.h"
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
  try {
    classified({"x.\xE9z"});
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "4invalid UTF-8 sequence");
  }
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
// it: the batch file holds the whole line when the interpreter runs it.
TEST_F(Run, LoadsSettingsFollowsImportsAndRunsTheBatchFileOnce) {
  put("kestrum.ini", kDefaultSettingsText);
  put("C:\\prog\\kestrum.ini", "[CONFIG]\r\nswitches=-O x.lib\r\nimportpaths=\r\ndebug=off");
  put("main.d", "import util;");
  put("util.d", "");
  std::string lineAtRun;
  system().onCommand = [&](std::string_view) {
    lineAtRun = contents("kst_autobuild.bat");
    put("main.obj", "");
    put("util.obj", "");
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

}  // namespace
}  // namespace kestrum
