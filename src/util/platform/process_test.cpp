// The process: argument 0 and the arguments, the interpreter found and
// started.

#include <gtest/gtest.h>

#include "util/platform/platform.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

#include "support/platform_fixture.h"

namespace kestrum::platform {
namespace {

TEST_F(PlatformTest, RunCommandGivesTheInterpreterExitCode) {
  EXPECT_EQ(runCommand("exit 0"), 0);
  EXPECT_EQ(runCommand("exit 3"), 3);
  // The call waits: what the command writes is there when it returns.
  EXPECT_EQ(runCommand("echo hi>out.txt"), 0);
  EXPECT_EQ(contents("out.txt").substr(0, 2), "hi");
}

TEST_F(PlatformTest, RunCommandFindsTheDefaultInterpreterWhenComspecIsUnset) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family's interpreter is command.com";
  ScopedEnvironment comspec("COMSPEC");
  comspec.clear();
  EXPECT_EQ(runCommand("exit 5"), 5);
}

// The failure names the interpreter as it was given, or the file that was
// found for it and could not be started.
TEST_F(PlatformTest, RunCommandFailsWhenTheInterpreterCannotStart) {
  ScopedEnvironment comspec("COMSPEC");
  const std::string missing = (dir() / "no such" / "interpreter.exe").string();
  comspec.set(missing);
  expectDescribedFileFailure(missing, [] { runCommand("exit 0"); });
  comspec.set("no\\such\\interpreter.exe");
  expectDescribedFileFailure("no\\such\\interpreter.exe", [] { runCommand("exit 0"); });

  put("notes.exe", "echo this is no program\n");
  const std::string text = (dir() / "notes.exe").string();
  comspec.set(text);
  expectDescribedFileFailure(text, [] { runCommand("exit 0"); });
}

TEST_F(PlatformTest, RunCommandStartsAnInterpreterWhosePathHasABlank) {
  std::filesystem::create_directory("my dir");
  std::filesystem::copy_file(os::defaultInterpreter(),
                             std::filesystem::path("my dir") / os::kInterpreterFileName);
  ScopedEnvironment comspec("COMSPEC");
  comspec.set((dir() / "my dir" / os::kInterpreterFileName).string());
  EXPECT_EQ(runCommand("exit 4"), 4);
}

TEST_F(PlatformTest, ArgumentZeroIsTheExecutablesFullPath) {
  char program[] = "typed-name";
  char first[] = "a.d";
  char second[] = "-O";
  char* argv[] = {program, first, second, nullptr};
  const StringList arguments = argumentList(3, argv);
  ASSERT_FALSE(arguments.empty());
  // The current directory is the scratch directory: only a full path
  // still names the executable from here.
  EXPECT_TRUE(fileExists(arguments[0])) << arguments[0];
  EXPECT_FALSE(directoryOf(arguments[0]).empty()) << arguments[0];
  EXPECT_TRUE(fileExists(directoryOf(arguments[0]))) << arguments[0];
  EXPECT_EQ(StringList(arguments.begin() + 1, arguments.end()), os::expectedArguments(3, argv));
}

#ifdef _WIN32
// A search path directory that has no UTF-8 form (an unpaired surrogate)
// is passed over, not the end of the search.
TEST_F(PlatformTest, RunCommandSearchesPastADirectoryWithoutAUtf8Name) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family's interpreter is command.com";
  ScopedEnvironment comspec("COMSPEC");
  ScopedEnvironment path("PATH");
  comspec.clear();
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring search = L"C:\\x\xD800y;" + std::wstring(system, length);
  SetEnvironmentVariableW(L"PATH", search.c_str());
  EXPECT_EQ(runCommand("exit 5"), 5);
}

// An interpreter path with a letter of the ANSI code page, set as the ANSI
// bytes a 95/98/Me user has: it is found and started, and a failure names
// it in UTF-8.
TEST_F(PlatformTest, RunCommandTakesAnInterpreterPathInTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  std::filesystem::create_directory(std::filesystem::path(u8"Jos\u00e9"));
  std::filesystem::copy_file(os::defaultInterpreter(),
                             std::filesystem::path(u8"Jos\u00e9") / os::kInterpreterFileName);
  ScopedEnvironment comspec("COMSPEC");
  comspec.set(dir().string() + "\\Jos\xE9\\" + os::kInterpreterFileName);
  EXPECT_EQ(runCommand("exit 4"), 4);
  comspec.set(dir().string() + "\\Jos\xE9\\none.exe");
  expectDescribedFileFailure(dir().string() + "\\Jos\xC3\xA9\\none.exe",
                             [] { runCommand("exit 0"); });
}

#else
// As in the Windows layer, a bare interpreter name is looked for along the
// search path only, empty entries passed over: the "sh" planted in the
// current directory, which a search of the system's own would start for the
// empty entry, never runs.
TEST_F(PlatformTest, RunCommandFindsABareInterpreterAlongTheSearchPathOnly) {
  put("sh", "#!/bin/sh\necho ran > planted.txt\nexit 9\n");
  ASSERT_EQ(chmod("sh", 0755), 0);
  ScopedEnvironment comspec("COMSPEC");
  ScopedEnvironment path("PATH");
  comspec.set("sh");
  path.set(":/nonexistent:/bin");
  EXPECT_EQ(runCommand("exit 7"), 7);
  EXPECT_FALSE(exists("planted.txt"));
  path.set("");
  EXPECT_EQ(failureOf([] { runCommand("exit 0"); }), "sh: " + std::string(std::strerror(ENOENT)));
  EXPECT_FALSE(exists("planted.txt"));
}
#endif

}  // namespace
}  // namespace kestrum::platform
