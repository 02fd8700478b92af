#pragma once

// The files a compiler call writes, named as dmd's driver names them for a
// Windows target; ldmd2 hands ldc the same names. Pure: no file is looked
// at, so a name may still be missing on disk after the call.

#include <optional>
#include <string>

#include "driver/batch_line.h"
#include "util/text.h"

namespace kestrum {

struct CompilerOutputs {
  // The object files the compiler leaves behind, in the order of the line.
  // Empty when it writes none ("-o-", "-lib", nothing to compile); no value
  // when the names cannot be told from the call (a "@file" that may hold
  // switches, "-oq", whose names come from the module declarations).
  std::optional<StringList> objects;
  // The program, library or DLL the call makes. Empty when it makes none
  // ("-c", "-o-"); no value when its name cannot be told, or when dmd and
  // ldmd2 name it differently.
  std::optional<std::string> output;
};

// The sources and other files in the order of the compiler line (sources
// first), and the switches after them. An other file ending in ".c" or ".i"
// is compiled as C; one ending in ".exe" names the output, as "-of" does.
CompilerOutputs compilerOutputs(const StringList& sources, const StringList& otherFiles,
                                const StringList& switches);
// The same for the entries of a compiler call; the found modules count as
// sources.
CompilerOutputs compilerOutputs(const LineEntries& entries);

}  // namespace kestrum
