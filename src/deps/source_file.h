#pragma once

// One source or module file: opened once, its bytes decoded (UTF-8, or
// UTF-16 little-endian, recognised by itself) and scanned for the modules
// it imports at once, so that the bytes are not kept; with a digest, also
// its hash and the files it imports as strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deps/conditions.h"
#include "deps/string_imports.h"
#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {

// What one file held, taken from the bytes discovery read, so that no file
// is read twice.
struct SourceDigest {
  std::optional<std::uint64_t> hash;  // empty when the file was not read whole
  // Empty when the bytes could not be decoded.
  std::optional<StringImports> stringImports;
};

// One open of a file: whether it counts as there, and the names it imports
// when it could be read and decoded.
struct OpenedFile {
  bool there = false;
  std::optional<platform::FileIdentity> identity;
  std::optional<StringList> names;
  SourceDigest digest;
  std::uint64_t bytes = 0;  // read from the file, before any decoding
};

struct ReadingRules {
  bool utf16 = false;  // every file is UTF-16, whatever its bytes are
  // None: every import is followed, whatever condition it stands under.
  const CompileConditions* conditions = nullptr;
  bool withDigest = false;
};

OpenedFile openSourceFile(std::string_view path, const ReadingRules& rules,
                          platform::ReadBuffer& buffer);

// Module a.b is the file a\b.d under a root, or else, as the compiler looks
// it up, the package file a\b\package.d.
struct ModuleFiles {
  std::string file;
  std::string packageFile;
};

// "\a\b" for the module a.b: what follows a root in its files' names.
std::string moduleDirectorySuffix(std::string_view moduleName);
ModuleFiles moduleFilesUnder(std::string_view root, std::string_view directorySuffix);

}  // namespace kestrum
