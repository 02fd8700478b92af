#include "driver/settings_phase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#endif

#include "support/capture.h"
#include "support/scratch_dir.h"
#include "support/texts.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// The settings phase with the program in "prog" below the current directory
// (or in the current directory itself).
class SettingsPhase : public support::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::create_directory("prog");
  }

  // Argument 0 as the platform gives it: a full path with "\" separators.
  static std::string programPath(const std::filesystem::path& directory) {
    return replaceAll((directory / "kestrum.exe").string(), "/", "\\");
  }

  std::string load(const std::filesystem::path& programDir) {
    arguments = {programPath(programDir), "main.d"};
    return support::printedLines([&] { loadSettings(arguments, {"."}, switches, debug); });
  }
  std::string load() { return load(dir() / "prog"); }

  static std::string lines(const StringList& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + "\n";
    return out;
  }

  StringList arguments;
  StringList switches;
  std::string debug;
};

const std::string kDefault(kDefaultSettingsText);
const std::string kFailed(kFailedLoadingText);

TEST_F(SettingsPhase, FreshSetupWritesBothDefaultFiles) {
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_EQ(contents("kestrum.ini"), kDefault);
  EXPECT_EQ(contents("prog/kestrum.ini"), kDefault);
  EXPECT_EQ(kDefault.size(), 44u);
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ(debug, "");
}

TEST_F(SettingsPhase, ProgramInTheCurrentDirectoryReadsTheNewDefaultBack) {
  EXPECT_EQ(load(dir()), lines({kFailed}));
  EXPECT_EQ(switches, (StringList{"-I"}));
  EXPECT_EQ(debug, "off");
}

TEST_F(SettingsPhase, BackupRestoresBothFiles) {
  put("inibackup", "[CONFIG]\r\nswitches=-O\r\nimportpaths=src\r\n");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(contents("kestrum.ini"), contents("inibackup"));
  EXPECT_EQ(contents("prog/kestrum.ini"), contents("inibackup"));
  EXPECT_EQ(switches, (StringList{"-O", "-Isrc", "-O", "-Isrc"}));
}

TEST_F(SettingsPhase, WordsAndImportPathsOfBothFilesInLoadOrder) {
  put("kestrum.ini", "[CONFIG]\nswitches=  -O\t-release\r\nimportpaths=C:\\lib;D:\\src\n");
  put("prog/kestrum.ini", kDefault);
  EXPECT_EQ(load(), "");
  EXPECT_EQ(switches, (StringList{"-O", "-release", "-IC:\\lib;D:\\src", "-I"}));
  EXPECT_EQ(debug, "off");
}

TEST_F(SettingsPhase, OnlyExactlyOnTurnsDiagnosticsOn) {
  for (const char* value : {"On", "ON", "on ", " on", ""}) {
    put("kestrum.ini", std::string("[CONFIG]\ndebug=") + value);
    put("prog/kestrum.ini", std::string("[CONFIG]\ndebug=") + value);
    switches.clear();
    EXPECT_EQ(load(), "") << value;
  }
}

TEST_F(SettingsPhase, DebugInTheCurrentDirectoryOnlyNamesTheProgramFile) {
  put("kestrum.ini", "[CONFIG]\ndebug=on");
  put("prog/kestrum.ini", kDefault);
  const std::string out = load();
  EXPECT_EQ(
      out,
      lines({support::filled(kLoadIniFileFormat, directoryOf(arguments[0]) + "\\kestrum.ini")}));
  EXPECT_EQ(debug, "off");
}

TEST_F(SettingsPhase, BannerShowsArgumentsSettingsAndImportRoots) {
  put("kestrum.ini", "[CONFIG]\nswitches=-O x.lib\ndebug=on");
  const std::string out = load();
  const std::string programFile = directoryOf(arguments[0]) + "\\kestrum.ini";
  StringList expected{support::filled(kLoadIniFileFormat, programFile), kFailed};
  const StringList banner = support::bannerLines({arguments[0], "main.d"}, {"-O", "x.lib", "-I"});
  expected.insert(expected.end(), banner.begin(), banner.end());
  EXPECT_EQ(out, lines(expected));
}

TEST_F(SettingsPhase, DebugInTheProgramFileOnlyGivesTheBannerAlone) {
  put("kestrum.ini", kDefault);
  put("prog/kestrum.ini", "[CONFIG]\ndebug=on");
  const std::string out = load();
  EXPECT_EQ(out.rfind(banner::kTop, 0), 0u) << out;
}

TEST_F(SettingsPhase, SameFileTwiceListsItsWordsTwice) {
  put("kestrum.ini", "[CONFIG]\nswitches=-O x.lib");
  EXPECT_EQ(load(dir()), "");
  EXPECT_EQ(switches, (StringList{"-O", "x.lib", "-I", "-O", "x.lib", "-I"}));
}

// A settings file that exists is never replaced by the default text, even
// when it cannot be loaded: it may hold the user's settings.
TEST_F(SettingsPhase, ExistingFilesThatCannotBeLoadedAreLeftAsTheyAre) {
  std::filesystem::create_directory("kestrum.ini");
  put("prog/kestrum.ini", "[CONFIG]\r\nswitches=-O\r\n");
  std::filesystem::resize_file("prog/kestrum.ini", std::uintmax_t{1} << 32);
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_TRUE(std::filesystem::is_directory("kestrum.ini"));
  EXPECT_EQ(std::filesystem::file_size("prog/kestrum.ini"), std::uintmax_t{1} << 32);
  EXPECT_TRUE(switches.empty());
}

// With a backup to restore from, a missing file that could not be restored
// stays missing, so that the next run tries the backup again.
TEST_F(SettingsPhase, BackupThatCannotBeCopiedLeavesTheFilesMissing) {
  std::filesystem::create_directory("inibackup");
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_FALSE(exists("kestrum.ini"));
  EXPECT_TRUE(std::filesystem::is_empty("prog"));
}

TEST_F(SettingsPhase, FailingDefaultWriteEndsThePhase) {
  put("kestrum.ini", kDefault);
  const std::string out = support::printedLines([&] {
    EXPECT_THROW(loadSettings({programPath(dir() / "missing")}, {"."}, switches, debug), Failure);
  });
  EXPECT_EQ(out, lines({kFailed}));
}

#ifndef _WIN32
// A restore that runs out of space part-way: the backup is larger than the
// file system that holds the program directory. A tmpfs is mounted in a
// mount namespace of the test's own; where that is not permitted, a file
// size limit makes the write fail the same way (EFBIG instead of ENOSPC).
class FullFileSystem : public SettingsPhase {
 protected:
  static constexpr std::size_t kSpace = 64 * 1024;

  void SetUp() override {
    SettingsPhase::SetUp();
    std::filesystem::create_directory("small");
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", "small", "tmpfs", 0, "size=64k") == 0;
    RecordProperty("full_file_system", mounted_ ? "tmpfs" : "RLIMIT_FSIZE");
  }
  void TearDown() override {
    if (mounted_) umount2((dir() / "small").c_str(), MNT_DETACH);
    SettingsPhase::TearDown();
  }

  std::string loadWithLittleSpace() {
    if (mounted_) return load(dir() / "small");
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = kSpace;
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    const std::string out = load(dir() / "small");
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    return out;
  }

  bool mounted_ = false;
};

TEST_F(FullFileSystem, RestoreCutShortLeavesNoSettingsFile) {
  put("kestrum.ini", kDefault);
  put("inibackup", "[CONFIG]\r\nswitches=-O\r\n" + std::string(16 * kSpace, ';'));
  EXPECT_EQ(loadWithLittleSpace(), lines({kFailed}));
  EXPECT_TRUE(std::filesystem::is_empty("small"));
  EXPECT_EQ(switches, (StringList{"-I"}));
}
#endif

}  // namespace
}  // namespace kestrum
