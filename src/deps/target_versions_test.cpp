#include "deps/target_versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "deps/conditions.h"

namespace kestrum {
namespace {

using platform::OperatingSystem;

bool holds(const StringList& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

TEST(TargetVersions, EachSystemNamesItselfAndItsByteOrder) {
  struct Case {
    platform::OwnSystem system;
    StringList sure;
    std::string possibleExample;
  };
  const Case cases[] = {
      {{OperatingSystem::kWindows, false}, {"Windows", "LittleEndian"}, "MinGW"},
      {{OperatingSystem::kLinux, false}, {"Posix", "LittleEndian", "linux"}, "CRuntime_Glibc"},
      {{OperatingSystem::kMacOS, false}, {"Posix", "LittleEndian", "OSX", "Apple"}, "D_ObjectiveC"},
      {{OperatingSystem::kSolaris, true}, {"Posix", "BigEndian", "Solaris"}, "SPARC64"},
      {{OperatingSystem::kOtherPosix, false}, {"Posix", "LittleEndian"}, "X86_64"},
  };
  for (const Case& c : cases) {
    const TargetVersions target = targetVersionsOf(c.system);
    EXPECT_EQ(target.sure, c.sure);
    EXPECT_TRUE(holds(target.possible, c.possibleExample)) << c.possibleExample;
  }
  EXPECT_FALSE(holds(targetVersionsOf({OperatingSystem::kLinux, false}).possible, "MinGW"));
  EXPECT_FALSE(holds(targetVersionsOf({OperatingSystem::kWindows, false}).possible, "linux"));
}

// A misspelt entry would be read as an identifier that no switch sets.
TEST(TargetVersions, EveryEntryIsATargetIdentifierOfTheLanguage) {
  for (const OperatingSystem os :
       {OperatingSystem::kWindows, OperatingSystem::kLinux, OperatingSystem::kMacOS,
        OperatingSystem::kFreeBSD, OperatingSystem::kOpenBSD, OperatingSystem::kNetBSD,
        OperatingSystem::kDragonFlyBSD, OperatingSystem::kSolaris, OperatingSystem::kOtherPosix}) {
    TargetVersions target = targetVersionsOf({os, false});
    const StringList sure = target.sure, possible = target.possible;
    const CompileConditions conditions =
        conditionsOf({}, false, std::move(target.sure), std::move(target.possible));
    for (const std::string& id : sure) {
      EXPECT_EQ(decideVersion(conditions, id, false), Decision::kActive) << id;
    }
    for (const std::string& id : possible) {
      EXPECT_EQ(decideVersion(conditions, id, false), Decision::kUndecided) << id;
      EXPECT_FALSE(holds(sure, id)) << id;
    }
  }
}

}  // namespace
}  // namespace kestrum
