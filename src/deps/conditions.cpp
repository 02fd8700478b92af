#include "deps/conditions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "deps/d_bytes.h"

namespace kestrum {
namespace {

// How the language's predefined version identifiers are decided.
enum class Kind {
  // Chosen by the compiler in use, whatever the target.
  kCompiler,
  // The operating system, CPU, ABI and runtime of the target: the build's
  // own target lists the ones it surely has and the ones it may have; it
  // has none of the others.
  kTarget,
  // Tied to a switch of the run.
  kSwitch,
};

struct Predefined {
  std::string_view name;
  Kind kind;
};

// The identifiers of the language's table of predefined versions, sorted.
// "all", "none" and "D_Version2" are decided before the table is looked at.
constexpr auto kPredefined = std::to_array<Predefined>({
    {"AArch64", Kind::kTarget},
    {"AIX", Kind::kTarget},
    {"ARM", Kind::kTarget},
    {"ARM_HardFloat", Kind::kTarget},
    {"ARM_SoftFP", Kind::kTarget},
    {"ARM_SoftFloat", Kind::kTarget},
    {"ARM_Thumb", Kind::kTarget},
    {"AVR", Kind::kTarget},
    {"Alpha", Kind::kTarget},
    {"Alpha_HardFloat", Kind::kTarget},
    {"Alpha_SoftFloat", Kind::kTarget},
    {"Android", Kind::kTarget},
    {"Apple", Kind::kTarget},
    {"AsmJS", Kind::kTarget},
    {"BSD", Kind::kTarget},
    {"BigEndian", Kind::kTarget},
    {"CRuntime_Bionic", Kind::kTarget},
    {"CRuntime_DigitalMars", Kind::kTarget},
    {"CRuntime_Glibc", Kind::kTarget},
    {"CRuntime_Microsoft", Kind::kTarget},
    {"CRuntime_Musl", Kind::kTarget},
    {"CRuntime_Newlib", Kind::kTarget},
    {"CRuntime_UClibc", Kind::kTarget},
    {"CRuntime_WASI", Kind::kTarget},
    {"CppRuntime_Clang", Kind::kTarget},
    {"CppRuntime_DigitalMars", Kind::kTarget},
    {"CppRuntime_GNU", Kind::kTarget},
    {"CppRuntime_Gcc", Kind::kTarget},
    {"CppRuntime_LLVM", Kind::kTarget},
    {"CppRuntime_Microsoft", Kind::kTarget},
    {"CppRuntime_Sun", Kind::kTarget},
    {"Cygwin", Kind::kTarget},
    {"D_AVX", Kind::kTarget},
    {"D_AVX2", Kind::kTarget},
    {"D_BetterC", Kind::kSwitch},
    {"D_Coverage", Kind::kSwitch},
    {"D_Ddoc", Kind::kSwitch},
    {"D_Exceptions", Kind::kSwitch},
    {"D_HardFloat", Kind::kTarget},
    {"D_InlineAsm_X86", Kind::kTarget},
    {"D_InlineAsm_X86_64", Kind::kTarget},
    {"D_Invariants", Kind::kSwitch},
    {"D_LP64", Kind::kTarget},
    {"D_ModuleInfo", Kind::kSwitch},
    {"D_NET", Kind::kTarget},
    {"D_NoBoundsChecks", Kind::kSwitch},
    {"D_ObjectiveC", Kind::kTarget},
    {"D_Optimized", Kind::kSwitch},
    {"D_PIC", Kind::kTarget},
    {"D_PIE", Kind::kTarget},
    {"D_PostConditions", Kind::kSwitch},
    {"D_PreConditions", Kind::kSwitch},
    {"D_ProfileGC", Kind::kSwitch},
    {"D_SIMD", Kind::kTarget},
    {"D_SoftFloat", Kind::kTarget},
    {"D_TypeInfo", Kind::kSwitch},
    {"D_X32", Kind::kTarget},
    {"DigitalMars", Kind::kCompiler},
    {"DragonFlyBSD", Kind::kTarget},
    {"ELFv1", Kind::kTarget},
    {"ELFv2", Kind::kTarget},
    {"Emscripten", Kind::kTarget},
    {"Epiphany", Kind::kTarget},
    {"FreeBSD", Kind::kTarget},
    {"FreeStanding", Kind::kTarget},
    {"GNU", Kind::kCompiler},
    {"HPPA", Kind::kTarget},
    {"HPPA64", Kind::kTarget},
    {"Haiku", Kind::kTarget},
    {"Hurd", Kind::kTarget},
    {"IA64", Kind::kTarget},
    {"LDC", Kind::kCompiler},
    {"LittleEndian", Kind::kTarget},
    {"LoongArch32", Kind::kTarget},
    {"LoongArch64", Kind::kTarget},
    {"LoongArch_HardFloat", Kind::kTarget},
    {"LoongArch_SoftFloat", Kind::kTarget},
    {"MIPS32", Kind::kTarget},
    {"MIPS64", Kind::kTarget},
    {"MIPS_EABI", Kind::kTarget},
    {"MIPS_HardFloat", Kind::kTarget},
    {"MIPS_N32", Kind::kTarget},
    {"MIPS_N64", Kind::kTarget},
    {"MIPS_O32", Kind::kTarget},
    {"MIPS_O64", Kind::kTarget},
    {"MIPS_SoftFloat", Kind::kTarget},
    {"MSP430", Kind::kTarget},
    {"MinGW", Kind::kTarget},
    {"NVPTX", Kind::kTarget},
    {"NVPTX64", Kind::kTarget},
    {"NetBSD", Kind::kTarget},
    {"OSX", Kind::kTarget},
    {"OpenBSD", Kind::kTarget},
    {"PPC", Kind::kTarget},
    {"PPC64", Kind::kTarget},
    {"PPC_HardFloat", Kind::kTarget},
    {"PPC_SoftFloat", Kind::kTarget},
    {"PlayStation", Kind::kTarget},
    {"PlayStation4", Kind::kTarget},
    {"Posix", Kind::kTarget},
    {"RISCV32", Kind::kTarget},
    {"RISCV64", Kind::kTarget},
    {"S390", Kind::kTarget},
    {"SDC", Kind::kCompiler},
    {"SH", Kind::kTarget},
    {"SPARC", Kind::kTarget},
    {"SPARC64", Kind::kTarget},
    {"SPARC_HardFloat", Kind::kTarget},
    {"SPARC_SoftFloat", Kind::kTarget},
    {"SPARC_V8Plus", Kind::kTarget},
    {"SkyOS", Kind::kTarget},
    {"Solaris", Kind::kTarget},
    {"SysV3", Kind::kTarget},
    {"SysV4", Kind::kTarget},
    {"SystemZ", Kind::kTarget},
    {"TVOS", Kind::kTarget},
    {"VisionOS", Kind::kTarget},
    {"WASI", Kind::kTarget},
    {"WatchOS", Kind::kTarget},
    {"WebAssembly", Kind::kTarget},
    {"Win32", Kind::kTarget},
    {"Win64", Kind::kTarget},
    {"Windows", Kind::kTarget},
    {"X86", Kind::kTarget},
    {"X86_64", Kind::kTarget},
    {"Xtensa", Kind::kTarget},
    {"assert", Kind::kSwitch},
    {"iOS", Kind::kTarget},
    {"linux", Kind::kTarget},
    {"unittest", Kind::kSwitch},
});

const Predefined* predefined(std::string_view name) {
  const auto at = std::lower_bound(
      kPredefined.begin(), kPredefined.end(), name,
      [](const Predefined& entry, std::string_view key) { return entry.name < key; });
  return at != kPredefined.end() && at->name == name ? &*at : nullptr;
}

// Identifiers that a compiler predefines beyond the language's table, for
// its version, its back end or its switches (LDC_LLVM_1400,
// LDC_AddressSanitizer, GNU_InlineAsm, mingw32 for a windows-gnu triple).
bool isCompilersOwn(std::string_view id) {
  for (const std::string_view prefix : {"D_", "LDC_", "GNU_", "SDC_"}) {
    if (id.starts_with(prefix)) return true;
  }
  return id == "mingw32";
}

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// "--x" and "-x" are one switch to ldc.
std::string_view withOneDash(std::string_view item) {
  if (startsWith(item, "--")) item.remove_prefix(1);
  return item;
}

// The identifiers of "-version=A" or ldc's "-d-version=A,B".
bool takeIdentifiers(std::string_view item, std::string_view dmdForm, std::string_view ldcForm,
                     StringList& into) {
  std::string_view value;
  if (startsWith(item, dmdForm)) {
    value = item.substr(dmdForm.size());
  } else if (startsWith(item, ldcForm)) {
    value = item.substr(ldcForm.size());
  } else {
    return false;
  }
  for (std::string& id : splitAtSeparator(value, ",")) into.push_back(std::move(id));
  return true;
}

void readConditionSwitch(std::string_view item, CompileConditions& c) {
  item = withOneDash(item);
  takeIdentifiers(item, "-version=", "-d-version=", c.versions);
  if (startsWith(item, "-debug") || startsWith(item, "-d-debug")) {
    c.anyDebugSwitch = true;
    if (item == "-debug" || item == "-d-debug") c.plainDebug = true;
    takeIdentifiers(item, "-debug=", "-d-debug=", c.debugs);
  }
  if (item == "-unittest") c.unittests = true;
  for (const std::string_view target : {"-mtriple", "-target", "-march", "-os="}) {
    if (startsWith(item, target)) c.otherTarget = true;
  }
  if (startsWith(item, "-cov")) c.coverage = true;
  if (startsWith(item, "-D")) c.documentation = true;
  if (item == "-betterC") c.betterC = true;
  if (startsWith(item, "-boundscheck") || startsWith(item, "-noboundscheck")) {
    c.noBoundsChecks = true;
  }
  if (startsWith(item, "-profile")) c.profileGC = true;
  if (startsWith(item, "-O")) c.optimized = true;
  for (const std::string_view checks : {"-release", "-check", "-enable-", "-disable-"}) {
    if (startsWith(item, checks)) c.checksChanged = true;
  }
}

Decision activeWhen(bool on) { return on ? Decision::kActive : Decision::kInactive; }

// An identifier that a switch sets (`on`) and that is absent without it;
// `surely` when the switch always sets it.
Decision setBySwitch(bool on, bool surely) {
  if (!on) return Decision::kInactive;
  return surely ? Decision::kActive : Decision::kUndecided;
}

Decision decideSwitchIdentifier(const CompileConditions& c, std::string_view id) {
  if (c.hiddenSwitches) return Decision::kUndecided;
  if (id == "unittest") return activeWhen(c.unittests);
  if (id == "D_Coverage") return setBySwitch(c.coverage, true);
  if (id == "D_Ddoc") return setBySwitch(c.documentation, true);
  if (id == "D_BetterC") return setBySwitch(c.betterC, true);
  // "-boundscheck=on", "-profile" without "=gc" and "-O0" leave them unset.
  if (id == "D_NoBoundsChecks") return setBySwitch(c.noBoundsChecks, false);
  if (id == "D_ProfileGC") return setBySwitch(c.profileGC, false);
  if (id == "D_Optimized") return setBySwitch(c.optimized, false);
  if (id == "D_ModuleInfo" || id == "D_Exceptions" || id == "D_TypeInfo") {
    return c.betterC ? Decision::kUndecided : Decision::kActive;
  }
  // assert, D_Invariants, D_PreConditions, D_PostConditions: on unless a
  // switch turns checks off.
  return c.checksChanged ? Decision::kUndecided : Decision::kActive;
}

Decision decideTargetIdentifier(const CompileConditions& c, std::string_view id) {
  if (c.hiddenSwitches || c.otherTarget) return Decision::kUndecided;
  if (listContains(c.targetSure, id)) return Decision::kActive;
  if (listContains(c.targetPossible, id)) return Decision::kUndecided;
  return Decision::kInactive;
}

}  // namespace

bool isLevel(std::string_view id) { return !id.empty() && dbytes::isDigit(id.front()); }

CompileConditions conditionsOf(const StringList& switches, bool hiddenSwitches,
                               StringList targetSure, StringList targetPossible) {
  CompileConditions conditions;
  conditions.hiddenSwitches = hiddenSwitches;
  conditions.targetSure = std::move(targetSure);
  conditions.targetPossible = std::move(targetPossible);
  for (const std::string& item : switches) readConditionSwitch(item, conditions);
  return conditions;
}

Decision decideVersion(const CompileConditions& c, std::string_view id, bool setInFile) {
  if (id == "all" || id == "D_Version2") return Decision::kActive;
  if (id == "none") return Decision::kInactive;
  if (isLevel(id)) return Decision::kUndecided;
  if (const Predefined* entry = predefined(id)) {
    switch (entry->kind) {
      case Kind::kCompiler:
        return Decision::kUndecided;
      case Kind::kTarget:
        return decideTargetIdentifier(c, id);
      case Kind::kSwitch:
        return decideSwitchIdentifier(c, id);
    }
  }
  if (isCompilersOwn(id)) return Decision::kUndecided;
  if (c.hiddenSwitches || setInFile) return Decision::kUndecided;
  return activeWhen(listContains(c.versions, id));
}

Decision decideDebug(const CompileConditions& c, std::optional<std::string_view> id,
                     bool setInFile) {
  if (c.hiddenSwitches) return Decision::kUndecided;
  if (!id) {
    if (c.plainDebug) return Decision::kActive;
  } else if (!isLevel(*id) && listContains(c.debugs, *id)) {
    return Decision::kActive;
  }
  // Debug levels and the plain switch's effect on named regions differ
  // between compiler versions.
  if (c.anyDebugSwitch || setInFile) return Decision::kUndecided;
  return Decision::kInactive;
}

Decision decideUnittest(const CompileConditions& c) {
  if (c.hiddenSwitches) return Decision::kUndecided;
  return activeWhen(c.unittests);
}

}  // namespace kestrum
