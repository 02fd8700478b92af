#pragma once

#include <string>
#include <string_view>

#include "driver/batch_line.h"
#include "util/platform/platform.h"

namespace kestrum {

// The one call's batch line and response file, once the entries passed the
// checks that come before anything is written. Which failure wins when
// several entries are wrong: a byte no batch line carries, then an unpaired
// double quote, then a line too long for cmd, then a malformed switch, then
// a letter the console lacks or bytes that are no UTF-8.
struct CheckedCall {
  BuildScript script;
  std::string batchText;  // the batch file's line as cmd reads it
};
CheckedCall checkedOneCall(std::string_view compiler, const LineEntries& entries);

// A call's batch file and, when its line needs one, its response file,
// written and held: the batch file first, so that while this run holds it
// no other run gets as far as the response file.
struct HeldCall {
  platform::HeldFile batch, response;
  void remove() {
    response.remove();
    batch.remove();
  }
};
HeldCall holdCallFiles(std::string_view batchName, std::string_view responseName,
                       const BuildScript& script, std::string_view batchText);

// The build: checks the entries, writes the batch file (and the response
// file when the line needs one), runs it through the command interpreter
// and, when cleaning, deletes the object files and the build files. An
// entry that stays on the batch line and holds a letter the console's code
// page lacks ends the run before anything is written, naming the entry. The
// build files are held from writing to the end, so that a second run in the
// same directory cannot replace them meanwhile. Gives the batch file's exit
// status. With a rebuild check, a build that would be the same as the last
// successful one is not run (status 0), and a successful one is recorded.
struct RebuildCheck;
int runBuild(std::string_view compiler, const LineEntries& entries, bool clean,
             const RebuildCheck* rebuild = nullptr);

}  // namespace kestrum
