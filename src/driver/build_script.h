#pragma once

#include <cstddef>
#include <string>

#include "util/text.h"

namespace kestrum {

inline constexpr std::string_view kBatchFileName = "kst_autobuild.bat";
inline constexpr std::string_view kResponseFileName = "kst_autobuild.rsp";
// cmd reads at most 8191 characters of a batch line.
inline constexpr std::size_t kLongestBatchLine = 8190;
// The program the batch line calls when the settings name none.
inline constexpr std::string_view kDefaultCompiler = "dmd";

struct BuildScript {
  std::string batchLine;
  // When an entry holds letters beyond ASCII, which cmd cannot carry: the
  // entries up to the last such one. When the plain line would be too long
  // for cmd: at least the files, and, if the line is still too long, the
  // switches after them. Never an entry holding a "%" for cmd to expand.
  bool usesResponseFile = false;
  std::string responseFile;
};

// The compiler call for the lists, every entry in the form that reaches the
// compiler whole. The first givenSources entries of the source list came
// from the user; the rest were found on disk. Throws Failure when the line
// stays too long for cmd because an entry on it needs cmd's "%" expansion.
BuildScript composeBuildScript(const StringList& sources, std::size_t givenSources,
                               const StringList& otherFiles, const StringList& switches,
                               std::string_view compiler = kDefaultCompiler);

// Throws when an entry holds a byte that no batch line can carry: below
// 0x20, other than a tab. cmd ends the line at CR or LF and runs what
// follows as a command of its own; a zero byte ends what it reads.
// The message is the entry, control bytes escaped, in double quotes and
// then this reason.
void checkCarriedByCmd(const StringList& entries);
inline constexpr std::string_view kNotCarriedByCmd =
    " holds a control character, which the command interpreter cannot pass on";

// A letter that the console's code page lacks would reach the compiler as
// a look-alike or a "?": another file, another program. The message is the
// entry in double quotes and then this reason.
inline constexpr std::string_view kNotInConsoleCodePage =
    " holds a letter that the console's code page cannot carry, so the command interpreter "
    "cannot pass it on";

// Throws the encoding failure at the first switch that is not well-formed
// UTF-8: switches are read as text (the any-case "-clean" test) and reach
// the compiler as text.
void checkSwitchEncoding(const StringList& switches);

// Writes the batch file, runs it through the command interpreter and, when
// cleaning, deletes the object files that the compiler wrote for the call
// (see compilerOutputs) and the build files. An object name that names a
// source, a file of the other-file list or a build file, in its spelling
// or on disk, stays. An entry that stays on the batch line and
// holds a letter the console's code page lacks ends the run before anything
// is written, naming the entry. The build files
// are held from writing to the end, so that a second run in the same
// directory cannot replace them meanwhile. Gives the batch file's exit
// status.
int runBuild(const StringList& sources, std::size_t givenSources, const StringList& otherFiles,
             const StringList& switches, bool clean, std::string_view compiler = kDefaultCompiler);

}  // namespace kestrum
