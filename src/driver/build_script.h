#pragma once

#include <cstddef>
#include <string>

#include "util/text.h"

namespace kestrum {

inline constexpr std::string_view kBatchFileName = "kst_autobuild.bat";
inline constexpr std::string_view kResponseFileName = "kst_autobuild.rsp";
// cmd reads at most 8191 characters of a batch line.
inline constexpr std::size_t kLongestBatchLine = 8190;

struct BuildScript {
  std::string batchLine;
  // The file arguments, when the batch line would be too long for cmd.
  bool usesResponseFile = false;
  std::string responseFile;
};

// The compiler call for the lists. The first givenSources entries of the
// source list came from the user; the rest were found on disk.
BuildScript composeBuildScript(const StringList& sources, std::size_t givenSources,
                               const StringList& otherFiles, const StringList& switches);

// Writes the batch file, runs it through the command interpreter and, when
// cleaning, deletes the object files and the build files.
void runBuild(const StringList& sources, std::size_t givenSources, const StringList& otherFiles,
              const StringList& switches, bool clean);

}  // namespace kestrum
