// jobs= under Wine, with the stand-in compiler: the groups' calls and the
// link call, the output of groups that print in group order, the status of
// the first failing group with no link after it, the cases built in one
// call, -clean, a failed link, a killed run and rebuild=changed.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/job_groups.h"
#include "driver/rebuild_record.h"
#include "harness.h"

namespace kestrum::blackbox {
namespace {

using Strings = std::vector<std::string>;

Strings sorted(Strings lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// main.d imports a, b and c. By size (400, 300, 200, 100 bytes) two jobs
// make the groups {main, c} and {a, b}.
class Jobs : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    settings("jobs=2");
    installCompiler();
    writeFile("main.d", padded("import a, b, c;\nvoid main() {}\n", 400));
    writeFile("a.d", padded("module a;\n", 300));
    writeFile("b.d", padded("module b;\n", 200));
    writeFile("c.d", padded("module c;\n", 100));
  }

  void settings(const std::string& lines) {
    writeSettings(std::string(kDefaultSettings) + "\r\n" + lines);
  }

  static std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
  }

  const std::string group1 = "dmd main.d .\\c.d -I -c -ofkst_autobuild.jobs\\1\\main.obj";
  const std::string group2 = "dmd .\\a.d .\\b.d -I -c -ofkst_autobuild.jobs\\2.obj";
  const std::string link = "dmd kst_autobuild.jobs\\1\\main.obj kst_autobuild.jobs\\2.obj";
  const std::string oneLine = "dmd main.d .\\a.d .\\b.d .\\c.d -I";
};

struct SplitCase {
  const char* name;
  std::string jobs;
  Strings args;
  Strings groups;  // the compile calls, in group order
  std::string link;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class JobsSplit : public Jobs, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(JobsSplit, GroupsCompileAtOnceThenOneLinkCall) {
  const SplitCase& c = GetParam();
  settings(c.jobs);
  writeFile("user32.lib", "");
  const RunResult result = run(c.args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::string echoed;
  for (const std::string& line : c.groups) echoed += cmdEcho(line);
  EXPECT_EQ(result.out, echoed + cmdEcho(c.link));
  Strings calls = c.groups;
  calls.push_back(c.link);
  EXPECT_EQ(sorted(compilerCalls()), sorted(calls));
  EXPECT_TRUE(exists(kBatchFile));
}

INSTANTIATE_TEST_SUITE_P(
    Build, JobsSplit,
    ::testing::Values(
        SplitCase{"TwoGroupsBalancedBySize",
                  "jobs=2",
                  {"main.d"},
                  {"dmd main.d .\\c.d -I -c -ofkst_autobuild.jobs\\1\\main.obj",
                   "dmd .\\a.d .\\b.d -I -c -ofkst_autobuild.jobs\\2.obj"},
                  "dmd kst_autobuild.jobs\\1\\main.obj kst_autobuild.jobs\\2.obj"},
        SplitCase{"NoMoreGroupsThanModules",
                  "jobs= 16 ",
                  {"main.d"},
                  {"dmd main.d -I -c -ofkst_autobuild.jobs\\1\\main.obj",
                   "dmd .\\a.d -I -c -ofkst_autobuild.jobs\\2.obj",
                   "dmd .\\b.d -I -c -ofkst_autobuild.jobs\\3.obj",
                   "dmd .\\c.d -I -c -ofkst_autobuild.jobs\\4.obj"},
                  "dmd kst_autobuild.jobs\\1\\main.obj kst_autobuild.jobs\\2.obj "
                  "kst_autobuild.jobs\\3.obj kst_autobuild.jobs\\4.obj"},
        // Code switches compile, the target and debug information go to
        // both, -of, -od and -L only to the link, other files to the link.
        SplitCase{"EachSwitchWhereItBelongs",
                  "jobs=2",
                  {"main.d", "-O", "-version=X", "-m64", "-g", "-ofbin\\prog.exe", "-odobj",
                   "-L/STACK:100000", "user32.lib"},
                  {"dmd main.d .\\c.d -O -version=X -m64 -g -I -c "
                   "-ofkst_autobuild.jobs\\1\\main.obj",
                   "dmd .\\a.d .\\b.d -O -version=X -m64 -g -I -c -ofkst_autobuild.jobs\\2.obj"},
                  "dmd kst_autobuild.jobs\\1\\main.obj kst_autobuild.jobs\\2.obj user32.lib -m64 "
                  "-g -ofbin\\prog.exe -odobj -L/STACK:100000"},
        // -main goes to the group of the named sources alone: one main.
        SplitCase{"MainForTheFirstGroupAlone",
                  "jobs=2",
                  {"main.d", "-unittest", "-main"},
                  {"dmd main.d .\\c.d -unittest -main -I -c -ofkst_autobuild.jobs\\1\\main.obj",
                   "dmd .\\a.d .\\b.d -unittest -I -c -ofkst_autobuild.jobs\\2.obj"},
                  "dmd kst_autobuild.jobs\\1\\main.obj kst_autobuild.jobs\\2.obj"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OneCallCase {
  const char* name;
  std::string settings;
  Strings args;
  std::string line;
};

void PrintTo(const OneCallCase& c, std::ostream* os) { *os << c.name; }

class JobsOneCall : public Jobs, public ::testing::WithParamInterface<OneCallCase> {};

TEST_P(JobsOneCall, BuildsAsWithoutJobs) {
  const OneCallCase& c = GetParam();
  settings(c.settings);
  writeFile("more.rsp", "");
  writeFile("lone.d", "void main() {}\n");
  const RunResult result = run(c.args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(c.line));
  EXPECT_EQ(compilerCalls(), Strings{c.line});
  EXPECT_FALSE(exists(kJobsFolder));
}

INSTANTIATE_TEST_SUITE_P(
    Build, JobsOneCall,
    ::testing::Values(
        OneCallCase{"NoJobsKey", "", {"main.d"}, "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        OneCallCase{"EmptyValue", "jobs=", {"main.d"}, "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        OneCallCase{"OneJob", "jobs=1", {"main.d"}, "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        OneCallCase{"NotANumber", "jobs=many", {"main.d"}, "dmd main.d .\\a.d .\\b.d .\\c.d -I"},
        OneCallCase{
            "CompileOnly", "jobs=2", {"main.d", "-c"}, "dmd main.d .\\a.d .\\b.d .\\c.d -c -I"},
        OneCallCase{
            "Library", "jobs=2", {"main.d", "-lib"}, "dmd main.d .\\a.d .\\b.d .\\c.d -lib -I"},
        OneCallCase{
            "NoObjects", "jobs=2", {"main.d", "-o-"}, "dmd main.d .\\a.d .\\b.d .\\c.d -o- -I"},
        OneCallCase{
            "IncludeImports", "jobs=2", {"main.d", "-i"}, "dmd main.d .\\a.d .\\b.d .\\c.d -i -I"},
        // On the command line "-run" is kestrum's own; from the settings'
        // switches it reaches the compiler.
        OneCallCase{"Run",
                    "jobs=2\r\nswitches=-run",
                    {"main.d"},
                    "dmd main.d .\\a.d .\\b.d .\\c.d -run -I"},
        OneCallCase{"ResponseFile",
                    "jobs=2",
                    {"main.d", "@more.rsp"},
                    "dmd main.d .\\a.d .\\b.d .\\c.d @more.rsp -I"},
        OneCallCase{"UnknownSwitch",
                    "jobs=2",
                    {"main.d", "-frobnicate"},
                    "dmd main.d .\\a.d .\\b.d .\\c.d -frobnicate -I"},
        OneCallCase{"OneModule", "jobs=2", {"lone.d"}, "dmd lone.d -I"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jobs, DebugSaysWhyItBuildsInOneCall) {
  settings("jobs=2\r\ndebug=on");
  const RunResult result = run({"main.d", "-c"});
  EXPECT_EQ(result.status, 0);
  const std::string why =
      "Jobs: the switch -c belongs to no single call of a build in groups; building in one call";
  EXPECT_NE(result.out.find(printed({why})), std::string::npos) << result.out;
  EXPECT_EQ(compilerCalls(), Strings{"dmd main.d .\\a.d .\\b.d .\\c.d -c -I"});
}

// The first group takes longer than the second; its output comes first all
// the same, each group's whole, standard error apart from standard output.
TEST_F(Jobs, OutputOfEachGroupWholeInGroupOrder) {
  writeFile("dmd_print.txt", "");
  writeFile("dmd_slow.txt", "1500 main.d");
  const RunResult result = run({"main.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, cmdEcho(group1) + printed({"out " + group1}) + cmdEcho(group2) +
                            printed({"out " + group2}) + cmdEcho(link) + printed({"out " + link}));
  EXPECT_EQ(result.err, printed({"err " + group1, "err " + group2, "err " + link}));
}

struct FailureCase {
  const char* name;
  std::string fail;  // the stand-in's dmd_fail.txt
  int status;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class JobsFailure : public Jobs, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JobsFailure, FirstFailingGroupGivesTheStatusAndNothingLinks) {
  const FailureCase& c = GetParam();
  writeFile("dmd_fail.txt", c.fail);
  const RunResult result = run({"main.d", "-clean"});
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, cmdEcho(group1) + cmdEcho(group2));
  EXPECT_EQ(sorted(compilerCalls()), sorted({group1, group2}));
  EXPECT_FALSE(exists(kBatchFile));
}

INSTANTIATE_TEST_SUITE_P(Build, JobsFailure,
                         ::testing::Values(FailureCase{"SecondGroupOnly", "3 .\\a.d", 3},
                                           FailureCase{"BothTheFirstCounts", "3 .\\a.d\n5 main.d",
                                                       5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link that fails (a template instance that no group emitted, say) is
// followed by the one call, which decides the build.
TEST_F(Jobs, FailedLinkBuildsInOneCall) {
  writeFile("dmd_fail.txt", "7 " + link);
  const RunResult result = run({"main.d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(group1) + cmdEcho(group2) +
                            printed({std::string(kLinkFailedText)}) + cmdEcho(oneLine));
  EXPECT_EQ(sorted(compilerCalls()), sorted({group1, group2, link, oneLine}));
}

// -clean deletes the groups' objects, batch and response files and the
// build's own files; the folder, and what else is in it or beside it, stay.
TEST_F(Jobs, CleanDeletesTheGroupsFilesAndNothingElse) {
  writeFile("dmd_of.txt", "");
  makeDirectory("kst_autobuild.jobs");
  writeFile("kst_autobuild.jobs/notes.txt", "keep");
  writeFile("main.obj", "keep");
  // A line too long for cmd moves the entries into the response files.
  const RunResult result = run({"main.d", "-version=" + std::string(8200, 'x'), "-clean"});
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char* gone :
       {"kst_autobuild.jobs/1/main.obj", "kst_autobuild.jobs/2.obj", "kst_autobuild.jobs/1.bat",
        "kst_autobuild.jobs/2.bat", "kst_autobuild.jobs/1.rsp", "kst_autobuild.jobs/2.rsp",
        "kst_autobuild.jobs/link.bat", "kst_autobuild.bat", "kst_autobuild.rsp"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  EXPECT_EQ(readFile("kst_autobuild.jobs/notes.txt"), "keep");
  EXPECT_TRUE(exists("kst_autobuild.jobs/times"));
  EXPECT_EQ(readFile("main.obj"), "keep");
  EXPECT_TRUE(exists("kst_autobuild.jobs/1"));
  EXPECT_EQ(compilerResponseFiles().find(".\\a.d .\\b.d") != std::string::npos, true);
}

TEST_F(Jobs, WithoutCleanTheObjectsAndBatchFilesStay) {
  writeFile("dmd_of.txt", "");
  ASSERT_EQ(run({"main.d"}).status, 0);
  for (const char* kept :
       {"kst_autobuild.jobs/1/main.obj", "kst_autobuild.jobs/2.obj", "kst_autobuild.jobs/1.bat",
        "kst_autobuild.jobs/2.bat", "kst_autobuild.jobs/link.bat", "kst_autobuild.bat"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  EXPECT_EQ(readFile("kst_autobuild.jobs/2.bat"), group2);
  EXPECT_EQ(readFile("kst_autobuild.bat"), oneLine);
}

// Each group's time is kept, shared among its modules, for the next
// build's balance: here group 2 waits 1.5 s, so its modules are said to
// cost that much at least.
TEST_F(Jobs, EachGroupsTimeIsKeptForItsModules) {
  writeFile("dmd_slow.txt", "1500 .\\a.d");
  ASSERT_EQ(run({"main.d"}).status, 0);
  // Lines "GROUP MICROSECONDS NAME".
  std::istringstream times(readFile("kst_autobuild.jobs/times"));
  std::uint64_t secondGroup = 0;
  Strings names;
  std::string group, cost, name;
  while (times >> group >> cost >> name) {
    names.push_back(group + " " + name);
    EXPECT_GT(std::stoull(cost), 0u) << name;
    if (group == "2") secondGroup += std::stoull(cost);
  }
  EXPECT_EQ(sorted(names), sorted({"1 main.d", "2 .\\a.d", "2 .\\b.d", "1 .\\c.d"}));
  EXPECT_GE(secondGroup, 1500000u);
}

// The kept times decide the groups of the next build: a.d alone, the
// rest together, where the bytes would pair a.d and b.d.
TEST_F(Jobs, KeptTimesDecideTheGroups) {
  makeDirectory("kst_autobuild.jobs");
  writeFile("kst_autobuild.jobs/times",
            "1 10 main.d\n1 10 .\\c.d\n2 1000000000 .\\a.d\n2 10 .\\b.d\nnot a line\n");
  const RunResult result = run({"main.d"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(sorted(compilerCalls()),
            sorted({"dmd main.d .\\b.d .\\c.d -I -c -ofkst_autobuild.jobs\\1\\main.obj",
                    "dmd .\\a.d -I -c -ofkst_autobuild.jobs\\2.obj", link}))
      << result.out;
}

// Killed while the groups compile, kestrum leaves none of their compilers
// running.
TEST_F(Jobs, KilledRunLeavesNoCompilerRunning) {
  compilerTakes(3000);
  const RunResult killed = runKilledOnce("dmd_received.txt", {"main.d"});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_FALSE(exists("dmd_woke.txt"));
  for (const std::string& call : compilerCalls()) EXPECT_NE(call, link);
}

// The other run in the directory holds the one call's batch file, as
// without jobs.
TEST_F(Jobs, SecondRunMeanwhileIsRefused) {
  compilerTakes(1500);
  const auto [a, b] = runTogether({"main.d"}, {"main.d"});
  const std::string sharingViolation = errorOutput("kst_autobuild.bat: Sharing violation.");
  int built = 0;
  for (const RunResult* result : {&a, &b}) {
    if (result->status == 0) {
      ++built;
    } else {
      EXPECT_EQ(result->status, 1);
      EXPECT_EQ(result->err, sharingViolation);
    }
  }
  EXPECT_GE(built, 1);
  const std::size_t calls = compilerCalls().size();
  EXPECT_EQ(calls, static_cast<std::size_t>(built) * 3);
}

class JobsRebuild : public Jobs {
 protected:
  void SetUp() override {
    Jobs::SetUp();
    settings("jobs=2\r\nrebuild=changed");
    writeFile("dmd_of.txt", "");
    compilerMakes({"main.exe"});
    writeFile("extra.lib", "one");
  }
  const std::string linkWithLibrary = link + " extra.lib";

  // The echo of both groups' calls as the last run wrote them, after
  // checking that they hold each module once: a build that compiles every
  // group balances them by the times the builds before it measured.
  std::string bothGroupsEchoed() const {
    const std::string first = readFile("kst_autobuild.jobs/1.bat");
    const std::string second = readFile("kst_autobuild.jobs/2.bat");
    EXPECT_TRUE(first.starts_with("dmd main.d ")) << first;
    for (const char* module : {"main.d ", ".\\a.d ", ".\\b.d ", ".\\c.d "}) {
      const std::size_t count = countOf(first, module) + countOf(second, module);
      EXPECT_EQ(count, 1u) << module << " in " << first << " and " << second;
    }
    return cmdEcho(first) + cmdEcho(second);
  }

  static std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(JobsRebuild, OnlyWhatChangedIsCompiledAgain) {
  ASSERT_EQ(run({"main.d", "extra.lib"}).status, 0);
  EXPECT_EQ(run({"main.d", "extra.lib"}).out, printed({"main.exe is up to date"}));
  // A library changed: the link alone.
  writeFile("extra.lib", "two");
  const RunResult relinked = run({"main.d", "extra.lib"});
  EXPECT_EQ(relinked.status, 0);
  EXPECT_EQ(relinked.out, cmdEcho(linkWithLibrary));
  // The root changed, which no module imports: its group and the link.
  writeFile("main.d", padded("import a, b, c;\nvoid main() { }\n", 400));
  const RunResult root = run({"main.d", "extra.lib"});
  EXPECT_EQ(root.status, 0);
  EXPECT_EQ(root.out, cmdEcho(group1) + cmdEcho(linkWithLibrary));
  // A module that the root imports changed: its group and the root's,
  // here both.
  writeFile("b.d", padded("module b; // changed\n", 200));
  const RunResult imported = run({"main.d", "extra.lib"});
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out, bothGroupsEchoed() + cmdEcho(linkWithLibrary));
  EXPECT_EQ(run({"main.d", "extra.lib"}).out, printed({"main.exe is up to date"}));
  const Strings calls = compilerCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), linkWithLibrary), 4);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return countOf(call, ".\\a.d ") == 1; }),
            2);
}

// While some group has nothing to compile, the groups stay as they were,
// whatever the times say; once every group compiles, the times decide.
TEST_F(JobsRebuild, GroupsChangeOnlyWhenEveryGroupCompiles) {
  ASSERT_EQ(run({"main.d", "extra.lib"}).status, 0);
  // Times by which a.d would be alone.
  writeFile("kst_autobuild.jobs/times",
            "1 10 main.d\n1 10 .\\c.d\n2 1000000000 .\\a.d\n2 10 .\\b.d\n");
  writeFile("main.d", padded("import a, b, c;\nvoid main() { }\n", 400));
  const RunResult root = run({"main.d", "extra.lib"});
  EXPECT_EQ(root.status, 0);
  EXPECT_EQ(root.out, cmdEcho(group1) + cmdEcho(linkWithLibrary));
  EXPECT_EQ(run({"main.d", "extra.lib"}).out, printed({"main.exe is up to date"}));
  // a.d and c.d changed: every group compiles, balanced anew.
  writeFile("a.d", padded("module a; // changed\n", 300));
  writeFile("c.d", padded("module c; // changed\n", 100));
  const std::string alone = "dmd .\\a.d -I -c -ofkst_autobuild.jobs\\2.obj";
  const RunResult both = run({"main.d", "extra.lib"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, cmdEcho("dmd main.d .\\b.d .\\c.d -I -c -ofkst_autobuild.jobs\\1\\main.obj") +
                          cmdEcho(alone) + cmdEcho(linkWithLibrary));
  EXPECT_EQ(run({"main.d", "extra.lib"}).out, printed({"main.exe is up to date"}));
}

// A module new to the program joins the group of least cost, and the
// groups it does not reach stay up to date; balanced anew, the times
// would put the large new module alone and move a.d, b.d and c.d.
TEST_F(JobsRebuild, AModuleNewToTheProgramJoinsTheLightestGroup) {
  settings("jobs=3\r\nrebuild=changed");
  ASSERT_EQ(run({"main.d", "extra.lib"}).status, 0);
  EXPECT_EQ(readFile("kst_autobuild.jobs/3.bat"),
            "dmd .\\b.d .\\c.d -I -c -ofkst_autobuild.jobs\\3.obj");
  writeFile("kst_autobuild.jobs/times", "1 10 main.d\n2 1000 .\\a.d\n3 10 .\\b.d\n3 10 .\\c.d\n");
  writeFile("b.d", padded("module b; import d;\n", 200));
  writeFile("d.d", padded("module d;\n", 5000));
  const RunResult added = run({"main.d", "extra.lib"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.out, cmdEcho("dmd main.d -I -c -ofkst_autobuild.jobs\\1\\main.obj") +
                           cmdEcho("dmd .\\b.d .\\c.d .\\d.d -I -c -ofkst_autobuild.jobs\\3.obj") +
                           cmdEcho("dmd kst_autobuild.jobs\\1\\main.obj kst_autobuild.jobs\\2.obj "
                                   "kst_autobuild.jobs\\3.obj extra.lib"));
  EXPECT_EQ(run({"main.d", "extra.lib"}).out, printed({"main.exe is up to date"}));
}

TEST_F(JobsRebuild, CleanedObjectsLeaveTheBuildUpToDate) {
  ASSERT_EQ(run({"main.d", "extra.lib", "-clean"}).status, 0);
  EXPECT_FALSE(exists("kst_autobuild.jobs/2.obj"));
  EXPECT_EQ(run({"main.d", "extra.lib", "-clean"}).out, printed({"main.exe is up to date"}));
  // Once something changes, the groups whose objects are gone compile.
  writeFile("extra.lib", "two");
  const RunResult rebuilt = run({"main.d", "extra.lib"});
  EXPECT_EQ(rebuilt.out, bothGroupsEchoed() + cmdEcho(linkWithLibrary));
}

// -clean on a build that is up to date cleans what the build in groups
// left, and builds nothing.
TEST_F(JobsRebuild, CleanOnAnUpToDateBuildDeletesTheGroupsFiles) {
  ASSERT_EQ(run({"main.d", "extra.lib"}).status, 0);
  ASSERT_TRUE(exists("kst_autobuild.jobs/2.obj"));
  const std::size_t calls = compilerCalls().size();
  EXPECT_EQ(run({"main.d", "extra.lib", "-clean"}).out, printed({"main.exe is up to date"}));
  EXPECT_EQ(compilerCalls().size(), calls);
  for (const char* gone :
       {"kst_autobuild.jobs/1/main.obj", "kst_autobuild.jobs/2.obj", "kst_autobuild.jobs/1.bat",
        "kst_autobuild.jobs/2.bat", "kst_autobuild.jobs/link.bat", "kst_autobuild.bat"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  EXPECT_TRUE(exists("main.exe"));
}

}  // namespace
}  // namespace kestrum::blackbox
