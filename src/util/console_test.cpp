#include "util/console.h"

#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"
#include "support/failure.h"
#include "util/failure.h"
#include "util/text.h"

namespace kestrum {
namespace {

TEST(PrintLine, ValuesAreNeverReadAsFormats) {
  EXPECT_EQ(support::printedLines([] {
              printLine("\t%s", {"a%sb"});
              printLine("%s=%s%%", {"k", "50"});
              printLine("no value %s");
            }),
            "\ta%sb\nk=50%\nno value %s\n");
}

// The bytes before the first malformed sequence are written and no line end
// follows, so the output shows where the text went wrong.
TEST(PrintLine, MalformedTextStopsTheLineAtTheBadSequence) {
  std::string error;
  const std::string out = support::printedLines([&] {
    printLine("one");
    error = support::failureMessage([] { printLine("\t%s", {"ok\xE9z"}); });
  });
  EXPECT_EQ(error, kInvalidUtf8);
  EXPECT_EQ(out, "one\n\tok");
}

TEST(RunGuarded, PassesTheStatusOnOrReportsTheFailure) {
  EXPECT_EQ(runGuarded([] { return 7; }), 7);

  int status = 0;
  ::testing::internal::CaptureStderr();
  const std::string out = support::printedLines([&] {
    status = runGuarded([]() -> int {
      printText("printed first");
      throw Failure("a.d: File not found.");
    });
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: a.d: File not found.");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "printed first");
}

}  // namespace
}  // namespace kestrum
