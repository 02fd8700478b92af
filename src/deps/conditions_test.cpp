#include "deps/conditions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kestrum {
namespace {

constexpr Decision kOn = Decision::kActive;
constexpr Decision kOff = Decision::kInactive;
constexpr Decision kOpen = Decision::kUndecided;

CompileConditions windowsRun(const StringList& switches, bool hidden = false) {
  return conditionsOf(switches, hidden, {"Windows", "LittleEndian"}, {"Win64", "X86_64"});
}

struct VersionCase {
  std::string_view id;
  StringList switches;
  bool setInFile;
  Decision expected;
};

TEST(DecideVersion, IdentifiersByTheirKind) {
  const VersionCase cases[] = {
      {"all", {}, false, kOn},
      {"none", {}, false, kOff},
      {"D_Version2", {}, false, kOn},
      {"Windows", {}, false, kOn},
      {"LittleEndian", {}, false, kOn},
      {"Posix", {}, false, kOff},
      {"linux", {}, false, kOff},
      {"OSX", {}, false, kOff},
      {"BigEndian", {}, false, kOff},
      {"CRuntime_Glibc", {}, false, kOff},
      {"SPARC", {}, false, kOff},
      {"Win64", {}, false, kOpen},
      {"X86_64", {}, false, kOpen},
      {"DigitalMars", {}, false, kOpen},
      {"LDC", {}, false, kOpen},
      {"Posix", {"-mtriple=x86_64-pc-linux-gnu"}, false, kOpen},
      {"Windows", {"-target=x86_64-linux"}, false, kOpen},
      {"Windows", {"--march=x86"}, false, kOpen},
      {"Windows", {"-os=linux"}, false, kOpen},
      {"2", {}, false, kOpen},
      {"1_000", {}, false, kOpen},
      {"0x0", {}, false, kOpen},
      {"0X1F", {}, false, kOpen},
      {"0b101", {}, false, kOpen},
      {"7u", {}, false, kOpen},
      {"D_SomethingNew", {}, false, kOpen},
      {"LDC_LLVM_1400", {}, false, kOpen},
      {"LDC_AddressSanitizer", {}, false, kOpen},
      {"GNU_InlineAsm", {}, false, kOpen},
      {"SDC_Something", {}, false, kOpen},
      {"mingw32", {}, false, kOpen},
      {"LDCX", {}, false, kOff},
      {"GNUX", {}, false, kOff},
      {"Mingw32", {}, false, kOff},
      {"Extra", {}, false, kOff},
      {"Extra", {"-version=Extra"}, false, kOn},
      {"Extra", {"-d-version=Other,Extra"}, false, kOn},
      {"Extra", {"--d-version=Extra"}, false, kOn},
      {"Extra", {"-version=Other"}, true, kOpen},
      {"unittest", {}, false, kOff},
      {"unittest", {"-unittest"}, false, kOn},
      {"assert", {}, false, kOn},
      {"assert", {"-release"}, false, kOpen},
      {"D_Invariants", {"-check=invariant=off"}, false, kOpen},
      {"D_Coverage", {}, false, kOff},
      {"D_Coverage", {"-cov"}, false, kOn},
      {"D_Ddoc", {"-Dddocs"}, false, kOn},
      {"D_BetterC", {"-betterC"}, false, kOn},
      {"D_ModuleInfo", {}, false, kOn},
      {"D_ModuleInfo", {"-betterC"}, false, kOpen},
      {"D_NoBoundsChecks", {}, false, kOff},
      {"D_NoBoundsChecks", {"-boundscheck=off"}, false, kOpen},
      {"D_Optimized", {"-O"}, false, kOpen},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(decideVersion(windowsRun(c.switches), c.id, c.setInFile), c.expected)
        << c.id << (c.switches.empty() ? "" : " with " + c.switches[0]);
  }
}

TEST(DecideVersion, AResponseFileLeavesOnlyTheFixedIdentifiersDecided) {
  const CompileConditions hidden = windowsRun({}, true);
  for (const std::string_view id : {"Windows", "Posix", "Extra", "unittest", "D_Coverage"}) {
    EXPECT_EQ(decideVersion(hidden, id, false), kOpen) << id;
  }
  EXPECT_EQ(decideVersion(hidden, "none", false), kOff);
  EXPECT_EQ(decideVersion(hidden, "all", false), kOn);
  EXPECT_EQ(decideUnittest(hidden), kOpen);
  EXPECT_EQ(decideDebug(hidden, std::nullopt, false), kOpen);
}

struct DebugCase {
  std::optional<std::string_view> id;
  StringList switches;
  bool setInFile;
  Decision expected;
};

TEST(DecideDebug, PlainAndNamedDebugRegions) {
  const DebugCase cases[] = {
      {std::nullopt, {}, false, kOff},
      {std::nullopt, {}, true, kOpen},
      {std::nullopt, {"-debug"}, false, kOn},
      {std::nullopt, {"-d-debug"}, false, kOn},
      {std::nullopt, {"-debug=Trace"}, false, kOpen},
      {"Trace", {}, false, kOff},
      {"Trace", {}, true, kOpen},
      {"Trace", {"-debug=Trace"}, false, kOn},
      {"Trace", {"-d-debug=Other,Trace"}, false, kOn},
      {"Trace", {"-debug=Other"}, false, kOpen},
      {"Trace", {"-debug"}, false, kOpen},
      {"2", {"-debug=2"}, false, kOpen},
      {"0x2", {"-debug=2"}, false, kOpen},
      {"0b10", {}, false, kOff},
  };
  for (const DebugCase& c : cases) {
    EXPECT_EQ(decideDebug(windowsRun(c.switches), c.id, c.setInFile), c.expected)
        << c.id.value_or("(plain)") << (c.switches.empty() ? "" : " with " + c.switches[0]);
  }
}

}  // namespace
}  // namespace kestrum
