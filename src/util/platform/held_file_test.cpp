// Files held while the build runs.

#include <gtest/gtest.h>

#include "support/platform_fixture.h"
#include "util/platform/platform.h"

namespace kestrum::platform {
namespace {

// Another writer, a second hold included, fails while the file is held,
// and readers that allow what the hold does get the bytes.
TEST_F(PlatformTest, HeldFileKeepsOtherWritersOutUntilItIsLetGo) {
  for (const Hold hold : {Hold::whileWriting, Hold::afterWriting}) {
    SCOPED_TRACE(hold == Hold::whileWriting ? "while writing" : "after writing");
    {
      HeldFile held = holdWrittenFile("build.bat", "dmd a.d", hold);
      EXPECT_TRUE(held.holds());
      EXPECT_EQ(contents("build.bat"), "dmd a.d");
      // Readers that allow reading only, as compilers read.
      if (hold == Hold::afterWriting) {
        EXPECT_EQ(readWholeFile("build.bat"), "dmd a.d");
      }
      const std::string reason =
          expectFileFailure("build.bat", [&] { holdWrittenFile("build.bat", "dmd b.d", hold); });
      EXPECT_NE(reason, "");
      if (os::kNoFileLocks == nullptr) {
        EXPECT_EQ(reason, os::lockedFileText());
        EXPECT_EQ(failureOf([] { writeWholeFile("build.bat", "x"); }), "build.bat: " + reason);
      }
      EXPECT_EQ(contents("build.bat"), "dmd a.d");
    }
    // Let go of, the file stays and can be held again.
    EXPECT_EQ(contents("build.bat"), "dmd a.d");
    HeldFile again = holdWrittenFile("build.bat", "dmd c.d", hold);
    EXPECT_EQ(contents("build.bat"), "dmd c.d");
  }
}

TEST_F(PlatformTest, HeldFileIsDeletedWhileHeldAndTheNameIsFreeAfter) {
  for (const Hold hold : {Hold::whileWriting, Hold::afterWriting}) {
    HeldFile held = holdWrittenFile("build.rsp", "a.d b.d", hold);
    held.remove();
    EXPECT_FALSE(held.holds());
    EXPECT_FALSE(exists("build.rsp"));
    held.remove();  // nothing left to do
    HeldFile next = holdWrittenFile("build.rsp", "c.d", hold);
    EXPECT_EQ(contents("build.rsp"), "c.d");
  }
}

// Something that ignores the hold (a compiler) gave the held file another
// name and made a new file under the old one. Deleting deletes the held
// file, never the name: the new file stays. Windows from Vista on deletes
// the held file under its new name; where the system cannot (POSIX, which
// deletes only names, and Wine, whose second handle is to the new file) it
// stays as it was. On 95/98/Me the hold shares no deleting, so nothing can
// rename it.
TEST_F(PlatformTest, HeldFileRemovedAfterItsNameWasGivenToAnotherFileLeavesThatFile) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family lets no one rename a held file";
  for (const Hold hold : {Hold::whileWriting, Hold::afterWriting}) {
    SCOPED_TRACE(hold == Hold::whileWriting ? "while writing" : "after writing");
    HeldFile held = holdWrittenFile("build.bat", "ours", hold);
    std::filesystem::rename("build.bat", "moved.bat");
    put("build.bat", "theirs");
    held.remove();
    EXPECT_FALSE(held.holds());
    EXPECT_EQ(contents("build.bat"), "theirs");
    if (exists("moved.bat")) {
      EXPECT_EQ(contents("moved.bat"), "ours");
    }
    std::filesystem::remove("moved.bat");
  }
}

// Moving hands the hold on: the moved-from object lets go of nothing.
TEST_F(PlatformTest, HeldFileMovesItsHold) {
  HeldFile outer;
  EXPECT_FALSE(outer.holds());
  {
    HeldFile inner = holdWrittenFile("build.bat", "one", Hold::whileWriting);
    outer = std::move(inner);
  }
  EXPECT_TRUE(outer.holds());
  EXPECT_ANY_THROW(holdWrittenFile("build.bat", "two", Hold::whileWriting));
  HeldFile other = holdWrittenFile("other.bat", "x", Hold::whileWriting);
  outer = std::move(other);  // lets go of build.bat
  HeldFile again = holdWrittenFile("build.bat", "three", Hold::whileWriting);
  EXPECT_EQ(contents("build.bat"), "three");
  EXPECT_ANY_THROW(holdWrittenFile("other.bat", "y", Hold::whileWriting));
}

}  // namespace
}  // namespace kestrum::platform
