// A project that keeps its modules in source folders, built from its root
// under Wine through a compiler that the settings name: which files the
// compiler receives, from which folder, and what -clean deletes.

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace kestrum::blackbox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class SourceFolders : public KestrumRun {
 protected:
  void SetUp() override {
    KestrumRun::SetUp();
    // Outside the work directory, in a folder whose name holds a blank.
    compiler_ = root_ / "my tools" / "dc.exe";
    copyStandInTo(compiler_);
  }

  fs::path compiler_;
};

TEST_F(SourceFolders, ProjectBuildsFromItsRootWithEveryModuleOnce) {
  // 'config' is in the current directory and in source\, which it wins;
  // 'twice' is in both folders and comes from the first; 'greet' is a
  // package in the second.
  writeFile("config.d", "module config;\n");
  writeFile("source/config.d", "module config;\n");
  writeFile("source/app.d",
            "import config;\nimport pkg.mod;\nimport twice;\nimport greet;\nvoid main() {}\n");
  writeFile("lib/greet/package.d", "module greet;\npublic import greet.words;\n");
  writeFile("lib/greet/words.d", "module greet.words;\n");
  writeFile("source/pkg/mod.d", "module pkg.mod;\nimport helper;\nimport twice;\n");
  writeFile("source/twice.d", "module twice;\n");
  writeFile("lib/twice.d", "module twice;\n");
  writeFile("lib/helper.d", "module helper;\nimport pkg.mod;\n");
  writeSettingsHere("[CONFIG]\r\nswitches=-O\r\nimportpaths=\r\ndebug=off\r\ncompiler=" +
                    windowsPath(compiler_) + "\r\nsourcepaths=source;absent");
  writeProgramSettings("[CONFIG]\r\nswitches=\r\nimportpaths=\r\nsourcepaths=lib;source\\");
  const Strings objects = {"app.obj",    "config.obj",  "mod.obj",  "twice.obj",
                           "helper.obj", "package.obj", "words.obj"};
  compilerMakes(objects);

  const RunResult result = run({"source\\app.d", "-c", "-clean"});
  const std::string line =
      "\"" + windowsPath(compiler_) +
      "\" source\\app.d .\\config.d source\\pkg\\mod.d source\\twice.d "
      "lib\\greet\\package.d lib\\helper.d lib\\greet\\words.d -c -O -Isource -Ilib";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, cmdEcho(line));
  const Strings calls = compilerCalls();
  ASSERT_EQ(calls, Strings{line});
  EXPECT_EQ(splitCommandLine(calls[0]),
            (Strings{windowsPath(compiler_), "source\\app.d", ".\\config.d", "source\\pkg\\mod.d",
                     "source\\twice.d", "lib\\greet\\package.d", "lib\\helper.d",
                     "lib\\greet\\words.d", "-c", "-O", "-Isource", "-Ilib"}));

  // Compiling only, the objects were made in the current directory, and
  // -clean found them there, under the base names of the sources.
  for (const std::string& object : objects) EXPECT_FALSE(exists(object)) << object;
  EXPECT_FALSE(exists(kBatchFile));
}

// A folder name in a local 8-bit code page cannot be named to the system;
// it ends the run as such a configured switch does, and the settings file
// that holds it stays as it is.
TEST_F(SourceFolders, FolderNameThatIsNoUtf8EndsTheRun) {
  installCompiler();
  const std::string settings = "[CONFIG]\r\nsourcepaths=source;caf\xE9\r\n";
  writeSettingsHere(settings);
  writeProgramSettings(kDefaultSettings);
  makeDirectory("source");
  writeFile("main.d", "void main() {}\n");

  const RunResult result = run({"main.d"});
  expectEndedBeforeTheBuild(result, std::string("kestrum.ini, key sourcepaths: ") + kInvalidUtf8);
  EXPECT_EQ(readFile("kestrum.ini"), settings);
}

}  // namespace
}  // namespace kestrum::blackbox
