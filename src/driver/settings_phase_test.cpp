#include "driver/settings_phase.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_name.h"
#include "support/failure.h"
#include "support/memory_files.h"
#include "support/utf16.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// The settings phase on the in-memory platform, with the program in "prog"
// below the current directory (or in the current directory itself).
class SettingsPhase : public support::MemoryFiles {
 protected:
  void SetUp() override {
    MemoryFiles::SetUp();
    system().makeDirectory("prog");
  }

  static constexpr std::string_view kWork = "C:\\work";
  static std::string inWork(std::string_view name) {
    return std::string(kWork) + "\\" + std::string(name);
  }
  // Argument 0 as the platform gives it: a full path.
  static std::string programPath(const std::string& directory) {
    return directory + "\\kestrum.exe";
  }

  std::string load(const std::string& programDir) {
    arguments = {programPath(programDir), "main.d"};
    return printed([&] { loadSettings(arguments, state); });
  }
  std::string load() { return load(inWork("prog")); }
  static bool nothingIn(std::string_view directory) {
    const std::string prefix = system().key(directory) + "\\";
    for (const std::string& file : system().files()) {
      if (file.starts_with(prefix)) return false;
    }
    return true;
  }

  static std::string lines(const StringList& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + "\n";
    return out;
  }

  StringList arguments;
  RunState state;
  StringList& switches = state.configuredWords;
  std::string& debug = state.debugValue;
};

const std::string kDefault(kDefaultSettingsText);
const std::string kFailed(kFailedLoadingText);

TEST_F(SettingsPhase, FreshSetupWritesBothDefaultFiles) {
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_EQ(contents("kestrum.ini"), kDefault);
  EXPECT_EQ(contents("prog/kestrum.ini"), kDefault);
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ(debug, "");
}

TEST_F(SettingsPhase, ProgramInTheCurrentDirectoryReadsTheNewDefaultBack) {
  EXPECT_EQ(load(std::string(kWork)), lines({kFailed}));
  EXPECT_EQ(switches, (StringList{"-I"}));
  EXPECT_EQ(debug, "off");
}

// Copies that runs killed while restoring left behind go once the file is
// restored; a run that still runs keeps its copy, and names that are no
// such copy stay.
TEST_F(SettingsPhase, RestoreRemovesTheCopiesOfRunsThatNoLongerRun) {
  put("inibackup", "[CONFIG]\r\nswitches=-O\r\n");
  system().running.push_back(88);
  for (const char* name :
       {"kestrum.ini.77.tmp", "KESTRUM.INI.99.TMP", "kestrum.ini.88.tmp", "kestrum.ini.x1.tmp",
        "kestrum.ini..tmp", "kestrum.ini.77.tmp.bak", "other.ini.77.tmp", "prog/kestrum.ini.66.tmp",
        "sub/kestrum.ini.55.tmp"}) {
    put(name, "[CONFIG]\r\nswitches=-cut");
  }
  EXPECT_EQ(load(), "");
  EXPECT_EQ(contents("kestrum.ini"), contents("inibackup"));
  EXPECT_EQ(switches, (StringList{"-O", "-I", "-O", "-I"}));
  for (const char* gone : {"kestrum.ini.77.tmp", "kestrum.ini.99.tmp", "prog/kestrum.ini.66.tmp"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  for (const char* kept :
       {"kestrum.ini.88.tmp", "kestrum.ini.x1.tmp", "kestrum.ini..tmp", "kestrum.ini.77.tmp.bak",
        "other.ini.77.tmp", "sub/kestrum.ini.55.tmp"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
}

// With the file there, nothing is restored and nothing is cleaned.
TEST_F(SettingsPhase, NoRestoreLeavesOldCopiesAlone) {
  put("kestrum.ini", kDefault);
  put("prog/kestrum.ini", kDefault);
  put("kestrum.ini.77.tmp", "");
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(exists("kestrum.ini.77.tmp"));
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
  EXPECT_EQ(load(), lines({"Load Ini File: C:\\work\\prog\\kestrum.ini"}));
  EXPECT_EQ(debug, "off");
}

TEST_F(SettingsPhase, BannerShowsArgumentsSettingsCompilerAndImportRoots) {
  system().makeDirectory("source");
  put("kestrum.ini",
      "[CONFIG]\nswitches=-O x.lib\ndebug=on\ncompiler=ldmd2\nsourcepaths=source;absent");
  EXPECT_EQ(load(),
            lines({"Load Ini File: C:\\work\\prog\\kestrum.ini", kFailed,
                   "------------------- BUILD ----------------------", "Args: ",
                   "\tC:\\work\\prog\\kestrum.exe", "\tmain.d", "Config: ", "\t-O", "\tx.lib",
                   "\t-Isource", "Compiler: ", "\tldmd2", "Import-Paths: ", "\t.", "\tsource",
                   "Special-Imports: ", "------------------------------------------------"}));
}

TEST_F(SettingsPhase, DebugInTheProgramFileOnlyGivesTheBannerAlone) {
  put("kestrum.ini", kDefault);
  put("prog/kestrum.ini", "[CONFIG]\ndebug=on");
  const std::string out = load();
  EXPECT_EQ(out.rfind(banner::kTop, 0), 0u) << out;
}

TEST_F(SettingsPhase, SameFileTwiceListsItsWordsTwice) {
  put("kestrum.ini", "[CONFIG]\nswitches=-O x.lib");
  EXPECT_EQ(load(std::string(kWork)), "");
  EXPECT_EQ(switches, (StringList{"-O", "x.lib", "-I", "-O", "x.lib", "-I"}));
}

// A settings file that exists is never replaced by the default text, even
// when it cannot be loaded: it may hold the user's settings.
TEST_F(SettingsPhase, ExistingFilesThatCannotBeLoadedAreLeftAsTheyAre) {
  system().makeDirectory("kestrum.ini");
  put("prog/kestrum.ini", "[CONFIG]\r\nswitches=-O\r\n");
  system().failOn(support::MemoryPlatform::Call::kRead, "prog/kestrum.ini");
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_TRUE(system().isDirectory("kestrum.ini"));
  EXPECT_EQ(contents("prog/kestrum.ini"), "[CONFIG]\r\nswitches=-O\r\n");
  EXPECT_TRUE(switches.empty());
}

// With a backup to restore from, a missing file that could not be restored
// stays missing, so that the next run tries the backup again.
TEST_F(SettingsPhase, BackupThatCannotBeCopiedLeavesTheFilesMissing) {
  system().makeDirectory("inibackup");
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_FALSE(exists("kestrum.ini"));
  EXPECT_TRUE(nothingIn("prog"));
}

// Two runs restore the missing files at once: the other run's copy takes
// each name just before this run's copy would, and the other run is
// reading it, so that this run cannot replace it. This run loads the
// backup's text it read: the settings stand as restored, and no copy of
// this run is left. With no other run's file there, the same failure fails
// the load, and the file stays missing for the next run to restore.
TEST_F(SettingsPhase, RestoreThatAnotherRunFinishedFirstLoadsTheBackup) {
  const std::string backup = "[CONFIG]\r\nswitches=-O\r\nimportpaths=src\r\n";
  for (const bool otherRun : {true, false}) {
    SCOPED_TRACE(otherRun ? "another run restored the files" : "no other run");
    system().reset();
    system().makeDirectory("prog");
    put("inibackup", backup);
    switches.clear();
    for (const char* name : {"kestrum.ini", "prog/kestrum.ini"}) {
      system().failOn(support::MemoryPlatform::Call::kWrite, name, "Sharing violation.");
    }
    system().beforeCall = [&](support::MemoryPlatform::Call call, std::string_view name) {
      const bool replacing = call == support::MemoryPlatform::Call::kWrite &&
                             (name == "kestrum.ini" || name.ends_with("\\kestrum.ini"));
      if (otherRun && replacing) put(name, backup);
    };
    if (otherRun) {
      EXPECT_EQ(load(), "");
      EXPECT_EQ(switches, (StringList{"-O", "-Isrc", "-O", "-Isrc"}));
      EXPECT_EQ(system().files(), (StringList{"c:\\work\\inibackup", "c:\\work\\kestrum.ini",
                                              "c:\\work\\prog\\kestrum.ini"}));
    } else {
      EXPECT_EQ(load(), lines({kFailed, kFailed}));
      EXPECT_TRUE(switches.empty());
      EXPECT_EQ(system().files(), (StringList{"c:\\work\\inibackup"}));
    }
    // Each run writes its copy under a name of its own.
    EXPECT_EQ(system().callsOf(support::MemoryPlatform::Call::kWrite)[0],
              "kestrum.ini." + std::to_string(support::kProcessId) + ".tmp");
  }
}

// Two first runs at once: the other one creates each missing file just
// before this one writes it. That file is what the write wanted; it keeps
// the other run's bytes, and this run goes on as when its own write works.
TEST_F(SettingsPhase, DefaultFileThatAnotherRunCreatedMeanwhileIsNoError) {
  const std::string others = "[CONFIG]\r\nswitches=-other\r\n";
  system().beforeCall = [&](support::MemoryPlatform::Call call, std::string_view name) {
    if (call == support::MemoryPlatform::Call::kWrite && !exists(name)) put(name, others);
  };
  EXPECT_EQ(load(), lines({kFailed, kFailed}));
  EXPECT_EQ(contents("kestrum.ini"), others);
  EXPECT_EQ(contents("prog/kestrum.ini"), others);
  EXPECT_EQ(system().callsOf(support::MemoryPlatform::Call::kWrite),
            (StringList{"kestrum.ini", inWork("prog\\kestrum.ini")}));
}

TEST_F(SettingsPhase, FailingDefaultWriteEndsThePhase) {
  put("kestrum.ini", kDefault);
  const std::string out = printed(
      [&] { EXPECT_THROW(loadSettings({programPath(inWork("missing"))}, state), Failure); });
  EXPECT_EQ(out, lines({kFailed}));
}

// A settings file holding only the given CONFIG lines; nullptr: none, so
// its load fails and the default text takes its place.
struct KeyCase {
  const char* what;
  const char* here;
  const char* besideProgram;
  std::string expected;
  std::string switches = {};  // for the source folders: the configured words, joined by "|"
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

void putConfig(const std::string& path, const char* lines) {
  if (lines != nullptr) support::MemoryFiles::put(path, std::string("[CONFIG]\r\n") + lines);
}

class CompilerKey : public SettingsPhase, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CompilerKey, NamesTheProgramTheBatchLineCalls) {
  const KeyCase& c = GetParam();
  putConfig("kestrum.ini", c.here);
  putConfig("prog/kestrum.ini", c.besideProgram);
  load();
  EXPECT_EQ(state.compiler, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerKey,
    ::testing::Values(
        KeyCase{"no settings files", nullptr, nullptr, "dmd"},
        KeyCase{"missing in both", "switches=-O", "debug=off", "dmd"},
        KeyCase{"empty in both", "compiler=", "compiler=", "dmd"},
        KeyCase{"only here", "compiler=ldmd2", "debug=off", "ldmd2"},
        KeyCase{"only beside the program", nullptr, "compiler=gdmd", "gdmd"},
        KeyCase{"both: the current directory's", "compiler=ldmd2", "compiler=gdmd", "ldmd2"},
        KeyCase{"empty here still counts", "compiler=", "compiler=gdmd", "dmd"},
        KeyCase{"blanks inside kept", "compiler=C:\\Program Files\\LDC\\bin\\ldmd2.exe", nullptr,
                "C:\\Program Files\\LDC\\bin\\ldmd2.exe"},
        KeyCase{"blanks around dropped", "compiler= ldmd2 \t// the ldc one", nullptr, "ldmd2"},
        KeyCase{"only blanks", "compiler=   ", "compiler=gdmd", "dmd"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      return support::caseName(info.param.what);
    });

// expected: the configured words, joined by "|".
class ImportPathsWithCompiler : public SettingsPhase,
                                public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ImportPathsWithCompiler, EmptyValueGivesABareSwitchOnlyToTheDefaultCompiler) {
  const KeyCase& c = GetParam();
  putConfig("kestrum.ini", c.here);
  putConfig("prog/kestrum.ini", c.besideProgram);
  load();
  EXPECT_EQ(switches, splitAtSeparator(c.expected, "|"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportPathsWithCompiler,
    ::testing::Values(
        KeyCase{"no compiler: bare switch of each file", "importpaths=", "switches=-O", "-I|-O|-I"},
        KeyCase{"no compiler: blanks kept", "importpaths= \t// none", nullptr, "-I \t"},
        KeyCase{"empty compiler here hides the one beside",
                "compiler=\r\nimportpaths=", "compiler=gdmd", "-I|-I"},
        KeyCase{"compiler here, empty in both",
                "compiler=ldmd2\r\nimportpaths=", "importpaths=", ""},
        KeyCase{"compiler beside the program covers this file too", "switches=-O",
                "compiler=ldmd2\r\nimportpaths=lib", "-O|-Ilib"},
        KeyCase{"compiler on the first run: only the program file is read", nullptr,
                "compiler=ldmd2\r\nswitches=-O", "-O"},
        KeyCase{"value here, empty beside", "compiler=ldmd2\r\nimportpaths=src\r\nswitches=-O",
                "switches=-release", "-O|-Isrc|-release"},
        KeyCase{"empty here, value beside", "compiler=ldmd2\r\nswitches=-O",
                "switches=-release\r\nimportpaths=C:\\lib", "-O|-release|-IC:\\lib"},
        KeyCase{"blanks name no folder", "compiler=ldmd2\r\nimportpaths= \t// none",
                "importpaths=   ", ""},
        KeyCase{"a configured dmd counts", "compiler=dmd", nullptr, ""},
        KeyCase{"a bare switch the user wrote stays", "compiler=ldmd2\r\nswitches=-I -O", nullptr,
                "-I|-O"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      return support::caseName(info.param.what);
    });

TEST_F(SettingsPhase, ConfiguredCompilerInTheFileLoadedTwiceDropsBothBareSwitches) {
  put("kestrum.ini", "[CONFIG]\nswitches=-O\nimportpaths=\ncompiler=ldmd2");
  EXPECT_EQ(load(std::string(kWork)), "");
  EXPECT_EQ(switches, (StringList{"-O", "-O"}));
}

// The folders "source", "lib" and "my src" exist; "absent" does not.
class SourcePathsKey : public SettingsPhase, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override {
    SettingsPhase::SetUp();
    for (const char* folder : {"source", "lib", "my src"}) system().makeDirectory(folder);
  }
};

TEST_P(SourcePathsKey, AddsExistingFoldersAsRootsAndSwitches) {
  const KeyCase& c = GetParam();
  putConfig("kestrum.ini", c.here);
  putConfig("prog/kestrum.ini", c.besideProgram);
  load();
  // expected: the roots, joined by "|"; each folder's switch follows the
  // configured words of both files.
  EXPECT_EQ(state.moduleRoots, splitAtSeparator(c.expected, "|"));
  EXPECT_EQ(switches, splitAtSeparator(c.switches, "|"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourcePathsKey,
    ::testing::Values(
        KeyCase{"missing in both", "debug=off", "debug=off", ".", "-I|-I"},
        KeyCase{"empty", "sourcepaths=", "sourcepaths=;;", ".", "-I|-I"},
        KeyCase{"only here", "sourcepaths=source", "debug=off", ".|source", "-I|-I|-Isource"},
        KeyCase{"only beside the program", nullptr, "sourcepaths=lib", ".|lib", "-I|-Ilib"},
        KeyCase{"both: the current directory's first", "sourcepaths=source",
                "sourcepaths=lib;source", ".|source|lib", "-I|-I|-Isource|-Ilib"},
        KeyCase{"in order", "sourcepaths=lib;source", nullptr, ".|lib|source", "-I|-Ilib|-Isource"},
        KeyCase{"missing folder skipped", "sourcepaths=absent;lib;absent\\x", nullptr, ".|lib",
                "-I|-Ilib"},
        KeyCase{"blank inside kept", "sourcepaths=my src", nullptr, ".|my src", "-I|-Imy src"},
        KeyCase{"blanks around entries dropped", "sourcepaths= source ;\tlib // ours", nullptr,
                ".|source|lib", "-I|-Isource|-Ilib"},
        KeyCase{"trailing separator dropped", "sourcepaths=source\\;lib/;lib", nullptr,
                ".|source|lib", "-I|-Isource|-Ilib"},
        KeyCase{"the current directory is no folder of its own", "sourcepaths=.;source", nullptr,
                ".|source", "-I|-Isource"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      return support::caseName(info.param.what);
    });

TEST_F(SettingsPhase, ExcludedModulesOfBothFilesTheCurrentDirectorysFirst) {
  struct Case {
    const char* here;
    const char* besideProgram;
    StringList expected;
  };
  const Case cases[] = {
      {"debug=off", "debug=off", {}},
      {"exclude=", "exclude=;;", {}},
      {"exclude=arsd.libssh2", nullptr, {"arsd.libssh2"}},
      {"exclude= posiximpl ;\tvendor.extra ",
       "exclude=arsd",
       {"posiximpl", "vendor.extra", "arsd"}},
  };
  for (const Case& c : cases) {
    SetUp();
    putConfig("kestrum.ini", c.here);
    putConfig("prog/kestrum.ini", c.besideProgram);
    state = {};
    load();
    EXPECT_EQ(state.excludedModules, c.expected) << (c.here ? c.here : "(no file)");
  }
}

TEST_F(SettingsPhase, SourceFoldersOfTheSameFileLoadedTwiceCountOnce) {
  system().makeDirectory("source");
  put("kestrum.ini", "[CONFIG]\nsourcepaths=source");
  EXPECT_EQ(load(std::string(kWork)), "");
  EXPECT_EQ(state.moduleRoots, (StringList{".", "source"}));
  EXPECT_EQ(switches, (StringList{"-I", "-I", "-Isource"}));
}

TEST_F(SettingsPhase, MalformedSourceFolderEndsTheRunAfterBothLoads) {
  // Existing or not, the folder cannot be named to the system.
  for (const char* value : {"caf\xE9", "source;caf\xE9"}) {
    put("kestrum.ini", std::string("[CONFIG]\nsourcepaths=") + value);
    put("prog/kestrum.ini", kDefault);
    const std::string out = printed([&] {
      EXPECT_EQ(
          support::failureMessage([&] { loadSettings({programPath(inWork("prog"))}, state); }),
          std::string("kestrum.ini, key sourcepaths: ") + kInvalidUtf8)
          << value;
    });
    EXPECT_EQ(out, "") << value;
    EXPECT_EQ(contents("prog/kestrum.ini"), kDefault);
  }
}

// Each mistake that would leave a setting unread gets one warning on
// standard error naming the file, the line and the key; what is read stays
// as it was, and standard output holds nothing of it.
TEST_F(SettingsPhase, MistakesInTheFileAreNamedAndTheRunGoesOn) {
  const std::string keys =
      "the keys are switches, importpaths, compiler, sourcepaths, exclude, rebuild, jobs, debug";
  struct Case {
    std::string text, warnings;
    bool rebuildChanged;
  };
  const Case cases[] = {
      {"[CONFIG]\r\nswitches=-O\r\nrebuild=changed\r\njobs=4\r\nexclude=x\r\n", "", true},
      {"[CONFIG]\r\nrebiuld=changed\r\nexclud=app.heavy // later\r\n",
       "Warning: kestrum.ini(2): the key \"rebiuld\" of [CONFIG] is not known and is not read; " +
           keys +
           "\nWarning: kestrum.ini(3): the key \"exclud\" of [CONFIG] is not known and is "
           "not read; " +
           keys + "\n",
       false},
      // The blank belongs to the key.
      {"[CONFIG]\nrebuild = changed\n",
       "Warning: kestrum.ini(2): the key \"rebuild \" of [CONFIG] is not known and is not read; " +
           keys + "\n",
       false},
      {"[CONFIG]\ncaf\xE9=1\n",
       "Warning: kestrum.ini(2): the key \"caf\\xE9\" of [CONFIG] is not known and is not read; " +
           keys + "\n",
       false},
      {"[Config]\nrebuild=changed\n[config]\n",
       "Warning: kestrum.ini(1): the section [Config] is not read: kestrum reads the keys of "
       "[CONFIG] (switches, importpaths, compiler, sourcepaths, exclude, rebuild, jobs, debug)\n"
       "Warning: kestrum.ini(3): the section [config] is not read: kestrum reads the keys of "
       "[CONFIG] (switches, importpaths, compiler, sourcepaths, exclude, rebuild, jobs, debug)\n",
       false},
      // A section name saved in an 8-bit code page is only not CONFIG.
      {"[caf\xE9]\nx=1\n[Config]\nrebuild=changed\n",
       "Warning: kestrum.ini(3): the section [Config] is not read: kestrum reads the keys of "
       "[CONFIG] (switches, importpaths, compiler, sourcepaths, exclude, rebuild, jobs, debug)\n",
       false},
      // With a [CONFIG] of its own, another section is the file's business.
      {"[Config]\nx=1\n[CONFIG]\nrebuild=changed\n[Other]\ny=2\n", "", true},
      {"[CONFIG]\nrebuild=Changed\nrebuild=chnaged\n",
       "Warning: kestrum.ini(3): the key \"rebuild\" has the value \"chnaged\", which is none of "
       "changed, always and empty: every run builds\n",
       false},
      {"[CONFIG]\nrebuild= always // \n", "", false},
      {"\xEF\xBB\xBF[CONFIG]\r\nrebuild=changed\r\n", "", true},
      {support::utf16Bytes(u"\uFEFF[CONFIG]\nrebuild=changed"), "", true},
      {support::utf16Bytes(u"\uFEFF[CONFIG]\nrebuild=changed\xDC00"),
       "Warning: kestrum.ini: the UTF-16 text cannot be read (unpaired surrogate UTF-16 value), "
       "so none of its settings is\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    system().err.clear();
    state = RunState();
    put("kestrum.ini", c.text);
    put("prog/kestrum.ini", kDefault);
    EXPECT_EQ(load(), "");
    EXPECT_EQ(system().err, c.warnings);
    EXPECT_EQ(state.rebuildChanged, c.rebuildChanged);
    EXPECT_EQ(contents("kestrum.ini"), c.text);
  }
}

// A value saved in an 8-bit code page ends the run naming the file and the
// key, before the message the run has always ended with.
TEST_F(SettingsPhase, MalformedValueIsNamedByItsFileAndKey) {
  struct Case {
    std::string here, program, message;
  };
  const std::string programFile = inWork("prog") + "\\kestrum.ini";
  const Case cases[] = {
      {"[CONFIG]\nswitches=-O -version=caf\xE9", kDefault, "kestrum.ini, key switches"},
      {"[CONFIG]\nimportpaths=caf\xE9", kDefault, "kestrum.ini, key importpaths"},
      {"[CONFIG]\n", "[CONFIG]\ncompiler=caf\xE9", programFile + ", key compiler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.here + " / " + c.program);
    state = RunState();
    put("kestrum.ini", c.here);
    put("prog/kestrum.ini", c.program);
    const std::string out = printed([&] {
      EXPECT_EQ(
          support::failureMessage([&] { loadSettings({programPath(inWork("prog"))}, state); }),
          c.message + ": " + kInvalidUtf8);
    });
    EXPECT_EQ(out, "");
  }
  // A compiler the current directory's file overrides is not used, and
  // stops nothing, as before.
  put("kestrum.ini", "[CONFIG]\ncompiler=ldmd2");
  put("prog/kestrum.ini", "[CONFIG]\ncompiler=caf\xE9");
  state = RunState();
  EXPECT_EQ(load(), "");
  EXPECT_EQ(state.compiler, "ldmd2");
}

}  // namespace
}  // namespace kestrum
