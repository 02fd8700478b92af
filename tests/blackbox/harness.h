#pragma once

// Runs the Windows build of kestrum under Wine, as a user would, and gives
// the tests its exit status, the exact bytes of its standard output and
// standard error, and the files it leaves behind.
//
// Every test gets a fresh temporary directory:
//   <tmp>/prog/kestrum.exe   a copy of the executable, in a directory of its
//                            own so the settings file beside it is the
//                            test's business alone
//   <tmp>/work               the current directory of the run
// Paths given to the file helpers are relative to the work directory.
//
// Arguments are handed to Wine as Unix bytes, which it decodes by the
// locale: under LC_ALL=C.UTF-8 the wide command line (GetCommandLineW)
// holds exactly the letters of the UTF-8 arguments, while its ANSI form
// (code page 1252) has a single byte for é (0xE9) and none for Greek or
// Chinese letters. Under LC_ALL=C non-ASCII arguments are mangled, so the
// harness always sets LC_ALL=C.UTF-8 (one of the three locales a bare
// Debian image has; no locale package is needed).
//
// Inside Wine the Unix root is drive Z:, so <tmp>/work is Z:\tmp\...\work.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/batch_line.h"
#include "driver/entry_checks.h"
#include "driver/run.h"
#include "driver/settings_phase.h"
#include "support/texts.h"
#include "util/console.h"
#include "util/text.h"

namespace kestrum::blackbox {

struct RunResult {
  int status = -1;
  std::string out, err;
};

// Extra settings for one run.
struct RunOptions {
  // Added to (or replacing entries of) the environment Wine starts with,
  // e.g. {"WINEPATH", "Z:\\tmp\\x\\prog"} to put a directory on the
  // search path.
  std::map<std::string, std::string> environment;
  // Start kestrum from a batch file run by cmd (with echo off), as a user
  // at a prompt would: first the setup commands, then the program name and
  // the arguments joined by blanks, as typed, so that the command line
  // kestrum gets holds exactly these bytes (cmd expands "%" in them).
  // Wine's loader itself quotes the arguments it is given and always puts
  // the full path in as the program name. cmd reads that batch file in the
  // OEM code page, so arguments typed this way stay ASCII. Implied by the
  // two below.
  bool atPrompt = false;
  // Commands run first, one a line, e.g. "set COMSPEC=": Wine takes
  // COMSPEC from its registry, not from the Unix environment.
  std::vector<std::string> cmdSetup;
  // The program as typed: a bare name found along the search path, or a
  // relative path. Empty: the full Windows path of the copy.
  std::string program;
  // Standard input a pipe that stays open and empty for the whole run, so
  // that a read of it waits (until the time limit) instead of ending.
  bool stdinOpenPipe = false;
  // Commands run after kestrum, one a line, e.g. "echo %ERRORLEVEL%" to
  // see all 32 bits of an exit status, which Wine cuts to 8.
  std::vector<std::string> cmdAfter;
};

// Splits a Windows command line the way the C runtime does for main():
// the first token is the program name (a double quote toggles quoting, a
// blank or tab outside quotes ends it); the rest is split at blanks and
// tabs outside quotes, double quotes group and are removed, 2n backslashes
// before a quote give n and the quote toggles, 2n+1 give n and a literal
// quote. Element 0 is the program name.
std::vector<std::string> splitCommandLine(std::string_view line);

// The bytes of a command line after its program-name token, starting with
// the separator that ends the token, exactly as the program received them.
std::string commandTail(std::string_view line);

// Runs a program under Wine with the harness environment and captures its
// output. argv[0] is what Wine is told to start.
RunResult runUnderWine(const std::vector<std::string>& argv,
                       const std::filesystem::path& currentDirectory,
                       const std::map<std::string, std::string>& extraEnv = {},
                       bool stdinOpenPipe = false);

void writeBytes(const std::filesystem::path& path, std::string_view bytes);
std::string readBytes(const std::filesystem::path& path);

// The Windows form of a Unix path, as Wine shows it: "Z:" and the path with
// every "/" given as "\".
std::string windowsPath(const std::filesystem::path& unixPath);

// A file held open without sharing by another Wine process for as long as
// the object lives, as a program that has it open would hold it.
class HeldFile {
 public:
  // signal: a path outside the work directory for the holder's two marker
  // files.
  HeldFile(const std::filesystem::path& file, const std::filesystem::path& signal);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  std::filesystem::path signal_;
  int pid_ = -1;
};

class KestrumRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs kestrum.exe with the given arguments, bytes as given, in the work
  // directory.
  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});
  // Runs kestrum.exe with these arguments from a process that put it into a
  // job object of its own, as a build service does.
  RunResult runInJob(const std::vector<std::string>& args);
  // Runs kestrum.exe as run() does and kills it (SIGKILL to its Wine
  // process, as a crash or the task manager would end it) as soon as the
  // work directory holds the named file.
  RunResult runKilledOnce(const std::filesystem::path& relative,
                          const std::vector<std::string>& args);
  // Starts two runs at the same moment in the work directory and waits for
  // both.
  std::pair<RunResult, RunResult> runTogether(const std::vector<std::string>& first,
                                              const std::vector<std::string>& second);
  // Starts one run with these arguments in each directory (a directory
  // named twice gets two runs), each `apart` after the one before, and
  // waits for all.
  std::vector<RunResult> runStaggered(const std::vector<std::filesystem::path>& directories,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds apart);

  // Runs cmd /c with these words in the work directory. The setup commands
  // of a run reach cmd through a batch file, read in the OEM code page;
  // these reach it exactly, so that {"set", "COMSPEC=<path>&&", <program>}
  // can name a folder in any language.
  RunResult runCmd(const std::vector<std::string>& words);
  // Runs kestrum.exe with these arguments from cmd /c after
  // "set <name>=<value>&&" for each variable, so that the values reach the
  // environment exactly, in any language and with single blanks: no word
  // that Wine hands to cmd holds a blank, so none gets Wine's quotes.
  RunResult runWithVariables(const std::vector<std::pair<std::string, std::string>>& variables,
                             const std::vector<std::string>& args);
  // The interpreter that kestrum starts, as COMSPEC names it; empty unsets
  // it.
  RunResult runWithComspec(const std::string& comspec,
                           const std::vector<std::string>& args = {"a.d"}) {
    return runWithVariables({{"COMSPEC", comspec}}, args);
  }

  // Runs kestrum.exe with a terminal as its standard streams, where Wine
  // gives it a console; Wine shows that console's letters on the terminal
  // in UTF-8. `out` holds the text the terminal received from both streams:
  // the console's rendering, where a tab has become blanks and trailing
  // blanks are gone.
  RunResult runOnConsole(const std::vector<std::string>& args);

  void writeFile(const std::filesystem::path& relative, std::string_view bytes);
  std::string readFile(const std::filesystem::path& relative) const;
  bool exists(const std::filesystem::path& relative) const;
  void makeDirectory(const std::filesystem::path& relative);
  // Every file and directory below dir, as relative paths with "/",
  // sorted; directories end with "/".
  std::vector<std::string> listFiles(const std::filesystem::path& dir) const;
  std::vector<std::string> workFiles() const { return listFiles(work_); }
  std::vector<std::string> programFiles() const { return listFiles(prog_); }

  // Holds a file of the work directory open without sharing.
  std::unique_ptr<HeldFile> holdOpen(const std::filesystem::path& relative);

  // Sets the read-only attribute as a Windows user would, with attrib;
  // Wine then refuses to delete the file, even when the tests run as root.
  void setReadOnly(const std::filesystem::path& relative);

  // Puts the stand-in compiler into the work directory as dmd.exe, where
  // cmd finds it before anything on its search path.
  void installCompiler();
  // The stand-in under another name, e.g. as a command interpreter that
  // records how it was started.
  static void copyStandInTo(const std::filesystem::path& absolute);
  // Files the stand-in creates when it runs, one name a line.
  void compilerMakes(const std::vector<std::string>& names);
  // A file the stand-in renames when it runs, before it creates any.
  void compilerRenames(const std::string& from, const std::string& to);
  void compilerExitsWith(int code);
  // The stand-in waits this long before it exits, and then creates
  // dmd_woke.txt.
  void compilerTakes(int milliseconds);
  // The command lines the stand-in was started with, one per run, in
  // UTF-8 as it read them in UTF-16.
  std::vector<std::string> compilerCalls() const;
  // The bytes of every response file the stand-in was handed, in order.
  std::string compilerResponseFiles() const;

  // Settings files in both places holding the given text, so the run's
  // settings are known exactly and no "Failed loading ini" is printed.
  void writeSettings(std::string_view text);
  void writeSettingsHere(std::string_view text);
  void writeProgramSettings(std::string_view text);

  // The run ended with status 1 and this message before anything was built:
  // nothing printed, no batch file, no compiler call.
  void expectEndedBeforeTheBuild(const RunResult& result, std::string_view message) const;

  // What cmd prints for the one line of a batch file without echo control,
  // run in the work directory.
  std::string cmdEcho(std::string_view line) const;

  std::filesystem::path root_, prog_, work_, exe_;
};

// Lines as kestrum prints them on Windows: each ends in CR LF.
inline std::string printed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
// What standard error holds after a failure with this message.
inline std::string errorOutput(std::string_view message) {
  return std::string(kErrorPrefix) + std::string(message);
}
// The line kestrum prints for a settings file that did not load.
inline const std::string kFailedLoading = printed({std::string(kFailedLoadingText)});
// The default settings text of a settings file that failed to load.
inline constexpr std::string_view kDefaultSettings = kDefaultSettingsText;
inline constexpr std::string_view kBatchFile = kBatchFileName;
inline constexpr std::string_view kResponseFile = kResponseFileName;

}  // namespace kestrum::blackbox
