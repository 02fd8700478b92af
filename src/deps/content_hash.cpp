#include "deps/content_hash.h"

// Header-only: the whole hash is compiled here, in both builds, and no
// library is linked.
#define XXH_INLINE_ALL
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace kestrum {

std::uint64_t contentHash(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace kestrum
