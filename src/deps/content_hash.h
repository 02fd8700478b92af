#pragma once

#include <cstdint>
#include <string_view>

namespace kestrum {

// A fast 64-bit hash of a file's bytes (XXH3): two contents that differ
// give the same value only by a chance of about one in 2^64.
std::uint64_t contentHash(std::string_view bytes);

}  // namespace kestrum
