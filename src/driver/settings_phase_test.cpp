#include "driver/settings_phase.h"

#include <gtest/gtest.h>

#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"
#include "util/scratch_dir.h"

namespace kestrum {
namespace {

// The settings phase with the program in "prog" below the current directory
// (or in the current directory itself).
class SettingsPhase : public testing::ScratchDir {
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
    ::testing::internal::CaptureStdout();
    loadSettings(arguments, {"."}, switches, debug);
    flushOutput();
    return capturedLines();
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

TEST_F(SettingsPhase, FreshSetupWritesBothDefaultFiles) {
  EXPECT_EQ(load(), lines({"Failed loading ini", "Failed loading ini"}));
  EXPECT_EQ(contents("kestrum.ini"), kDefault);
  EXPECT_EQ(contents("prog/kestrum.ini"), kDefault);
  EXPECT_EQ(kDefault.size(), 44u);
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ(debug, "");
}

TEST_F(SettingsPhase, ProgramInTheCurrentDirectoryReadsTheNewDefaultBack) {
  EXPECT_EQ(load(dir()), lines({"Failed loading ini"}));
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
  EXPECT_EQ(out, lines({"Load Ini File: " + directoryOf(arguments[0]) + "\\kestrum.ini"}));
  EXPECT_EQ(debug, "off");
}

TEST_F(SettingsPhase, BannerShowsArgumentsSettingsAndImportRoots) {
  put("kestrum.ini", "[CONFIG]\nswitches=-O x.lib\ndebug=on");
  const std::string out = load();
  const std::string programFile = directoryOf(arguments[0]) + "\\kestrum.ini";
  EXPECT_EQ(
      out, lines({"Load Ini File: " + programFile, "Failed loading ini",
                  "------------------- BUILD ----------------------", "Args: ", "\t" + arguments[0],
                  "\tmain.d", "Config: ", "\t-O", "\tx.lib", "\t-I", "Import-Paths: ", "\t.",
                  "Special-Imports: ", "------------------------------------------------"}));
}

TEST_F(SettingsPhase, DebugInTheProgramFileOnlyGivesTheBannerAlone) {
  put("kestrum.ini", kDefault);
  put("prog/kestrum.ini", "[CONFIG]\ndebug=on");
  const std::string out = load();
  EXPECT_EQ(out.rfind("------------------- BUILD ----------------------", 0), 0u) << out;
}

TEST_F(SettingsPhase, SameFileTwiceListsItsWordsTwice) {
  put("kestrum.ini", "[CONFIG]\nswitches=-O x.lib");
  EXPECT_EQ(load(dir()), "");
  EXPECT_EQ(switches, (StringList{"-O", "x.lib", "-I", "-O", "x.lib", "-I"}));
}

TEST_F(SettingsPhase, FailingDefaultWriteEndsThePhase) {
  // A directory that cannot be loaded as a file nor replaced by one.
  std::filesystem::create_directory("prog/kestrum.ini");
  put("kestrum.ini", kDefault);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(loadSettings({programPath(dir() / "prog")}, {"."}, switches, debug), Failure);
  flushOutput();
  EXPECT_EQ(capturedLines(), lines({"Failed loading ini"}));
}

}  // namespace
}  // namespace kestrum
