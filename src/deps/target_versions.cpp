#include "deps/target_versions.h"

#include <cstddef>
#include <iterator>
#include <string_view>

namespace kestrum {
namespace {

using platform::OperatingSystem;

// dmd targets Windows with the Microsoft runtime (and the Digital Mars one
// for 32-bit OMF objects), ldc with the Microsoft runtime or MinGW, gdc
// with MinGW or Cygwin; on x86, x86-64, ARM and AArch64.
TargetVersions windowsVersions() {
  return {{"Windows", "LittleEndian"},
          {"Win32", "Win64", "MinGW", "Cygwin", "CRuntime_Microsoft", "CRuntime_DigitalMars",
           "CRuntime_Newlib", "CppRuntime_Microsoft", "CppRuntime_DigitalMars", "CppRuntime_Clang",
           "CppRuntime_LLVM", "CppRuntime_Gcc", "CppRuntime_GNU", "X86", "X86_64", "ARM",
           "ARM_Thumb", "ARM_HardFloat", "AArch64", "D_InlineAsm_X86", "D_InlineAsm_X86_64",
           "D_LP64", "D_HardFloat", "D_SoftFloat", "D_PIC", "D_PIE", "D_SIMD", "D_AVX", "D_AVX2",
           // ldc's kernels for graphics processors, compiled beside the host's code.
           "NVPTX", "NVPTX64"}};
}

// The CPUs, ABIs and C++ runtimes a POSIX system may be built for: left to
// the compiler.
constexpr std::string_view kPosixPossible[] = {
    "X86",
    "X86_64",
    "ARM",
    "ARM_Thumb",
    "ARM_SoftFloat",
    "ARM_SoftFP",
    "ARM_HardFloat",
    "AArch64",
    "PPC",
    "PPC64",
    "PPC_HardFloat",
    "PPC_SoftFloat",
    "MIPS32",
    "MIPS64",
    "MIPS_O32",
    "MIPS_N32",
    "MIPS_N64",
    "MIPS_HardFloat",
    "MIPS_SoftFloat",
    "RISCV32",
    "RISCV64",
    "SPARC64",
    "S390",
    "SystemZ",
    "LoongArch64",
    "LoongArch_HardFloat",
    "ELFv1",
    "ELFv2",
    "D_InlineAsm_X86",
    "D_InlineAsm_X86_64",
    "D_LP64",
    "D_X32",
    "D_HardFloat",
    "D_SoftFloat",
    "D_PIC",
    "D_PIE",
    "D_SIMD",
    "D_AVX",
    "D_AVX2",
    "CppRuntime_Clang",
    "CppRuntime_LLVM",
    "CppRuntime_Gcc",
    "CppRuntime_GNU",
};

// Unused places are empty.
struct SystemVersions {
  OperatingSystem os;
  std::string_view sure[2];
  std::string_view possible[6];
};

// What each POSIX system adds: the system itself, as the compilers name
// it, and the C runtimes it may be built with.
constexpr SystemVersions kPosixSystems[] = {
    {OperatingSystem::kLinux,
     {"linux"},
     {"Android", "CRuntime_Glibc", "CRuntime_Musl", "CRuntime_Bionic", "CRuntime_UClibc",
      "CRuntime_Newlib"}},
    {OperatingSystem::kMacOS, {"OSX", "Apple"}, {"D_ObjectiveC"}},
    {OperatingSystem::kFreeBSD, {"FreeBSD"}, {}},
    {OperatingSystem::kOpenBSD, {"OpenBSD"}, {}},
    {OperatingSystem::kNetBSD, {"NetBSD"}, {}},
    {OperatingSystem::kDragonFlyBSD, {"DragonFlyBSD"}, {}},
    {OperatingSystem::kSolaris, {"Solaris"}, {}},
};

template <std::size_t N>
void append(StringList& list, const std::string_view (&ids)[N]) {
  for (const std::string_view id : ids) {
    if (!id.empty()) list.emplace_back(id);
  }
}

TargetVersions posixVersions(platform::OwnSystem system) {
  TargetVersions target{{"Posix"}, {std::begin(kPosixPossible), std::end(kPosixPossible)}};
  target.sure.emplace_back(system.bigEndian ? "BigEndian" : "LittleEndian");
  for (const SystemVersions& entry : kPosixSystems) {
    if (entry.os != system.os) continue;
    append(target.sure, entry.sure);
    append(target.possible, entry.possible);
  }
  return target;
}

}  // namespace

TargetVersions targetVersionsOf(platform::OwnSystem system) {
  return system.os == OperatingSystem::kWindows ? windowsVersions() : posixVersions(system);
}

}  // namespace kestrum
