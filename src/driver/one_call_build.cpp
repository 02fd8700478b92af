#include "driver/one_call_build.h"

#include <optional>
#include <string>

#include "driver/clean.h"
#include "driver/compiler_lookup.h"
#include "driver/entry_checks.h"
#include "driver/rebuild_record.h"
#include "util/console.h"
#include "util/platform/platform.h"

namespace kestrum {

CheckedCall checkedOneCall(std::string_view compiler, const LineEntries& entries) {
  checkCarriedByCmd(compiler, entries);
  checkQuotesPaired(compiler, entries);
  CheckedCall call{composeBuildScript(compiler, entries), {}};
  checkSwitchEncoding(entries);
  call.batchText = interpreterLine(call.script.batchLine, compiler, entries);
  // The compilers read the response file as UTF-8.
  checkUtf8(call.script.responseFile);
  return call;
}

HeldCall holdCallFiles(std::string_view batchName, std::string_view responseName,
                       const BuildScript& script, std::string_view batchText) {
  HeldCall held;
  held.batch = platform::holdWrittenFile(batchName, batchText, platform::Hold::whileWriting);
  if (script.usesResponseFile) {
    held.response =
        platform::holdWrittenFile(responseName, script.responseFile, platform::Hold::afterWriting);
  }
  return held;
}

int runBuild(std::string_view compiler, const LineEntries& entries, bool clean,
             const RebuildCheck* rebuild) {
  const auto [script, batchText] = checkedOneCall(compiler, entries);

  std::optional<BuildRecord> record;
  if (rebuild) {
    record = describeBuild(script, rebuild->sources, textsOf(entries, {EntryKind::kOtherFile}),
                           textsOf(entries, {EntryKind::kSwitch}), compiler);
    if (isUpToDate(*record, rebuild->debug)) {
      if (clean || asksForCleaning(entries)) cleanWithoutBuilding(entries);
      return 0;
    }
  }
  HeldCall files = holdCallFiles(kBatchFileName, kResponseFileName, script, batchText);

  // The compiler's output must follow what was printed before it.
  flushOutput();
  const int status = platform::runCommand(kBatchFileName);
  reportMissingCompiler(compiler, status);
  // While the batch file is held: no other run writes the record meanwhile.
  if (record && status == 0) writeRecord(*record, rebuild->debug);

  if (clean || asksForCleaning(entries)) {
    deleteObjectFiles(entries);
    files.remove();
  }
  return status;
}

}  // namespace kestrum
