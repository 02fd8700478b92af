#pragma once

// What a compiler call writes and where it reads its string imports, from
// its source list and its switches, as dmd and ldmd2 name them.

#include <string>

#include "util/text.h"

namespace kestrum {

struct BuildOutputs {
  StringList files;
  // Set when the files cannot be named: why not.
  std::string unnamed;
};

// The files the call makes, which a later call must find as they were: its
// program, library or DLL, or with "-c" its object files, named as
// compilerOutputs names them. Nothing is named for "-o-" and "-run", for a
// call whose names cannot be told, and for a name holding a "%" or a double
// quote, which cmd would change.
BuildOutputs buildOutputs(const StringList& sources, const StringList& otherFiles,
                          const StringList& switches);

// The folders of the "-J" switches, in order; "-J=folder" names "folder".
StringList stringImportFolders(const StringList& switches);

}  // namespace kestrum
