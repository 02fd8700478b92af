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

// "-of" names the output, given the kind's extension when it has none;
// otherwise the first source's file name with ".exe" (".dll" with
// "-shared", ".lib" with "-lib"). A library and the objects go into the
// folder "-od" names. With "-c" the object files are the outputs: one for
// "-of", otherwise one per source but the interface files, named after its
// file name (after its path with "-op"). Nothing is named for "-o-" and
// "-run", for a list without sources, and for a name holding a "%" or a
// double quote, which cmd would change.
BuildOutputs buildOutputs(const StringList& sources, const StringList& switches);

// The folders of the "-J" switches, in order; "-J=folder" names "folder".
StringList stringImportFolders(const StringList& switches);

}  // namespace kestrum
