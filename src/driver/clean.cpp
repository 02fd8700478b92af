#include "driver/clean.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "deps/listed_files.h"
#include "driver/compiler_outputs.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

// The files the clean step never deletes, although an object name may name
// one: the files the user named besides the sources ('sqlite3.obj' beside
// the binding module 'sqlite3.d'), the sources and found modules themselves
// ('-c -ofutil.d') and the build files, which are deleted through the run's
// own handles. Each spelt as given, or the same file on disk
// ('.\sqlite3.obj', 'SQLITE3.OBJ'), as the source list tells its entries
// apart.
class KeptFiles {
 public:
  explicit KeptFiles(const LineEntries& entries) : entries_(entries) {}

  bool keeps(const std::string& name) {
    if (!filled_) fill();
    std::optional<platform::FileIdentity> identity;
    if (!files_.listsText(name)) identity = platform::fileIdentity(name);
    return files_.lists(name, identity);
  }

 private:
  // Asks the file system only once an object is on disk to be deleted.
  void fill() {
    filled_ = true;
    for (const LineEntry& entry : entries_) {
      if (entry.kind != EntryKind::kSwitch) {
        files_.add(entry.text, platform::fileIdentity(entry.text));
      }
    }
    for (const std::string_view file : {kBatchFileName, kResponseFileName}) {
      const std::string name(file);
      files_.add(name, platform::fileIdentity(name));
    }
  }

  const LineEntries& entries_;
  ListedFiles files_;
  bool filled_ = false;
};

}  // namespace

// No letter beyond ASCII lowers to one of the letters of "-clean", so
// comparing ASCII letters alone decides, and the switch's encoding is left
// to checkSwitchEncoding.
bool asksForCleaning(const LineEntries& entries) {
  constexpr std::string_view kClean = "-clean";
  const auto spellsClean = [&](const LineEntry& entry) {
    return entry.kind == EntryKind::kSwitch && entry.text.size() == kClean.size() &&
           std::equal(entry.text.begin(), entry.text.end(), kClean.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return std::any_of(entries.begin(), entries.end(), spellsClean);
}

// A device name ('con.obj' of the source 'con.d') is no file the compiler
// wrote, and deleting it fails.
void deleteObjectFiles(const LineEntries& entries) {
  const CompilerOutputs outputs = compilerOutputs(entries);
  if (!outputs.objects) return;
  KeptFiles kept(entries);
  for (const std::string& object : *outputs.objects) {
    if (platform::isOnDisk(object) && !kept.keeps(object)) platform::deleteFile(object);
  }
}

void cleanWithoutBuilding(const LineEntries& entries) {
  cleanWithoutBuilding([&entries] { deleteObjectFiles(entries); });
}

void cleanWithoutBuilding(const std::function<void()>& deleteOutputs) {
  // Held as a build holds it, so that no other run starts meanwhile; the
  // hold fails while another run holds it.
  platform::HeldFile batchFile;
  try {
    batchFile = platform::holdWrittenFile(kBatchFileName, "", platform::Hold::whileWriting);
  } catch (const Failure&) {
    return;
  }
  deleteOutputs();
  if (platform::isOnDisk(kResponseFileName)) {
    platform::holdWrittenFile(kResponseFileName, "", platform::Hold::whileWriting).remove();
  }
  batchFile.remove();
}

}  // namespace kestrum
