#pragma once

// The record of the last successful build, and the decision it serves:
// with "rebuild=changed" a run whose build would be the same as that one
// builds nothing.
//
// The record is a text of lines, each a kind and its content:
//   kestrum build record 1
//   line <the batch line>
//   response <the response file's text>        (when there is one)
//   compiler <size> <time> <resolved program file>
//   file <XXH3 of the content, 16 hex digits> <name>
//                      every source and module file, every other file,
//                      every string-import file, every file the linker is
//                      named by -L and pragma(lib), in that order
//   absent <name>      a file the linker looks for and would find nowhere
//   output <size> <time> <output file>          (one line per output)
//   end
// A build is the same when the text of the run's inputs, with the stamps
// the outputs have now, equals the record byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deps/sources.h"
#include "driver/batch_line.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {

inline constexpr std::string_view kRecordFileName = "kst_autobuild.dep";
// The one line a run that builds nothing prints: the output, or the first
// of several and how many more.
inline constexpr std::string_view kUpToDateFormat = "%s is up to date";
inline constexpr std::string_view kUpToDateManyFormat = "%s and %s more outputs are up to date";
// With debug on, why a run builds.
inline constexpr std::string_view kRebuildReasonFormat = "Rebuild: %s";

// What the check of one run gets: what discovery read.
struct RebuildCheck {
  SourceList sources;  // with their digests
  bool debug = false;
};

// A file whose content the record holds, with its size and time as they
// were when it was read.
struct ReadInput {
  std::string name;
  platform::FileStamp stamp;
};

// The run's side of the comparison.
struct BuildRecord {
  std::string inputs;  // the record's lines up to the outputs
  StringList outputs;
  // Set when the run builds whatever a record says: why.
  std::string reasonToBuild;
  std::vector<ReadInput> read;
};

// What the "-L" items of a call hand the linker, as dmd and ldmd2 pass each
// item on as one argument of its own.
struct LinkerItems {
  // Items that name a file the linker reads.
  StringList files;
  // The folders of "/LIBPATH:" items, searched before LIB.
  StringList folders;
  // Set when an item makes the linker read what kestrum cannot follow: why.
  std::string unfollowed;
};
LinkerItems linkerItems(const StringList& switches);

// Hashes what the source list's digests do not cover (the other files and
// the string-import files) and stamps the compiler that cmd would start.
BuildRecord describeBuild(const BuildScript& script, const SourceList& sources,
                          const StringList& otherFiles, const StringList& switches,
                          std::string_view compiler);

// The whole record text with the outputs' stamps as they are now; empty
// when an output is missing.
std::optional<std::string> recordText(const BuildRecord& record);

// Empty when the stored record (empty: none) is the build's: nothing needs
// building. Otherwise why the run builds.
std::string reasonToBuild(const BuildRecord& record, const std::optional<std::string>& stored);

// The record file's text; none when there is no record file.
std::optional<std::string> storedRecord();

// The line that says the build's outputs are up to date.
void printUpToDate(const BuildRecord& record);

// Decides from the record file: prints the up-to-date line and gives true,
// or gives false, printing why with debug on.
bool isUpToDate(const BuildRecord& record, bool debug);

// The first input that was written between its read and now, going by its
// size and time; empty when none was.
std::string inputWrittenSinceRead(const BuildRecord& record);

// Replaces the record file in one step, after a build that succeeded. A
// record that cannot be written leaves the one before, whose output stamps
// no longer match. None is written when an input was written since it was
// read, as the compiler may have read the other text; with debug on the
// run says so, and so does one whose output is missing.
void writeRecord(const BuildRecord& record, bool debug);

}  // namespace kestrum
