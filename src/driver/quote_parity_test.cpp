#include "driver/quote_parity.h"

#include <gtest/gtest.h>

#include "support/failure.h"

namespace kestrum {
namespace {

// cmd toggles its quoting at every double quote, a backslash before it
// included, so only their number counts.
TEST(QuoteParity, OddNumberOfQuotesIsUnpaired) {
  for (const char* paired : {"", "-O", "\"my lib.lib\"", "-I\"a b\"\\c\"d\"", "\"\"",
                             "-L/LIBPATH:\"C:\\libs\"", "a\\\"b\\\""}) {
    EXPECT_FALSE(holdsUnpairedQuote(paired)) << paired;
  }
  for (const char* unpaired :
       {"\"", "a\"b", "-L/LIBPATH:\"C:\\libs", "\"a\"b\"", "x\\\"", "\"\"\"\"\""}) {
    EXPECT_TRUE(holdsUnpairedQuote(unpaired)) << unpaired;
  }
}

TEST(QuoteParity, FailureNamesTheFirstUnpairedEntry) {
  EXPECT_NO_THROW(checkQuotesPaired({}));
  EXPECT_NO_THROW(checkQuotesPaired({"a.d", "\"b c\".lib"}));
  EXPECT_EQ(support::failureMessage([] {
              checkQuotesPaired({"a.d", "a\"b", "x\"&pw"});
            }),
            "\"a\"b\"" + std::string(kUnpairedQuote));
}

}  // namespace
}  // namespace kestrum
