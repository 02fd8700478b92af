#include "driver/quote_parity.h"

#include <algorithm>

#include "util/failure.h"

namespace kestrum {

bool holdsUnpairedQuote(std::string_view entry) {
  return std::count(entry.begin(), entry.end(), '"') % 2 != 0;
}

void checkQuotesPaired(const StringList& entries) {
  for (const std::string& entry : entries) {
    if (holdsUnpairedQuote(entry)) {
      throw Failure("\"" + entry + "\"" + std::string(kUnpairedQuote));
    }
  }
}

}  // namespace kestrum
