// Standard output and standard error.

#include <gtest/gtest.h>

#include "support/platform_fixture.h"
#include "util/platform/platform.h"

namespace kestrum::platform {
namespace {

TEST_F(PlatformTest, StandardStreamsGetTheBytesUnchanged) {
  const std::string text = "one\r\ntwo\n\xC3\xA9" + std::string(100000, 'z');
  os::withStdoutTo("out.bin", [&] { writeStdout(text); });
  EXPECT_EQ(contents("out.bin"), text);
  os::withStderrTo("err.bin", [] {
    writeStderr("Error: ");
    writeStderr("message");
  });
  EXPECT_EQ(contents("err.bin"), "Error: message");
}

TEST_F(PlatformTest, ConsoleMeansACharacterDevice) {
  bool toFile = true;
  os::withStdoutTo("out.bin", [&] { toFile = stdoutIsConsole(); });
  EXPECT_FALSE(toFile);
  bool toDevice = false;
  os::withStdoutTo(os::kNullDevice, [&] { toDevice = stdoutIsConsole(); });
  EXPECT_TRUE(toDevice);
}

TEST_F(PlatformTest, WritingToAClosedStdoutIsSurvived) {
  os::withStdoutToClosedPipe([] {
    writeStdout("lost");
    writeStdout(std::string(200000, 'x'));
  });
  // Still running, and the stream works again once it leads somewhere.
  os::withStdoutTo("out.bin", [] { writeStdout("after"); });
  EXPECT_EQ(contents("out.bin"), "after");
}

}  // namespace
}  // namespace kestrum::platform
