#include "driver/entry_checks.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_name.h"
#include "support/failure.h"
#include "util/failure.h"

namespace kestrum {
namespace {

struct EntryCase {
  const char* what;
  std::string entry;
  std::string message;  // empty: cmd carries the entry
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class CarriedByCmd : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CarriedByCmd, RefusesControlBytesOtherThanTab) {
  const EntryCase& c = GetParam();
  const LineEntries entries = lineEntries({"a.d"}, {}, {c.entry}, {});
  if (c.message.empty()) {
    EXPECT_NO_THROW(checkCarriedByCmd("dmd", entries));
    return;
  }
  EXPECT_EQ(support::failureMessage([&] { checkCarriedByCmd("dmd", entries); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriedByCmd,
    ::testing::Values(
        EntryCase{"plain", "-O", ""}, EntryCase{"tab", "a\tb.lib", ""},
        EntryCase{"blank and DEL", "my\x7F file.d", ""}, EntryCase{"ANSI letter", "caf\xE9.d", ""},
        EntryCase{"line feed", "a.d\nmarker",
                  "\"a.d\\nmarker\" holds a control character, which the command interpreter "
                  "cannot pass on"},
        EntryCase{"carriage return", "\rmarker",
                  "\"\\rmarker\" holds a control character, which the command interpreter "
                  "cannot pass on"},
        EntryCase{"zero byte", std::string("-x\0y", 4),
                  "\"-x\\x00y\" holds a control character, which the command interpreter "
                  "cannot pass on"},
        EntryCase{"escape with a tab beside it", "\x1B[1m\t\x1F",
                  "\"\\x1B[1m\\t\\x1F\" holds a control character, which the command "
                  "interpreter cannot pass on"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
      return support::caseName(info.param.what);
    });

// The compiler first, then the entries in line order: the first text that
// cmd cannot carry is named.
TEST(CarriedByCmd, NamesTheCompilerBeforeTheEntries) {
  EXPECT_EQ(support::failureMessage(
                [] { checkCarriedByCmd("ldmd2\x1B", lineEntries({"a\n.d"}, {}, {}, {})); }),
            "\"ldmd2\\x1B\" holds a control character, which the command interpreter cannot "
            "pass on");
}

// cmd toggles its quoting at every double quote, a backslash before it
// included, so only their number counts.
TEST(QuotesPaired, OddNumberOfQuotesIsUnpaired) {
  for (const char* paired : {"", "-O", "\"my lib.lib\"", "-I\"a b\"\\c\"d\"", "\"\"",
                             "-L/LIBPATH:\"C:\\libs\"", "a\\\"b\\\""}) {
    EXPECT_FALSE(holdsUnpairedQuote(paired)) << paired;
  }
  for (const char* unpaired :
       {"\"", "a\"b", "-L/LIBPATH:\"C:\\libs", "\"a\"b\"", "x\\\"", "\"\"\"\"\""}) {
    EXPECT_TRUE(holdsUnpairedQuote(unpaired)) << unpaired;
  }
}

// The compiler first, then the entries in line order.
TEST(QuotesPaired, FailureNamesTheFirstUnpairedText) {
  EXPECT_NO_THROW(
      checkQuotesPaired("\"C:\\D\\dmd\"", lineEntries({"a.d"}, {}, {"\"b c\".lib"}, {})));
  EXPECT_EQ(support::failureMessage(
                [] { checkQuotesPaired("dmd", lineEntries({"a.d"}, {}, {"a\"b"}, {"x\"&pw"})); }),
            "\"a\"b\" holds an odd number of double quotes, which would change how the command "
            "interpreter reads the rest of the compiler line");
  EXPECT_EQ(support::failureMessage(
                [] { checkQuotesPaired("ld\"c", lineEntries({"a\"b.d"}, {}, {}, {})); }),
            "\"ld\"c\" holds an odd number of double quotes, which would change how the command "
            "interpreter reads the rest of the compiler line");
}

TEST(SwitchEncoding, EverySwitchIsChecked) {
  const std::string bad = "-I\xE9x";
  const auto check = [](const StringList& switches) {
    checkSwitchEncoding(lineEntries({}, {}, {}, switches));
  };
  EXPECT_NO_THROW(check({}));
  EXPECT_NO_THROW(check({"-O", "-Icaf\xC3\xA9", "-clean"}));
  for (const StringList& switches : {StringList{bad, "-O"}, StringList{"-O", bad, "-g"},
                                     StringList{"-O", "-g", bad}, StringList{"-a\xC3"}}) {
    EXPECT_EQ(support::failureMessage([&] { check(switches); }), kInvalidUtf8)
        << ::testing::PrintToString(switches);
  }
}

}  // namespace
}  // namespace kestrum
