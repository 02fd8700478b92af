// The settings phase under Wine: the two load attempts, the default text
// written where one fails, the restore from "inibackup", the diagnostics
// that debug=on turns on.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/utf16.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string settingsText(const std::string& switches, const std::string& importPaths,
                         const std::string& debugLine) {
  return "[CONFIG]\r\nswitches=" + switches + "\r\nimportpaths=" + importPaths + "\r\n" + debugLine;
}

using support::bannerLines;

std::string loadIniFileLine(const std::string& path) {
  return support::filled(kLoadIniFileFormat, path);
}

class Settings : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    installCompiler();
  }

  // The program copy moved into the work directory, so both load attempts
  // name one file.
  void runFromTheWorkDirectory() {
    fs::rename(exe_, work_ / "kestrum.exe");
    exe_ = work_ / "kestrum.exe";
  }

  std::string programSettingsPath() const {
    return windowsPath(exe_.parent_path()) + "\\kestrum.ini";
  }
  std::string programSettings() const { return readBytes(exe_.parent_path() / "kestrum.ini"); }

  void expectFinished(const RunResult& result) const {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
};

// Both attempts fail and write the default text; the next run loads both
// files and prints nothing of its own.
TEST_F(Settings, FreshSetupWritesTheDefaultTextThatTheNextRunLoads) {
  const RunResult first = run({"a.d"});
  expectFinished(first);
  EXPECT_EQ(first.out, kFailedLoading + kFailedLoading + cmdEcho("dmd a.d"));
  ASSERT_EQ(kDefaultSettings.size(), 44u);
  EXPECT_EQ(readFile("kestrum.ini"), kDefaultSettings);
  EXPECT_EQ(programSettings(), kDefaultSettings);
  EXPECT_EQ(programFiles(), (Strings{"kestrum.exe", "kestrum.ini"}));

  const RunResult second = run({"a.d"});
  expectFinished(second);
  EXPECT_EQ(second.out, cmdEcho("dmd a.d -I"));
  EXPECT_EQ(compilerCalls(), (Strings{"dmd a.d", "dmd a.d -I"}));
  EXPECT_EQ(workFiles(),
            (Strings{"dmd.exe", "dmd_received.txt", "kestrum.ini", "kst_autobuild.bat"}));
}

// An ldc user's settings beside the program reach a project that has none
// yet: the first run writes the project's default text, which later runs
// read. ldmd2 takes the argument after a bare -I as its path, so with a
// compiler configured an empty importpaths passes no switch from either file.
TEST_F(Settings, ConfiguredCompilerGetsNoBareImportSwitch) {
  copyStandInTo(work_ / "ldmd2.exe");
  writeProgramSettings(settingsText("-version=Fast", "", "debug=off\r\ncompiler=ldmd2"));
  const std::string line = "ldmd2 a.d -version=Fast";

  const RunResult first = run({"a.d"});
  expectFinished(first);
  EXPECT_EQ(first.out, kFailedLoading + cmdEcho(line));
  EXPECT_EQ(readFile("kestrum.ini"), kDefaultSettings);

  const RunResult later = run({"a.d"});
  expectFinished(later);
  EXPECT_EQ(later.out, cmdEcho(line));
  EXPECT_EQ(compilerCalls(), (Strings{line, line}));
}

// The first attempt writes the file that the second one then reads back:
// one failure line, and the "-I" of the default text.
TEST_F(Settings, InTheProgramDirectoryTheSecondAttemptReadsWhatTheFirstWrote) {
  runFromTheWorkDirectory();
  const RunResult result = run({"a.d"});
  expectFinished(result);
  EXPECT_EQ(result.out, kFailedLoading + cmdEcho("dmd a.d -I"));
  EXPECT_EQ(readFile("kestrum.ini"), kDefaultSettings);
  EXPECT_EQ(compilerCalls(), Strings{"dmd a.d -I"});
}

// Both missing files are restored from the current directory's backup,
// which is left as it was.
TEST_F(Settings, BothFilesAreRestoredFromTheBackup) {
  const std::string backup = settingsText("-O x.lib", "imp", "debug=off\r\n");
  writeFile("inibackup", backup);
  const RunResult result = run({"a.d"});
  expectFinished(result);
  EXPECT_EQ(result.out, cmdEcho("dmd a.d x.lib x.lib -O -Iimp"));
  EXPECT_EQ(readFile("kestrum.ini"), backup);
  EXPECT_EQ(programSettings(), backup);
  EXPECT_EQ(readFile("inibackup"), backup);
  // No partial copy is left beside either file.
  EXPECT_EQ(workFiles(), (Strings{"dmd.exe", "dmd_received.txt", "inibackup", "kestrum.ini",
                                  "kst_autobuild.bat"}));
  EXPECT_EQ(programFiles(), (Strings{"kestrum.exe", "kestrum.ini"}));
}

// A run killed while it copied the backup left its partial copy beside
// each file; the next restore removes those of runs that no longer run.
// (No process has that id: process ids are far smaller.)
TEST_F(Settings, RestoreRemovesTheCopiesOfKilledRuns) {
  const std::string backup = settingsText("-O", "", "debug=off\r\n");
  writeFile("inibackup", backup);
  writeFile("kestrum.ini.2147483644.tmp", "[CONFIG]\r\nswitc");
  writeBytes(prog_ / "KESTRUM.INI.2147483640.TMP", "[CONFIG]\r\n");
  writeFile("kestrum.ini.tmp", "not a copy");
  const RunResult result = run({"a.d"});
  expectFinished(result);
  EXPECT_EQ(result.out, cmdEcho("dmd a.d -O -I"));
  EXPECT_EQ(compilerCalls(), Strings{"dmd a.d -O -I"});
  EXPECT_EQ(workFiles(), (Strings{"dmd.exe", "dmd_received.txt", "inibackup", "kestrum.ini",
                                  "kestrum.ini.tmp", "kst_autobuild.bat"}));
  EXPECT_EQ(programFiles(), (Strings{"kestrum.exe", "kestrum.ini"}));
}

// A backup that cannot be read restores nothing, and no default text takes
// the place of the missing files: the next run tries the backup again.
TEST_F(Settings, BackupThatCannotBeCopiedLeavesTheFilesMissing) {
  makeDirectory("inibackup");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RunResult result = run({"a.d"});
    expectFinished(result);
    EXPECT_EQ(result.out, kFailedLoading + kFailedLoading + cmdEcho("dmd a.d"));
  }
  EXPECT_EQ(workFiles(),
            (Strings{"dmd.exe", "dmd_received.txt", "inibackup/", "kst_autobuild.bat"}));
  EXPECT_EQ(programFiles(), Strings{"kestrum.exe"});
}

// Loaded twice, every configured word is listed twice in the banner; a
// switch reaches the compiler once, an other file twice, and the import
// path stays one switch, semicolon and all.
TEST_F(Settings, SameFileLoadedTwiceShowsEveryWordTwiceInTheBanner) {
  runFromTheWorkDirectory();
  writeSettingsHere(settingsText("-O x.lib", "C:\\lib;D:\\src", "debug=on"));
  const RunResult result = run({"a.d", "-g"});
  expectFinished(result);
  const std::string line = "dmd a.d x.lib x.lib -g -O -IC:\\lib;D:\\src";
  const std::string exePath = windowsPath(exe_);
  Strings expected = {loadIniFileLine(windowsPath(work_) + "\\kestrum.ini")};
  const Strings banner = bannerLines({exePath, "a.d", "-g"}, {"-O", "x.lib", "-IC:\\lib;D:\\src",
                                                              "-O", "x.lib", "-IC:\\lib;D:\\src"});
  expected.insert(expected.end(), banner.begin(), banner.end());
  EXPECT_EQ(result.out, printed(expected) + cmdEcho(line));
  EXPECT_EQ(readFile(kBatchFile), line);
  const Strings calls = compilerCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(splitCommandLine(calls[0]),
            (Strings{"dmd", "a.d", "x.lib", "x.lib", "-g", "-O", "-IC:\\lib;D:\\src"}));
}

class DebugOtherThanOn : public Settings, public ::testing::WithParamInterface<const char*> {};

// In both files, so neither the "Load Ini File" line nor the banner shows.
// A key spelt otherwise ("DEBUG", "debug ") is none that kestrum knows:
// each file's line of it gets a warning on standard error.
TEST_P(DebugOtherThanOn, GivesNoDiagnostics) {
  writeSettings(settingsText("", "", GetParam()));
  const RunResult result = run({"a.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, cmdEcho("dmd a.d -I"));
  const std::string line = GetParam();
  const std::string key = line.substr(0, line.find('='));
  const std::string warning =
      "(4): the key \"" + key +
      "\" of [CONFIG] is not known and is not read; the keys are switches, importpaths, "
      "compiler, sourcepaths, exclude, rebuild, jobs, debug\r\n";
  EXPECT_EQ(result.err, key == "debug" ? ""
                                       : "Warning: kestrum.ini" + warning +
                                             "Warning: " + programSettingsPath() + warning);
}

INSTANTIATE_TEST_SUITE_P(Settings, DebugOtherThanOn,
                         ::testing::Values("debug=On", "debug=ON", "debug=on ", "debug= on",
                                           "debug = on", "DEBUG=on", "debug=on\t"));

// debug=on in the current directory's file asks for the "Load Ini File"
// line; the program directory's file then decides on the banner.
TEST_F(Settings, OnHereAndOffBesideTheProgramPrintsOnlyTheLoadLine) {
  writeSettingsHere(settingsText("", "", "debug=on"));
  writeProgramSettings(kDefaultSettings);
  const RunResult result = run({"a.d"});
  expectFinished(result);
  EXPECT_EQ(result.out, printed({loadIniFileLine(programSettingsPath())}) + cmdEcho("dmd a.d -I"));
}

// The later file's value replaces the earlier one even when it has none.
// Its switches follow the "-I" of the current directory's file.
TEST_F(Settings, OnHereAndNoDebugKeyBesideTheProgramPrintsOnlyTheLoadLine) {
  writeSettingsHere(settingsText("", "", "debug=on"));
  writeProgramSettings("[CONFIG]\r\nswitches=-O\r\n");
  const RunResult result = run({"a.d"});
  expectFinished(result);
  EXPECT_EQ(result.out,
            printed({loadIniFileLine(programSettingsPath())}) + cmdEcho("dmd a.d -I -O"));
}

// A failed attempt sets no debug value, so the current directory's "on"
// holds and the banner follows the failure line; the banner shows only the
// words of the file that loaded.
TEST_F(Settings, OnHereAndNoFileBesideTheProgramPrintsTheBanner) {
  writeSettingsHere(settingsText("-O", "src", "debug=on"));
  const RunResult result = run({"a.d"});
  expectFinished(result);
  Strings expected = {loadIniFileLine(programSettingsPath()), std::string(kFailedLoadingText)};
  const Strings banner = bannerLines({windowsPath(exe_), "a.d"}, {"-O", "-Isrc"});
  expected.insert(expected.end(), banner.begin(), banner.end());
  EXPECT_EQ(result.out, printed(expected) + cmdEcho("dmd a.d -O -Isrc"));
  EXPECT_EQ(programSettings(), kDefaultSettings);
}

// Configured, the own flags set their flags and are not passed on: the
// UTF-8 source goes to the UTF-16 path and names nothing, and its object
// file and the batch file are deleted.
TEST_F(Settings, ConfiguredOwnFlagsSetTheirFlags) {
  writeSettingsHere(settingsText("-clean -utf16", "", "debug=off"));
  writeProgramSettings(kDefaultSettings);
  writeFile("main.d", "import a;\n");
  writeFile("a.d", "");
  compilerMakes({"main.obj"});
  const RunResult result = run({"main.d"});
  expectFinished(result);
  EXPECT_EQ(result.out, cmdEcho("dmd main.d -I"));
  EXPECT_EQ(compilerCalls(), Strings{"dmd main.d -I"});
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_FALSE(exists(kBatchFile));
}

// A settings file that exists holds the user's settings even when it
// cannot be loaded now: the failure is reported and the file is left as it
// is, and the run goes on with the other file's settings.
enum class Unloadable { HeldWithoutSharing, FourGiB, Directory };

void PrintTo(Unloadable kind, std::ostream* os) {
  *os << (kind == Unloadable::HeldWithoutSharing ? "HeldWithoutSharing"
          : kind == Unloadable::FourGiB          ? "FourGiB"
                                                 : "Directory");
}

std::string leadingBytes(const fs::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

class ExistingSettingsFile : public Settings, public ::testing::WithParamInterface<Unloadable> {};

TEST_P(ExistingSettingsFile, ThatCannotBeLoadedIsLeftAsItIs) {
  const std::string text = settingsText("-O", "src", "debug=off");
  writeProgramSettings(kDefaultSettings);
  std::unique_ptr<HeldFile> held;
  switch (GetParam()) {
    case Unloadable::HeldWithoutSharing:
      writeFile("kestrum.ini", text);
      held = holdOpen("kestrum.ini");
      break;
    case Unloadable::FourGiB:
      writeFile("kestrum.ini", text);
      fs::resize_file(work_ / "kestrum.ini", std::uintmax_t{1} << 32);
      break;
    case Unloadable::Directory:
      writeFile("kestrum.ini/inside", text);
      break;
  }
  const RunResult result = run({"a.d"});
  held.reset();
  expectFinished(result);
  EXPECT_EQ(result.out, kFailedLoading + cmdEcho("dmd a.d -I"));
  switch (GetParam()) {
    case Unloadable::HeldWithoutSharing:
      EXPECT_EQ(readFile("kestrum.ini"), text);
      break;
    case Unloadable::FourGiB:
      EXPECT_EQ(fs::file_size(work_ / "kestrum.ini"), std::uintmax_t{1} << 32);
      EXPECT_EQ(leadingBytes(work_ / "kestrum.ini", text.size()), text);
      break;
    case Unloadable::Directory:
      EXPECT_EQ(readFile("kestrum.ini/inside"), text);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ExistingSettingsFile,
                         ::testing::Values(Unloadable::HeldWithoutSharing, Unloadable::FourGiB,
                                           Unloadable::Directory),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(Settings, UnloadableSettingsFileBesideTheProgramIsLeftAsItIs) {
  writeSettingsHere(kDefaultSettings);
  fs::create_directory(prog_ / "kestrum.ini");
  const RunResult result = run({"a.d"});
  expectFinished(result);
  EXPECT_EQ(result.out, kFailedLoading + cmdEcho("dmd a.d -I"));
  EXPECT_TRUE(fs::is_directory(prog_ / "kestrum.ini"));
}

// Each settings mistake that would leave a setting unread gets one
// warning line on standard error, naming the file, the line and the key;
// the build is the one the file means: the same output and compiler line
// as the file with the mistake mended (or the line dropped).
TEST_F(Settings, MistakesAreNamedAndTheBuildGoesOnAsMeant) {
  const std::string keys =
      "switches, importpaths, compiler, sourcepaths, exclude, rebuild, jobs, debug";
  const std::string unknown = " of [CONFIG] is not known and is not read; the keys are " + keys;
  struct Case {
    std::string text, meant, warning;
  };
  const std::string utf16 =
      support::utf16Bytes(u"\uFEFF[CONFIG]\r\nswitches=-O -version=caf\u00E9\r\n");
  const Case cases[] = {
      {"[CONFIG]\r\nswitches=-O\r\nrebiuld=changed\r\n", "[CONFIG]\r\nswitches=-O\r\n",
       "kestrum.ini(3): the key \"rebiuld\"" + unknown},
      {"[CONFIG]\r\nexclud=app.heavy\r\n", "[CONFIG]\r\n",
       "kestrum.ini(2): the key \"exclud\"" + unknown},
      {"[Config]\r\nswitches=-O\r\n", "[CONFIG]\r\n",
       "kestrum.ini(1): the section [Config] is not read: kestrum reads the keys of [CONFIG] (" +
           keys + ")"},
      {"[CONFIG]\r\nrebuild=Changed\r\n", "[CONFIG]\r\nrebuild=always\r\n",
       "kestrum.ini(2): the key \"rebuild\" has the value \"Changed\", which is none of changed, "
       "always and empty: every run builds"},
      // Read as meant, without a word.
      {"\xEF\xBB\xBF[CONFIG]\r\nswitches=-O\r\n", "[CONFIG]\r\nswitches=-O\r\n", ""},
      {utf16, "[CONFIG]\r\nswitches=-O -version=caf\xC3\xA9\r\n", ""},
  };
  writeProgramSettings(kDefaultSettings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeSettingsHere(c.meant);
    const RunResult meant = run({"a.d"});
    writeSettingsHere(c.text);
    const RunResult mistaken = run({"a.d"});
    EXPECT_EQ(meant.err, "");
    EXPECT_EQ(mistaken.err, c.warning.empty() ? "" : "Warning: " + c.warning + "\r\n");
    EXPECT_EQ(mistaken.status, meant.status);
    EXPECT_EQ(mistaken.out, meant.out);
    const Strings calls = compilerCalls();
    ASSERT_EQ(calls.size() % 2, 0u);
    EXPECT_EQ(calls[calls.size() - 1], calls[calls.size() - 2]);
    EXPECT_EQ(readFile("kestrum.ini"), c.text);
  }
  // The file beside the program is named by its full path.
  writeSettingsHere(kDefaultSettings);
  writeProgramSettings("[CONFIG]\r\n\r\ndebig=on\r\n");
  EXPECT_EQ(run({"a.d"}).err,
            "Warning: " + programSettingsPath() + "(3): the key \"debig\"" + unknown + "\r\n");
}

// A value saved in an 8-bit code page names its file and key before the
// message the run has always ended with.
TEST_F(Settings, ValueThatIsNoUtf8NamesItsFileAndKey) {
  writeSettingsHere("[CONFIG]\r\nswitches=-O -version=caf\xE9\r\n");
  writeProgramSettings(kDefaultSettings);
  expectEndedBeforeTheBuild(run({"a.d"}),
                            std::string("kestrum.ini, key switches: ") + kInvalidUtf8);
}

// With debug on beside the program, a build that left no output to record
// says why the next run will build again; one that made it says nothing.
TEST_F(Settings, DebugSaysWhyNoRecordWasWritten) {
  writeSettingsHere("[CONFIG]\r\nrebuild=changed\r\n");
  writeProgramSettings("[CONFIG]\r\ndebug=on\r\n");
  writeFile("main.d", "void main() {}\n");
  const std::string noRecord = "Rebuild: no record: main.exe was not found after the build\r\n";
  const RunResult missing = run({"main.d"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_TRUE(missing.out.ends_with(cmdEcho("dmd main.d -I") + noRecord)) << missing.out;
  EXPECT_FALSE(exists("kst_autobuild.dep"));

  compilerMakes({"main.exe"});
  const RunResult made = run({"main.d"});
  EXPECT_EQ(made.out.find(noRecord), std::string::npos) << made.out;
  EXPECT_TRUE(exists("kst_autobuild.dep"));
}

}  // namespace
}  // namespace kestrum::blackbox
