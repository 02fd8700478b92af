#pragma once

// The version identifiers that D compilers predefine for a target system,
// as data: those every compiler sets for it, and those that a compiler, a
// CPU model or a runtime may set. The language predefines none of its other
// target identifiers for it.

#include "util/platform/platform.h"
#include "util/text.h"

namespace kestrum {

struct TargetVersions {
  StringList sure;
  StringList possible;
};

TargetVersions targetVersionsOf(platform::OwnSystem system);

}  // namespace kestrum
