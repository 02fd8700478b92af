#include "deps/source_file.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "deps/content_hash.h"
#include "deps/scanner.h"

namespace kestrum {
namespace {

// "import" in UTF-16 little-endian: found in a file that passes as UTF-8,
// it marks the file as UTF-16 all the same.
constexpr std::string_view kUtf16Probe{"i\0m\0p\0o\0r\0t\0", 12};

bool holdsUtf16Probe(std::string_view bytes) {
  const std::boyer_moore_horspool_searcher searcher(kUtf16Probe.begin(), kUtf16Probe.end());
  return std::search(bytes.begin(), bytes.end(), searcher) != bytes.end();
}

// The UTF-8 check of a file, made piece by piece as the file is read, so
// that it reads each piece from the cache right after the read wrote it.
class Utf8Check {
 public:
  // Checks what has been read so far, but for a sequence that the end of
  // what was read may have cut.
  void advance(std::string_view readSoFar) {
    if (illFormed_) return;
    const Utf8Prefix prefix = measureUtf8Prefix(readSoFar.substr(checked_));
    checked_ += prefix.length;
    holdsZeroByte_ |= prefix.holdsZeroByte;
    // A sequence takes at most four bytes: one that stops the check with
    // that many after its start is ill-formed whatever follows.
    if (readSoFar.size() - checked_ >= 4) illFormed_ = true;
  }

  // The probe holds zero bytes, which text rarely does: most files are
  // settled by the check itself, which notes zero bytes on its way.
  bool looksLikeUtf16(std::string_view bytes) {
    advance(bytes);
    return illFormed_ || checked_ != bytes.size() || (holdsZeroByte_ && holdsUtf16Probe(bytes));
  }

 private:
  std::size_t checked_ = 0;
  bool holdsZeroByte_ = false;
  bool illFormed_ = false;
};

StringList namesIn(std::string_view text, const CompileConditions* conditions) {
  return conditions ? findImports(text, *conditions) : findImports(text);
}

// The module names of one file's bytes; empty when they cannot be decoded
// or scanned. With a digest, also the file's hash and string imports.
std::optional<StringList> moduleNamesIn(std::string_view bytes, const ReadingRules& rules,
                                        Utf8Check& check, SourceDigest* digest) {
  if (digest) digest->hash = contentHash(bytes);
  try {
    const auto scan = [&](std::string_view text) {
      if (digest) digest->stringImports = findStringImports(text);
      return namesIn(text, rules.conditions);
    };
    if (rules.utf16 || check.looksLikeUtf16(bytes)) return scan(utf16ToUtf8(bytes));
    return scan(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

OpenedFile openSourceFile(std::string_view path, const ReadingRules& rules,
                          platform::ReadBuffer& buffer) {
  Utf8Check check;
  // With the UTF-16 flag the bytes are decoded as UTF-16 whatever they are.
  const platform::ReadProgress progress =
      rules.utf16 ? platform::ReadProgress()
                  : [&check](std::string_view read) { check.advance(read); };
  const platform::DiskFile file = platform::readDiskFile(path, buffer, progress);
  OpenedFile opened;
  opened.there = file.kind != platform::DiskFile::Kind::kNothing;
  opened.identity = file.identity;
  if (file.kind == platform::DiskFile::Kind::kFile) {
    opened.bytes = file.bytes.size();
    opened.names =
        moduleNamesIn(file.bytes, rules, check, rules.withDigest ? &opened.digest : nullptr);
  }
  return opened;
}

std::string moduleDirectorySuffix(std::string_view moduleName) {
  std::string suffix = "\\";
  suffix += replaceAll(moduleName, ".", "\\");
  return suffix;
}

ModuleFiles moduleFilesUnder(std::string_view root, std::string_view directorySuffix) {
  ModuleFiles files;
  files.file = root;
  files.file += directorySuffix;
  files.packageFile = files.file + "\\package.d";
  files.file += ".d";
  return files;
}

}  // namespace kestrum
