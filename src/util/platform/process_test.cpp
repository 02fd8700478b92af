// The process: argument 0 and the arguments, the interpreter found and
// started.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

#include "support/platform_fixture.h"

namespace kestrum::platform {
namespace {

// Narrows the processors this process (natively: this thread, which the
// count reads) may run on to the first `count` it may run on now, for as
// long as it lives.
class OnlyProcessors {
 public:
  explicit OnlyProcessors(int count) {
#ifdef _WIN32
    DWORD_PTR system = 0;
    EXPECT_NE(GetProcessAffinityMask(GetCurrentProcess(), &before_, &system), 0);
    DWORD_PTR narrowed = 0;
    for (DWORD_PTR rest = before_; rest != 0 && count > 0; rest &= rest - 1, --count) {
      narrowed |= rest & (~rest + 1);
    }
    EXPECT_NE(SetProcessAffinityMask(GetCurrentProcess(), narrowed), 0);
#else
    CPU_ZERO(&before_);
    EXPECT_EQ(sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      CPU_SET(cpu, &narrowed);
      --count;
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
#endif
  }
  ~OnlyProcessors() {
#ifdef _WIN32
    SetProcessAffinityMask(GetCurrentProcess(), before_);
#else
    sched_setaffinity(0, sizeof before_, &before_);
#endif
  }
  OnlyProcessors(const OnlyProcessors&) = delete;
  OnlyProcessors& operator=(const OnlyProcessors&) = delete;

 private:
#ifdef _WIN32
  DWORD_PTR before_ = 0;
#else
  cpu_set_t before_;
#endif
};

// Threads beyond the processors the process may run on only take turns
// with it: the count is of those, not of the machine's.
TEST_F(PlatformTest, ProcessorCountIsOfTheProcessorsTheProcessMayRunOn) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family runs on one processor";
  const std::size_t all = processorCount();
  ASSERT_GE(all, 1u);
  {
    const OnlyProcessors one(1);
    EXPECT_EQ(processorCount(), 1u);
  }
  if (all >= 2) {
    const OnlyProcessors two(2);
    EXPECT_EQ(processorCount(), 2u);
  }
  EXPECT_EQ(processorCount(), all);
}

TEST_F(PlatformTest, RunCommandGivesTheInterpreterExitCode) {
  EXPECT_EQ(runCommand("exit 0"), 0);
  EXPECT_EQ(runCommand("exit 3"), 3);
  // The call waits: what the command writes is there when it returns.
  EXPECT_EQ(runCommand("echo hi>out.txt"), 0);
  EXPECT_EQ(contents("out.txt").substr(0, 2), "hi");
}

// Commands that both interpreters read alike: "&&" chains, "1>&2" moves
// to standard error.
TEST_F(PlatformTest, RunCommandsAtOnceCapturesEachOnesStreamsAndStatus) {
  std::vector<std::size_t> order;
  std::vector<CapturedRun> runs;
  runCommandsAtOnce(
      {"echo first&& echo oops 1>&2&& exit 3", "echo second&& exit 0", "echo third>out.txt"},
      [&](std::size_t index, const CapturedRun& run) {
        order.push_back(index);
        runs.push_back(run);
      });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].status, 3);
  EXPECT_NE(runs[0].output.find("first"), std::string::npos) << runs[0].output;
  EXPECT_EQ(runs[0].output.find("oops"), std::string::npos) << runs[0].output;
  EXPECT_NE(runs[0].errors.find("oops"), std::string::npos) << runs[0].errors;
  EXPECT_EQ(runs[1].status, 0);
  EXPECT_NE(runs[1].output.find("second"), std::string::npos) << runs[1].output;
  EXPECT_EQ(runs[1].output.find("first"), std::string::npos) << runs[1].output;
  EXPECT_EQ(runs[1].errors, "");
  // Each run says how long it took, a time above nothing.
  for (const CapturedRun& run : runs) EXPECT_GT(run.microseconds, 0u);
  // Every command has ended when the call returns.
  EXPECT_EQ(contents("out.txt").substr(0, 5), "third");
  runCommandsAtOnce({}, [](std::size_t, const CapturedRun&) { ADD_FAILURE() << "no command"; });
}

TEST_F(PlatformTest, RunCommandsAtOnceFailsWhenTheInterpreterCannotStart) {
  ScopedEnvironment comspec("COMSPEC");
  const std::string missing = (dir() / "no such" / "interpreter.exe").string();
  comspec.set(missing);
  expectDescribedFileFailure(
      missing, [] { runCommandsAtOnce({"exit 0"}, [](std::size_t, const CapturedRun&) {}); });
}

TEST_F(PlatformTest, CreateDirectoryMakesOneAndLeavesAnExistingOne) {
  createDirectory("made");
  EXPECT_TRUE(std::filesystem::is_directory("made"));
  put("made/inside.txt", "kept");
  createDirectory("made");
  EXPECT_EQ(contents("made/inside.txt"), "kept");
  put("plain.txt", "a file");
  expectDescribedFileFailure("plain.txt", [] { createDirectory("plain.txt"); });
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

// A batch line's program is found as cmd finds it: a bare name in the
// current directory first, then along PATH, with PATHEXT's extensions.
TEST_F(PlatformTest, CommandProgramIsFoundByCmdsRules) {
  std::filesystem::create_directory("bin");
  put("bin/tool.exe", "");
  put("bin/other.exe", "");
  put("other.bat", "");
  ScopedEnvironment path("PATH");
  ScopedEnvironment extensions("PATHEXT");
  path.set("C:\\none;" + (dir() / "bin").string());
  extensions.set(".EXE;.BAT");
  EXPECT_EQ(commandProgram("tool"), (dir() / "bin").string() + "\\tool.EXE");
  EXPECT_EQ(commandProgram("other"), ".\\other.BAT");
  EXPECT_EQ(commandProgram("missing"), "");
}

#else
// A batch line's program is found as the shell finds a command's: along
// PATH split at ":", by its name as given, an executable file only; an
// empty entry is the current directory.
TEST_F(PlatformTest, CommandProgramIsFoundByTheShellsRules) {
  for (const char* folder : {"first", "bin one", "bin two"})
    std::filesystem::create_directory(folder);
  put("first/ldmd2", "not executable");
  for (const char* program : {"bin one/ldmd2", "bin two/ldmd2", "bin two/ldmd2.exe", "tool"}) {
    put(program, "#!/bin/sh\n");
    ASSERT_EQ(chmod(program, 0755), 0);
  }
  ScopedEnvironment path("PATH");
  const std::string root = dir().string();
  path.set(root + "/first:" + root + "/bin one:" + root + "/bin two");
  EXPECT_EQ(commandProgram("ldmd2"), root + "/bin one/ldmd2");
  EXPECT_EQ(commandProgram("ldmd2.exe"), root + "/bin two/ldmd2.exe");
  EXPECT_EQ(commandProgram("dmd"), "");
  EXPECT_EQ(commandProgram("tool"), "");
  path.set("/nonexistent::" + root + "/first");
  EXPECT_EQ(commandProgram("tool"), "./tool");
  EXPECT_EQ(commandProgram(root + "/bin one/ldmd2"), root + "/bin one/ldmd2");
}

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
