#include "driver/run.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrum
