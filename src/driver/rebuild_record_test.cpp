#include "driver/rebuild_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "deps/content_hash.h"
#include "driver/record_outputs.h"
#include "driver/run.h"
#include "driver/settings_phase.h"
#include "support/memory_files.h"

namespace kestrum {
namespace {

using Call = support::MemoryPlatform::Call;

// Whole runs on the in-memory platform with "rebuild=changed": a first run
// builds and records; then something changes, or nothing, and a second run
// builds or says the output is up to date.
class Rebuild : public support::MemoryFiles {
 protected:
  void SetUp() override {
    MemoryFiles::SetUp();
    settings("rebuild=changed");
    put("dmd.exe", "the compiler");
    put("main.d", "import util;\nvoid main() {}\n");
    put("util.d", "module util;\n");
    system().onCommand = [this](std::string_view) {
      ++builds;
      if (status == 0) put(output, "program " + std::to_string(builds));
      return status;
    };
  }

  static void settings(const std::string& extraLines) {
    put("kestrum.ini", std::string(kDefaultSettingsText) + "\r\n" + extraLines);
    put("C:\\prog\\kestrum.ini", kDefaultSettingsText);
  }

  // What the run printed; `lastStatus` is its status.
  std::string run(const StringList& arguments) {
    StringList all{"C:\\prog\\kestrum.exe"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return printed([&] { lastStatus = runSequence(all); });
  }

  // A second run after the first one built: true when it built too.
  bool secondRunBuilds(const StringList& first, const std::function<void()>& change,
                       const StringList& second) {
    run(first);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(lastStatus, 0);
    change();
    const std::string out = run(second);
    EXPECT_EQ(lastStatus, 0);
    if (builds == 1) {
      EXPECT_EQ(out, output + " is up to date\n");
    }
    return builds == 2;
  }

  int builds = 0;
  int status = 0;
  int lastStatus = -1;
  std::string output = "main.exe";
};

TEST_F(Rebuild, NothingChangedStartsNoInterpreterAndWritesNothing) {
  run({"main.d"});
  const std::string record = contents(kRecordFileName);
  EXPECT_TRUE(record.starts_with("kestrum build record 1\nline dmd main.d .\\util.d -I\n"));
  const std::size_t callsBefore = system().calls().size();
  EXPECT_EQ(run({"main.d"}), "main.exe is up to date\n");
  EXPECT_EQ(lastStatus, 0);
  EXPECT_EQ(builds, 1);
  const StringList secondRun(system().calls().begin() + static_cast<std::ptrdiff_t>(callsBefore),
                             system().calls().end());
  EXPECT_EQ(std::count_if(secondRun.begin(), secondRun.end(),
                          [](const std::string& call) {
                            return call.starts_with("write ") || call.starts_with("run ") ||
                                   call.starts_with("delete ");
                          }),
            0);
  EXPECT_EQ(contents(kRecordFileName), record);
  // The hashes come from the reads of discovery: each source is read once.
  for (const char* source : {"read main.d", "read .\\util.d"}) {
    EXPECT_EQ(std::count(secondRun.begin(), secondRun.end(), source), 1) << source;
  }
}

struct Change {
  const char* name;
  StringList first, second;
  std::function<void(support::MemoryPlatform&)> change;
  bool builds;
};

void keepTime(support::MemoryPlatform& system, const char* name, const char* bytes) {
  const std::uint64_t time = system.timeOf(name);
  system.put(name, bytes);
  system.setTime(name, time);
}

class RebuildAfter : public Rebuild, public ::testing::WithParamInterface<Change> {};

TEST_P(RebuildAfter, BuildsOnlyWhenTheBuildDiffers) {
  const Change& c = GetParam();
  put("views\\greeting.txt", "hello");
  put("gui.lib", "library");
  EXPECT_EQ(secondRunBuilds(
                c.first, [&] { c.change(system()); }, c.second),
            c.builds);
}

const StringList kMain{"main.d"};
const StringList kWithLibrary{"main.d", "gui.lib"};
const StringList kWithViews{"main.d", "-Jviews"};

INSTANTIATE_TEST_SUITE_P(
    Rebuild, RebuildAfter,
    ::testing::Values(
        Change{"NothingChanged", kMain, kMain, [](auto&) {}, false},
        Change{"SourceByteChangedWithTheTimeKept", kMain, kMain,
               [](auto& s) { keepTime(s, "util.d", "module utiL;\n"); }, true},
        Change{"SameBytesWrittenAgain", kMain, kMain,
               [](auto& s) { s.put("util.d", "module util;\n"); }, false},
        Change{"RemovedModule", kMain, kMain, [](auto& s) { s.remove("util.d"); }, true},
        Change{"ChangedSwitch", kMain, {"main.d", "-O"}, [](auto&) {}, true},
        Change{"ChangedCompiler", kMain, kMain, [](auto& s) { s.put("dmd.exe", "new compiler"); },
               true},
        Change{"ChangedLibrary", kWithLibrary, kWithLibrary,
               [](auto& s) { keepTime(s, "gui.lib", "librarY"); }, true},
        Change{"UnchangedLibrary", kWithLibrary, kWithLibrary, [](auto&) {}, false},
        Change{"MissingOutput", kMain, kMain, [](auto& s) { s.remove("main.exe"); }, true},
        Change{"ReplacedOutput", kMain, kMain, [](auto& s) { s.put("main.exe", "another"); }, true},
        Change{"TruncatedRecord", kMain, kMain,
               [](auto& s) {
                 const std::string record = *s.file(kRecordFileName);
                 s.put(kRecordFileName, record.substr(0, record.size() - 2));
               },
               true},
        Change{"ForeignRecord", kMain, kMain,
               [](auto& s) { s.put(kRecordFileName, "line dmd main.d .\\util.d -I\nend\n"); },
               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rebuild, NewModuleFoundForAnImportBuilds) {
  put("main.d", "import util, lib.extra;\nvoid main() {}\n");
  EXPECT_TRUE(secondRunBuilds(
      kMain, [] { put("lib\\extra.d", "module lib.extra;\n"); }, kMain));
}

// A module that exclude leaves off the line is still there for the
// compiler to read: its file is in the record, so its change builds.
TEST_F(Rebuild, ExcludedModulesFileIsPartOfTheBuild) {
  settings("rebuild=changed\r\nexclude=vendor");
  put("main.d", "import util, vendor.lib;\nvoid main() {}\n");
  put("vendor\\lib.d", "module vendor.lib;\n");
  EXPECT_FALSE(secondRunBuilds(
      kMain, [] {}, kMain));
  EXPECT_NE(contents(kRecordFileName).find(" .\\vendor\\lib.d\n"), std::string::npos);
  EXPECT_EQ(contents("kst_autobuild.bat").find("vendor"), std::string::npos);
  keepTime(system(), "vendor\\lib.d", "module vendor.liB;\n");
  run(kMain);
  EXPECT_EQ(builds, 2);
}

// A library the linker finds along LIB counts like one in the current
// directory; one found nowhere counts as absent until a file of its name
// turns up.
TEST_F(Rebuild, LibraryNamedWithoutAFolderIsLookedUpAlongLib) {
  const StringList withSystemLibrary{"main.d", "user32.lib"};
  system().environment["LIB"] = "C:\\sdk\\um;C:\\sdk\\ucrt\\";
  put("C:\\sdk\\ucrt\\user32.lib", "exports");
  EXPECT_FALSE(secondRunBuilds(
      withSystemLibrary, [] {}, withSystemLibrary));
  EXPECT_TRUE(secondRunBuilds(
      withSystemLibrary, [] { put("C:\\sdk\\ucrt\\user32.lib", "exportS"); }, withSystemLibrary));
}

TEST_F(Rebuild, LibraryFoundNowhereCountsAsAbsent) {
  const StringList withSystemLibrary{"main.d", "user32.lib"};
  EXPECT_FALSE(secondRunBuilds(
      withSystemLibrary, [] {}, withSystemLibrary));
  put("user32.lib", "a library of the project's own");
  run(withSystemLibrary);
  EXPECT_EQ(builds, 2);
}

TEST_F(Rebuild, StringImportFileIsPartOfTheBuild) {
  put("main.d", "enum g = import(\"greeting.txt\");\nvoid main() {}\n");
  put("views\\greeting.txt", "hello");
  put("other\\greeting.txt", "shadowed");
  const StringList args{"main.d", "-Jviews", "-Jother"};
  EXPECT_FALSE(secondRunBuilds(
      args, [] { put("other\\greeting.txt", "still shadowed"); }, args));
  EXPECT_TRUE(contents(kRecordFileName).find(" views\\greeting.txt\n") != std::string::npos);
  keepTime(system(), "views\\greeting.txt", "hellO");
  run(args);
  EXPECT_EQ(builds, 2);
}

TEST_F(Rebuild, FailedBuildLeavesTheRecordOfTheLastGoodOne) {
  run(kMain);
  const std::string record = contents(kRecordFileName);
  put("util.d", "module util; // changed\n");
  status = 1;
  run(kMain);
  EXPECT_EQ(lastStatus, 1);
  EXPECT_EQ(contents(kRecordFileName), record);
  status = 0;
  run(kMain);
  EXPECT_EQ(builds, 3);
  EXPECT_NE(contents(kRecordFileName), record);
  EXPECT_EQ(run(kMain), "main.exe is up to date\n");
  EXPECT_EQ(builds, 3);
}

TEST_F(Rebuild, CleanKeepsTheRecordAndIsWrittenWhileTheBatchFileIsHeld) {
  const StringList args{"main.d", "-clean"};
  run(args);
  EXPECT_FALSE(exists(kBatchFileName));
  EXPECT_TRUE(exists(kRecordFileName));
  const StringList& calls = system().calls();
  const auto recordWritten = std::find(calls.begin(), calls.end(), "write kst_autobuild.dep.tmp");
  const auto batchDeleted = std::find(calls.begin(), calls.end(), "delete kst_autobuild.bat");
  EXPECT_LT(recordWritten, batchDeleted);
  EXPECT_EQ(run(args), "main.exe is up to date\n");
  EXPECT_EQ(builds, 1);
}

// What builds whatever a record says, and why, as the debug lines say.
struct Reason {
  const char* name;
  const char* mainText;
  StringList arguments;
  const char* reason;
};

class RebuildReason : public Rebuild, public ::testing::WithParamInterface<Reason> {};

TEST_P(RebuildReason, AlwaysBuildsAndSaysWhyWithDebugOn) {
  const Reason& r = GetParam();
  settings("rebuild=changed\r\ndebug=on");
  put("C:\\prog\\kestrum.ini", "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=on");
  put("main.d", r.mainText);
  put("views\\name.txt", "x");
  put("args.rsp", "-O");
  StringList arguments{"main.d"};
  arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
  run(arguments);
  const std::string out = run(arguments);
  EXPECT_EQ(builds, 2);
  EXPECT_NE(out.find("Rebuild: " + std::string(r.reason) + "\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Rebuild, RebuildReason,
    ::testing::Values(Reason{"NonLiteralStringImport",
                             "enum t = import(name ~ \".txt\");",
                             {"-Jviews"},
                             "main.d holds an import( of no plain string literal"},
                      Reason{"EscapeInTheLiteral",
                             "enum t = import(\"a\\\\b.txt\");",
                             {"-Jviews"},
                             "main.d holds an import( of no plain string literal"},
                      Reason{"UnreadableFolder",
                             "enum t = import(\"name.txt\");",
                             {"-Jmissing"},
                             "the string-import folder \"missing\" cannot be read"},
                      Reason{"ArgumentFile",
                             "",
                             {"@args.rsp"},
                             "@args.rsp gives the compiler arguments that kestrum does not read"},
                      Reason{"LinkerArgumentFile",
                             "",
                             {"-L@link.rsp"},
                             "-L@link.rsp gives the linker arguments that kestrum does not read"},
                      Reason{"NoOutput", "", {"-o-"}, "the switch -o- leaves no output to compare"},
                      Reason{
                          "MissingLibrary", "", {"lib\\none.lib"}, "lib\\none.lib cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

// A string import in code the build does not compile may name a file that
// is nowhere: recorded absent, it lets a build be up to date until the file
// turns up.
TEST_F(Rebuild, StringImportFoundNowhereIsRecordedAbsent) {
  put("main.d", "version (none) enum t = import(\"none.txt\");\nvoid main() {}\n");
  put("views\\name.txt", "x");
  EXPECT_FALSE(secondRunBuilds({"main.d", "-Jviews"}, [] {}, {"main.d", "-Jviews"}));
  EXPECT_TRUE(secondRunBuilds({"main.d", "-Jviews"}, [] { put("views\\none.txt", "now"); },
                              {"main.d", "-Jviews"}));
}

TEST_F(Rebuild, ReasonOfASecondRunWithDebugOn) {
  settings("rebuild=changed\r\ndebug=on");
  put("C:\\prog\\kestrum.ini", "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=on");
  const std::string first = run(kMain);
  EXPECT_NE(first.find("Rebuild: there is no record of a last build\n"), std::string::npos);
  keepTime(system(), "util.d", "module utiL;\n");
  EXPECT_NE(run(kMain).find("Rebuild: .\\util.d changed since the last build\n"),
            std::string::npos);
}

TEST_F(Rebuild, ObjectFilesAreTheOutputsOfACompileOnlyRun) {
  system().onCommand = [this](std::string_view) {
    ++builds;
    put("main.obj", "m");
    put("util.obj", "u");
    return 0;
  };
  output = "main.obj";
  run({"main.d", "-c"});
  EXPECT_EQ(run({"main.d", "-c"}), "main.obj and 1 more outputs are up to date\n");
  system().remove("util.obj");
  run({"main.d", "-c"});
  EXPECT_EQ(builds, 2);
}

TEST_F(Rebuild, CompilerIsFoundAsCmdFindsIt) {
  system().remove("dmd.exe");
  put("C:\\D\\bin\\dmd.exe", "on the path");
  put("C:\\D\\bin\\dmd.com", "not among the extensions");
  system().environment["PATH"] = "C:\\none;C:\\D\\bin";
  system().environment["PATHEXT"] = ".EXE;.BAT";
  run(kMain);
  EXPECT_NE(contents(kRecordFileName).find("\ncompiler 11 "), std::string::npos)
      << contents(kRecordFileName);
  EXPECT_NE(contents(kRecordFileName).find(" C:\\D\\bin\\dmd.EXE\n"), std::string::npos);
  // One in the current directory comes first.
  put("dmd.bat", "@echo");
  run(kMain);
  EXPECT_EQ(builds, 2);
  EXPECT_NE(contents(kRecordFileName).find(" .\\dmd.BAT\n"), std::string::npos);
}

TEST_F(Rebuild, AlwaysAndNoSettingBuildEveryTimeAndRecordNothing) {
  for (const char* setting : {"rebuild=always", "", "rebuild=", "rebuild=Changed"}) {
    SCOPED_TRACE(setting);
    settings(setting);
    builds = 0;
    run(kMain);
    run(kMain);
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(exists(kRecordFileName));
  }
}

// The key is taken like "compiler": from the current directory's file when
// it has it, else from the one beside the program.
TEST_F(Rebuild, SettingComesFromTheFirstFileWithTheKey) {
  put("kestrum.ini", kDefaultSettingsText);
  put("C:\\prog\\kestrum.ini", std::string(kDefaultSettingsText) + "\r\nrebuild=changed");
  run(kMain);
  EXPECT_EQ(run(kMain), "main.exe is up to date\n");
  put("kestrum.ini", std::string(kDefaultSettingsText) + "\r\nrebuild= always ");
  run(kMain);
  EXPECT_EQ(builds, 2);
}

// An input written while the compiler runs may have been read by it in the
// other form: no record is written, and the next run builds even when the
// input has been put back by then.
struct WrittenDuringTheBuild {
  const char* name;
  StringList arguments;
  const char* file;
  const char* bytes;
  bool timeKept;
  const char* subject;  // as the debug line names it
};

class WrittenDuring : public Rebuild,
                      public ::testing::WithParamInterface<WrittenDuringTheBuild> {};

TEST_P(WrittenDuring, TheBuildLeavesNoRecord) {
  const WrittenDuringTheBuild& w = GetParam();
  settings("rebuild=changed\r\ndebug=on");
  put("C:\\prog\\kestrum.ini", "[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=on");
  put("main.d", "import util;\nenum g = import(\"greeting.txt\");\nvoid main() {}\n");
  put("views\\greeting.txt", "hello");
  put("gui.lib", "library");
  const std::string before = contents(w.file);
  system().onCommand = [&](std::string_view) {
    ++builds;
    put(output, "program");
    if (w.timeKept) {
      keepTime(system(), w.file, w.bytes);
    } else {
      put(w.file, w.bytes);
    }
    return 0;
  };
  const std::string out = run(w.arguments);
  EXPECT_NE(out.find("Rebuild: " + std::string(w.subject) +
                     " changed during the build: no record was written\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(exists(kRecordFileName));
  system().onCommand = [&](std::string_view) { return ++builds, 0; };
  put(w.file, before);
  run(w.arguments);
  EXPECT_EQ(builds, 2);
  EXPECT_TRUE(exists(kRecordFileName));
}

const StringList kEveryKind{"main.d", "gui.lib", "-Jviews", "-Lgui.lib"};

INSTANTIATE_TEST_SUITE_P(
    Rebuild, WrittenDuring,
    ::testing::Values(
        WrittenDuringTheBuild{"Module", kEveryKind, "util.d", "module util; // saved\n", false,
                              ".\\util.d"},
        WrittenDuringTheBuild{"SameBytesSavedAgain", kEveryKind, "util.d", "module util;\n", false,
                              ".\\util.d"},
        WrittenDuringTheBuild{"LengthChangedTimeKept", kEveryKind, "util.d", "module util;//\n",
                              true, ".\\util.d"},
        WrittenDuringTheBuild{"Source", kEveryKind, "main.d", "void main() {}\n", false, "main.d"},
        WrittenDuringTheBuild{"StringImportFile", kEveryKind, "views\\greeting.txt", "hellO", false,
                              "views\\greeting.txt"},
        WrittenDuringTheBuild{"OtherFile", kEveryKind, "gui.lib", "librarY", false, "gui.lib"},
        WrittenDuringTheBuild{"LinkerFile",
                              {"main.d", "-Jviews", "-Lgui.lib"},
                              "gui.lib",
                              "librarY",
                              false,
                              "gui.lib"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rebuild, CleanOnAnUpToDateRunDeletesWhatAnEarlierBuildLeft) {
  system().onCommand = [this](std::string_view) {
    ++builds;
    put("main.exe", "program");
    put("main.obj", "object");
    return 0;
  };
  run(kMain);
  ASSERT_TRUE(exists("main.obj"));
  ASSERT_TRUE(exists(kBatchFileName));
  EXPECT_EQ(run({"main.d", "-clean"}), "main.exe is up to date\n");
  EXPECT_EQ(lastStatus, 0);
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_FALSE(exists(kBatchFileName));
  EXPECT_TRUE(exists("main.exe"));
  EXPECT_TRUE(exists(kRecordFileName));
  EXPECT_TRUE(exists("main.d"));
  // Still up to date: cleaning took nothing the record holds.
  EXPECT_EQ(run(kMain), "main.exe is up to date\n");
}

TEST_F(Rebuild, CleanOnAnUpToDateRunDeletesTheResponseFileToo) {
  put("caf\xC3\xA9.d", "void main() {}\n");
  output = "caf\xC3\xA9.exe";
  const StringList args{"caf\xC3\xA9.d"};
  run(args);
  ASSERT_TRUE(exists(kResponseFileName));
  EXPECT_EQ(run({"caf\xC3\xA9.d", "-clean"}), output + " is up to date\n");
  EXPECT_FALSE(exists(kResponseFileName));
  EXPECT_FALSE(exists(kBatchFileName));
  EXPECT_EQ(builds, 1);
}

// Another run that holds the batch file is building here: its objects and
// build files are its own.
TEST_F(Rebuild, CleanOnAnUpToDateRunLeavesAnotherRunsBuild) {
  system().onCommand = [this](std::string_view) {
    ++builds;
    put("main.exe", "program");
    put("main.obj", "object");
    return 0;
  };
  run(kMain);
  {
    const platform::HeldFile other =
        platform::holdWrittenFile(kBatchFileName, "another run", platform::Hold::whileWriting);
    EXPECT_EQ(run({"main.d", "-clean"}), "main.exe is up to date\n");
    EXPECT_EQ(lastStatus, 0);
    EXPECT_TRUE(exists("main.obj"));
    EXPECT_EQ(contents(kBatchFileName), "another run");
  }
  run({"main.d", "-clean"});
  EXPECT_FALSE(exists("main.obj"));
  EXPECT_EQ(builds, 1);
}

struct LinkerItemCase {
  const char* name;
  StringList switches;
  StringList files, folders;
  std::string unfollowed;
};

class LinkerItemsOf : public ::testing::TestWithParam<LinkerItemCase> {};

TEST_P(LinkerItemsOf, NameTheFilesTheLinkerReads) {
  const LinkerItemCase& c = GetParam();
  const LinkerItems items = linkerItems(c.switches);
  EXPECT_EQ(items.files, c.files);
  EXPECT_EQ(items.folders, c.folders);
  EXPECT_EQ(items.unfollowed, c.unfollowed);
}

INSTANTIATE_TEST_SUITE_P(
    Rebuild, LinkerItemsOf,
    ::testing::Values(
        LinkerItemCase{"Files",
                       {"-Lmy.lib", "-Llibs\\b", "-Lc:x.obj", "-O", "-lib"},
                       {"my.lib", "libs\\b", "c:x.obj"},
                       {},
                       ""},
        LinkerItemCase{"AbsolutePathWithSlashes",
                       {"-L/usr/lib/x.lib", "-L/x.lib"},
                       {"/usr/lib/x.lib", "/x.lib"},
                       {},
                       ""},
        LinkerItemCase{
            "Flags",
            {"-L/SUBSYSTEM:WINDOWS", "-L-lfoo", "-L/DEBUG", "-L/OPT:REF,ICF", "-L-L/usr/lib", "-L"},
            {},
            {},
            ""},
        LinkerItemCase{"Folders",
                       {"-L/LIBPATH:C:\\libs", "-L-libpath:own\\", "-L/LIBPATHS"},
                       {},
                       {"C:\\libs", "own\\"},
                       ""},
        LinkerItemCase{"ResponseFile",
                       {"-Lmy.lib", "-L@link.rsp"},
                       {"my.lib"},
                       {},
                       "-L@link.rsp gives the linker arguments that kestrum does not read"},
        LinkerItemCase{"ForCmdToExpand",
                       {"-L%LIBS%\\a.lib", "-L/LIBPATH:%SDK%", "-L/SUBSYSTEM:%KIND%"},
                       {},
                       {},
                       "the linker item %LIBS%\\a.lib holds a \"%\" or a double quote"}),
    [](const auto& info) { return std::string(info.param.name); });

// The list discovery gives for main.d alone, with this digest.
SourceList listOf(const SourceDigest& digest) {
  SourceList list;
  list.files.push_back({"main.d", true, digest, 0, {}});
  return list;
}

// The record's side of the libraries that pragma(lib) names: digests made
// as discovery makes them, with the libraries a source names.
struct Linked {
  const char* name;
  StringList libraries, switches;
  std::function<void(support::MemoryPlatform&)> setUp, change;
  const char* reason;  // empty: up to date
};

class LinkedFiles : public support::MemoryFiles, public ::testing::WithParamInterface<Linked> {
 protected:
  static BuildRecord describe(const Linked& l) {
    const std::string text = "void main() {}\n";
    SourceDigest digest;
    digest.hash = contentHash(text);
    digest.stamp = platform::FileStamp{text.size(), system().timeOf("main.d"), false};
    digest.stringImports =
        std::make_shared<const StringImports>(StringImports{{}, false, l.libraries, false});
    BuildScript script;
    script.batchLine = "dmd main.d";
    return describeBuild(script, listOf(digest), {}, l.switches, "dmd");
  }
};

TEST_P(LinkedFiles, AreHashedWhereTheLinkerFindsThem) {
  const Linked& l = GetParam();
  put("main.d", "void main() {}\n");
  put("dmd.exe", "the compiler");
  put("main.exe", "program");
  l.setUp(system());
  const BuildRecord first = describe(l);
  ASSERT_EQ(first.reasonToBuild, "");
  const std::optional<std::string> stored = recordText(first);
  ASSERT_TRUE(stored);
  l.change(system());
  EXPECT_EQ(reasonToBuild(describe(l), stored), l.reason);
}

void putTimeKept(support::MemoryPlatform& s, const char* name, const char* bytes) {
  if (!s.file(name)) return s.put(name, bytes);
  keepTime(s, name, bytes);
}

const auto kSdk = [](support::MemoryPlatform& s) {
  s.environment["LIB"] = "C:\\none;;C:\\sdk\\";
  s.put("C:\\sdk\\sqlite3.lib", "sdk");
  s.put("C:\\own\\sqlite3.lib", "own");
  s.put("sub\\x.lib", "x");
};
const StringList kSqlite{"sqlite3"};
const StringList kOwnFolder{"-L/LIBPATH:C:\\own"};

INSTANTIATE_TEST_SUITE_P(
    Rebuild, LinkedFiles,
    ::testing::Values(Linked{"Unchanged", kSqlite, {}, kSdk, [](auto&) {}, ""},
                      Linked{"ChangedAlongLib",
                             kSqlite,
                             {},
                             kSdk,
                             [](auto& s) { putTimeKept(s, "C:\\sdk\\sqlite3.lib", "sdK"); },
                             "C:\\sdk\\sqlite3.lib changed since the last build"},
                      Linked{"CurrentDirectoryComesFirst",
                             kSqlite,
                             {},
                             kSdk,
                             [](auto& s) { s.put("sqlite3.lib", "here"); },
                             "sqlite3.lib changed since the last build"},
                      Linked{"LibPathComesBeforeLib", kSqlite, kOwnFolder, kSdk,
                             [](auto& s) { putTimeKept(s, "C:\\sdk\\sqlite3.lib", "sdK"); }, ""},
                      Linked{"ChangedInLibPath", kSqlite, kOwnFolder, kSdk,
                             [](auto& s) { putTimeKept(s, "C:\\own\\sqlite3.lib", "owN"); },
                             "C:\\own\\sqlite3.lib changed since the last build"},
                      Linked{"ExtensionKept",
                             {"sub\\x.lib"},
                             {},
                             kSdk,
                             [](auto& s) { putTimeKept(s, "sub\\x.lib", "X"); },
                             "sub\\x.lib changed since the last build"},
                      Linked{"AbsentThenPresent",
                             {"late"},
                             {},
                             kSdk,
                             [](auto& s) { s.put("C:\\sdk\\late.lib", "late"); },
                             "C:\\sdk\\late.lib changed since the last build"},
                      Linked{"AbsentWithAFolderThenPresent",
                             {"sub\\late"},
                             {},
                             kSdk,
                             [](auto& s) { s.put("sub\\late.lib", "late"); },
                             "sub\\late.lib changed since the last build"},
                      Linked{"LinkerItemChanged",
                             {},
                             {"-Lsub\\x.lib"},
                             kSdk,
                             [](auto& s) { putTimeKept(s, "sub\\x.lib", "X"); },
                             "sub\\x.lib changed since the last build"},
                      Linked{"LinkerItemWithoutExtension",
                             {},
                             {"-Lsqlite3"},
                             kSdk,
                             [](auto& s) { putTimeKept(s, "C:\\sdk\\sqlite3.lib", "sdK"); },
                             "C:\\sdk\\sqlite3.lib changed since the last build"},
                      Linked{"NamedByBothOnce",
                             kSqlite,
                             {"-Lsqlite3.lib"},
                             kSdk,
                             [](auto& s) { putTimeKept(s, "C:\\sdk\\sqlite3.lib", "sdK"); },
                             "C:\\sdk\\sqlite3.lib changed since the last build"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rebuild, LibraryNamedOnlyOnceInTheRecord) {
  put("C:\\sdk\\sqlite3.lib", "sdk");
  system().environment["LIB"] = "C:\\sdk";
  run({"main.d", "-Lsqlite3", "-Lsqlite3.lib"});
  const std::string record = contents(kRecordFileName);
  EXPECT_NE(record.find(" C:\\sdk\\sqlite3.lib\n"), std::string::npos) << record;
  EXPECT_EQ(record.find("sqlite3.lib\n"), record.rfind("sqlite3.lib\n")) << record;
}

TEST_F(Rebuild, PragmaLibWithoutAPlainLiteralAlwaysBuilds) {
  put("main.d", "void main() {}\n");
  put("dmd.exe", "the compiler");
  put("main.exe", "program");
  SourceDigest digest;
  digest.hash = 1;
  digest.stamp = platform::FileStamp{};
  digest.stringImports =
      std::make_shared<const StringImports>(StringImports{{}, false, {"sqlite3"}, true});
  BuildScript script;
  script.batchLine = "dmd main.d";
  EXPECT_EQ(describeBuild(script, listOf(digest), {}, {}, "dmd").reasonToBuild,
            "main.d holds a pragma(lib) of no plain string literal");
}

struct Outputs {
  StringList sources, switches, files;
  std::string unnamed;
};

class OutputNames : public ::testing::TestWithParam<Outputs> {};

TEST_P(OutputNames, AreTheCompilersNames) {
  const Outputs& o = GetParam();
  const BuildOutputs outputs = buildOutputs(o.sources, {}, o.switches);
  EXPECT_EQ(outputs.files, o.files);
  EXPECT_EQ(outputs.unnamed, o.unnamed);
}

INSTANTIATE_TEST_SUITE_P(
    Rebuild, OutputNames,
    ::testing::Values(
        Outputs{{"src\\app.d", "b.d"}, {}, {"app.exe"}, ""},
        Outputs{{"src/app.d"}, {"-odout"}, {"app.exe"}, ""},
        Outputs{{"a.d"}, {"-ofbin\\tool", "-shared"}, {"bin\\tool.dll"}, ""},
        Outputs{{"a.d"}, {"-of=first.exe", "-ofsecond.exe"}, {"second.exe"}, ""},
        // dmd names it a.exe, ldmd2 a.dll.
        Outputs{{"a.d"}, {"-shared"}, {}, "the compiler's output cannot be named from its call"},
        // ldc names the library after the first module's declaration.
        Outputs{{"c:a.d"},
                {"-lib", "-odlib\\"},
                {},
                "the compiler's output cannot be named from its call"},
        Outputs{{"a.d"}, {"-lib", "-odlib", "-ofC:\\x\\all"}, {"C:\\x\\all.lib"}, ""},
        Outputs{{"a.d", "s\\b.d", "i.di"}, {"-c", "-odobj"}, {"obj\\a.obj", "obj\\b.obj"}, ""},
        Outputs{{"a.d", "s\\b.d"}, {"-c", "-op"}, {"a.obj", "s\\b.obj"}, ""},
        Outputs{{"a.d", "b.d"}, {"-c", "-ofall"}, {"all"}, ""},
        Outputs{{"a.d"}, {"-o-"}, {}, "the switch -o- leaves no output to compare"},
        Outputs{{"a.d"}, {"-run"}, {}, "the switch -run leaves no output to compare"},
        Outputs{{}, {}, {}, "the compiler's output cannot be named from its call"},
        Outputs{{"i.di"}, {"-c"}, {}, "the call writes no file to compare"},
        Outputs{
            {"a.d"}, {"-of%OUT%"}, {}, "the output name %OUT% holds a \"%\" or a double quote"}));

struct Imports {
  const char* text;
  StringList names;
  bool nonLiteral;
};

class StringImportsIn : public ::testing::TestWithParam<Imports> {};

TEST_P(StringImportsIn, AreTheLiteralNames) {
  const StringImports found = findStringImports(GetParam().text);
  EXPECT_EQ(found.names, GetParam().names);
  EXPECT_EQ(found.nonLiteral, GetParam().nonLiteral);
}

INSTANTIATE_TEST_SUITE_P(
    Rebuild, StringImportsIn,
    ::testing::Values(
        Imports{"import std.stdio; import (foo);", {}, true},
        Imports{"enum a = import(\"a.txt\"), b = import ( `b.txt` );", {"a.txt", "b.txt"}, false},
        Imports{"import(r\"c\\d.txt\"w) ~ import(\"a.txt\")", {"c\\d.txt", "a.txt"}, false},
        Imports{"reimport(\"x\"); _import(y); imports(z)", {}, false},
        Imports{"import(\"a\" ~ \"b\")", {}, true}, Imports{"import(\"unclosed", {}, true},
        Imports{"import(\"é.txt\")", {"é.txt"}, false}));

}  // namespace
}  // namespace kestrum
