#include "util/interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrum {
namespace {

// A file system that holds exactly the given names and records every name
// asked about, in order.
class FakeFiles {
 public:
  explicit FakeFiles(std::set<std::string> names) : names_(std::move(names)) {}

  std::function<bool(const std::string&)> exists() {
    return [this](const std::string& name) {
      asked_.push_back(name);
      return names_.count(name) == 1;
    };
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::set<std::string> names_;
  std::vector<std::string> asked_;
};

TEST(LocateProgram, FindsTheFirstExistingCandidate) {
  struct Case {
    std::string name;
    std::string searchPath;
    std::set<std::string> files;
    std::string found;
  };
  const Case cases[] = {
      // A bare name without extension: .com, .exe, .bat in each directory.
      {"cmd", "c:\\win;c:\\bin", {"c:\\win\\cmd.exe"}, "c:\\win\\cmd.exe"},
      {"cmd", "c:\\win", {"c:\\win\\cmd.bat", "c:\\win\\cmd.com"}, "c:\\win\\cmd.com"},
      {"cmd", "c:\\win", {"c:\\win\\cmd.bat"}, "c:\\win\\cmd.bat"},
      // Directories come first, extensions second.
      {"cmd", "c:\\a;c:\\b", {"c:\\a\\cmd.bat", "c:\\b\\cmd.com"}, "c:\\a\\cmd.bat"},
      // A name with an extension is tried only as given.
      {"cmd.exe", "c:\\win", {"c:\\win\\cmd.exe"}, "c:\\win\\cmd.exe"},
      {"cmd.exe", "c:\\win", {"c:\\win\\cmd.exe.com"}, ""},
      {"command.com", "c:\\dos", {"c:\\dos\\command.com"}, "c:\\dos\\command.com"},
      // Empty entries are skipped and a trailing separator is not doubled.
      {"cmd.exe", ";;c:\\win\\;", {"c:\\win\\cmd.exe"}, "c:\\win\\cmd.exe"},
      {"cmd.exe", "c:/win/", {"c:/win/cmd.exe"}, "c:/win/cmd.exe"},
      {"cmd.exe", "c:", {"c:\\cmd.exe"}, "c:\\cmd.exe"},
      // A bare name is never looked for in the current directory.
      {"cmd.exe", "", {"cmd.exe", ".\\cmd.exe"}, ""},
      {"cmd", "c:\\win", {"cmd.exe", "cmd"}, ""},
      // A name with a directory part is tried only where it points.
      {"c:\\win\\cmd", "c:\\bin", {"c:\\win\\cmd.exe", "c:\\bin\\cmd.exe"}, "c:\\win\\cmd.exe"},
      {"c:\\win\\cmd.exe", "c:\\bin", {"c:\\bin\\cmd.exe"}, ""},
      {".\\cmd.exe", "c:\\bin", {".\\cmd.exe"}, ".\\cmd.exe"},
      {"c:cmd.exe", "", {"c:cmd.exe"}, "c:cmd.exe"},
      {"tools/cmd.exe", "c:\\bin", {"c:\\bin\\tools/cmd.exe"}, ""},
      {"tools/cmd.exe", "c:\\bin", {"tools/cmd.exe"}, "tools/cmd.exe"},
      {"c:\\my tools\\sh.exe", "", {"c:\\my tools\\sh.exe"}, "c:\\my tools\\sh.exe"},
      // Nothing anywhere.
      {"cmd", "c:\\win;c:\\bin", {}, ""},
      {"", "c:\\win", {"c:\\win\\.com", "c:\\win\\"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "', path '" + c.searchPath + "'");
    FakeFiles files(c.files);
    EXPECT_EQ(locateProgram(c.name, c.searchPath, files.exists()), c.found);
  }
}

TEST(LocateProgram, TriesCandidatesInOrderAndStopsAtTheFirstHit) {
  FakeFiles files({"d:\\b\\cmd.com", "d:\\b\\cmd.exe"});
  EXPECT_EQ(locateProgram("cmd", "d:\\a;;d:\\b;d:\\c", files.exists()), "d:\\b\\cmd.com");
  EXPECT_EQ(files.asked(), (std::vector<std::string>{"d:\\a\\cmd.com", "d:\\a\\cmd.exe",
                                                     "d:\\a\\cmd.bat", "d:\\b\\cmd.com"}));
}

// The POSIX layer's programs have no extension and its search path is
// split at ":": each name is tried as given, in each directory in order; an
// empty directory is the current one for a command, and passed over for
// the interpreter.
TEST(LocateShellProgram, TriesTheNameAsGivenAlongThePathSplitAtColons) {
  struct Case {
    std::string name, searchPath;
    bool emptyIsCurrent;
    std::set<std::string> files;
    std::string found;
  };
  const Case cases[] = {
      {"ldmd2",
       "/usr/local/bin:/usr/bin",
       true,
       {"/usr/bin/ldmd2", "/usr/bin/ldmd2.exe"},
       "/usr/bin/ldmd2"},
      {"ldmd2", "/opt/a;b:/usr/bin/", true, {"/opt/a;b/ldmd2", "/usr/bin/ldmd2"}, "/opt/a;b/ldmd2"},
      {"ldmd2", "/usr/bin", true, {"/usr/bin/ldmd2.exe", "/usr/bin/ldmd2.COM"}, ""},
      {"ldmd2.exe", "/usr/bin", true, {"/usr/bin/ldmd2.exe"}, "/usr/bin/ldmd2.exe"},
      {"tool", "/none::/bin", true, {"./tool", "/bin/tool"}, "./tool"},
      {"tool", "/none::/bin", false, {"./tool", "/bin/tool"}, "/bin/tool"},
      {"tool", "", true, {"./tool"}, ""},
      {"sub/tool", "/bin", true, {"sub/tool", "/bin/sub/tool"}, "sub/tool"},
      {"sub\\tool", "/bin", true, {"sub\\tool"}, "sub\\tool"},
      {"/bin/dash", "/bin", true, {"/bin/sh"}, ""},
      {"", "/bin", true, {"/bin/"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "', path '" + c.searchPath + "'");
    FakeFiles files(c.files);
    EXPECT_EQ(locateShellProgram(c.name, c.searchPath, files.exists(), c.emptyIsCurrent), c.found);
  }
}

TEST(InterpreterCommandLine, QuotesANameWithABlankUnlessItHoldsAQuote) {
  EXPECT_EQ(interpreterCommandLine("c:\\win\\cmd.exe", "kst_autobuild.bat"),
            "c:\\win\\cmd.exe /d /v:off /c kst_autobuild.bat");
  EXPECT_EQ(interpreterCommandLine("c:\\my tools\\cmd.exe", "x.bat"),
            "\"c:\\my tools\\cmd.exe\" /d /v:off /c x.bat");
  EXPECT_EQ(interpreterCommandLine("\"c:\\my tools\\cmd.exe\"", "x.bat"),
            "\"c:\\my tools\\cmd.exe\" /d /v:off /c x.bat");
  EXPECT_EQ(interpreterCommandLine("c:\\a\"b c", "x"), "c:\\a\"b c /c x");
  // The command text is passed unchanged, quotes and blanks included.
  EXPECT_EQ(interpreterCommandLine("cmd.exe", "\"a b.bat\"  & echo"),
            "cmd.exe /d /v:off /c \"a b.bat\"  & echo");
  EXPECT_EQ(interpreterCommandLine("cmd.exe", ""), "cmd.exe /d /v:off /c ");
}

// Only cmd.exe, known by its file name, is told to skip its AutoRun
// commands and delayed expansion: command.com and other shells may know
// neither /d nor /v:off.
TEST(InterpreterCommandLine, GivesCmdSlashDAndSlashVOffAndNoOtherInterpreter) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\WINDOWS\\system32\\CMD.EXE", " /d /v:off /c "},
      {"c:/win/Cmd.Exe", " /d /v:off /c "},
      {"d:cmd.exe", " /d /v:off /c "},
      {"C:\\Jos\xE9\\cmd.exe", " /d /v:off /c "},
      {"c:\\dos\\command.com", " /c "},
      {"c:\\win\\cmd.com", " /c "},
      {"c:\\win\\cmd", " /c "},
      {"c:\\tools\\mycmd.exe", " /c "},
      {"c:\\cmd.exe\\sh.exe", " /c "},
      {"c:\\tools\\tcc.exe", " /c "},
  };
  for (const auto& [interpreter, options] : cases) {
    EXPECT_EQ(interpreterCommandLine(interpreter, "x.bat"),
              interpreter + std::string(options) + "x.bat")
        << interpreter;
  }
}

}  // namespace
}  // namespace kestrum
