#pragma once

// Which conditional-compilation regions of D source are surely compiled,
// surely not compiled, or left to the compiler: decided from the compiler
// switches of the run, the version identifiers that the build's own target
// predefines and what one file sets for itself.

#include <optional>
#include <string_view>

#include "util/text.h"

namespace kestrum {

enum class Decision { kActive, kInactive, kUndecided };

// What the switches of one run say about conditional compilation.
struct CompileConditions {
  StringList versions;  // -version=X identifiers
  StringList debugs;    // -debug=X identifiers
  bool anyDebugSwitch = false;
  bool plainDebug = false;  // -debug without a value
  bool unittests = false;
  // A response file (@file) may hold any switch, which kestrum does not
  // read: every identifier that a switch could set is undecided.
  bool hiddenSwitches = false;
  // A switch names a target: the build's own target says nothing then.
  bool otherTarget = false;
  // Switches that set or clear the identifiers tied to them.
  bool coverage = false;       // -cov
  bool documentation = false;  // -D
  bool betterC = false;
  bool noBoundsChecks = false;
  bool profileGC = false;
  bool optimized = false;
  bool checksChanged = false;  // -release, -check=..., and their kin
  // The target's identifiers: those every compiler predefines for it, and
  // those that a compiler, a CPU model or a runtime may add.
  StringList targetSure;
  StringList targetPossible;
};

// The conditions of a run from its switches (command line and settings),
// whether it hands the compiler a response file, and the identifiers of the
// build's own target.
CompileConditions conditionsOf(const StringList& switches, bool hiddenSwitches,
                               StringList targetSure, StringList targetPossible);

// A version or debug level: an integer literal in any of D's forms (12,
// 1_000, 0x1F, 0b101, 7u). Nothing else that a condition names starts with
// a digit.
bool isLevel(std::string_view id);

// version(id). `setInFile` when the file holds "version = id;".
Decision decideVersion(const CompileConditions& conditions, std::string_view id, bool setInFile);
// debug (no identifier) or debug(id). `setInFile` when the file holds a
// "debug = ...;" that could set it.
Decision decideDebug(const CompileConditions& conditions, std::optional<std::string_view> id,
                     bool setInFile);
Decision decideUnittest(const CompileConditions& conditions);

}  // namespace kestrum
