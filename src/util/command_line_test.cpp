#include "util/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrum {
namespace {

using namespace std::string_literals;

TEST(CommandLineTail, SkipsTheProgramNameAndTheBytesAfterIt) {
  struct Case {
    std::string commandLine;
    std::string tail;
  };
  const Case cases[] = {
      {"kestrum a.d -O", "a.d -O"},
      {"kestrum", ""},
      {"", ""},
      {"kestrum   \t a.d", "a.d"},
      {"\"c:\\my tools\\kestrum.exe\" a.d", "a.d"},
      {"c:\\my\" \"tools\\kestrum a.d", "a.d"},  // quotes inside the name
      {"\"c:\\unclosed a.d -O", ""},
      {"kestrum\ta.d", "a.d"},
      // After the name every byte 0x01..0x20 is skipped, not only blanks.
      {"kestrum \x01\r\n\x1F a.d  ", "a.d  "},
      // Other bytes end the skipping; a backslash does not escape a quote.
      {"kestrum \x21x", "\x21x"},
      {"kestrum \x7Fx", "\x7Fx"},
      {"a\\\" b\" c", "c"},
      // In the name only blank and tab end it.
      {"kestrum\na.d b", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.commandLine));
    EXPECT_EQ(commandLineTail(c.commandLine), c.tail);
  }
}

TEST(CommandLineTail, StopsSkippingAtAZeroByte) { EXPECT_EQ(commandLineTail("k \0 a"s), "\0 a"s); }

// Only a blank or a tab separates arguments; a line end stays.
TEST(WithoutArgumentBlanks, DropsBlanksAndTabsAtBothEndsOnly) {
  EXPECT_EQ(withoutArgumentBlanks(" \t my file.d\t "), "my file.d");
  EXPECT_EQ(withoutArgumentBlanks("\n-I\r"), "\n-I\r");
  EXPECT_EQ(withoutArgumentBlanks(" \t"), "");
}

TEST(SplitCommandLine, RuntimeRules) {
  struct Case {
    std::string tail;
    StringList arguments;
  };
  const Case cases[] = {
      {"a.d \"my dir\\b.d\" -O", {"a.d", "my dir\\b.d", "-O"}},
      {"", {}},
      {" \t ", {}},
      {"  a \t\t b  ", {"a", "b"}},
      {"*.d", {"*.d"}},
      // Quotes toggle anywhere in an argument and are removed.
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"\"\"\"", {""}},
      {"\"a\"\"b\"", {"ab"}},
      {"\"unclosed arg", {"unclosed arg"}},
      {"\"a\tb\"", {"a\tb"}},
      // Backslashes: literal unless directly before a quote.
      {"a\\b\\\\c\\", {"a\\b\\\\c\\"}},
      {"\\\\server\\share", {"\\\\server\\share"}},
      {"\\\"a", {"\"a"}},                 // 1 -> literal quote
      {"\\\\\"a b\"", {"\\a b"}},         // 2 -> 1, quote toggles
      {"\\\\\\\"a", {"\\\"a"}},           // 3 -> 1 and literal quote
      {"\\\\\\\\\" x\"", {"\\\\ x"}},     // 4 -> 2, quote toggles
      {"\"a\\\" b\" c", {"a\" b", "c"}},  // escaped quote inside quotes
      {"\"c:\\dir\\\\\" x", {"c:\\dir\\", "x"}},
      {"a\\ b", {"a\\", "b"}},
      // Only blank and tab separate.
      {"a\nb\rc\vd", {"a\nb\rc\vd"}},
      {"\xE9t\xE9.d", {"\xE9t\xE9.d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tail));
    EXPECT_EQ(splitCommandLine(c.tail), c.arguments);
  }
}

TEST(SplitCommandLine, AppliesToTheTailOfAFullCommandLine) {
  EXPECT_EQ(
      splitCommandLine(commandLineTail("\"C:\\Program Files\\kestrum.exe\"  -clean \"a b.d\"")),
      (StringList{"-clean", "a b.d"}));
}

// Every argument arrives whole: the split of the line gives back the
// program name and each argument as it was, whatever it holds.
TEST(ProgramCommandLine, EachArgumentArrivesWhole) {
  const StringList arguments = {"hello",           "",
                                "two words",       "tab\there",
                                "say \"hi\"",      "\"",
                                "a&b|c<d>e^f",     "%PATH% 100%",
                                "C:\\dir\\",       "C:\\my dir\\",
                                "back\\\\\"slash", "\\\\",
                                "trail\\",         "caf\xC3\xA9 \xE2\x82\xAC"};
  for (const std::string program : {"main.exe", "my dir\\main.exe"}) {
    const std::string line = programCommandLine(program, arguments);
    SCOPED_TRACE(line);
    EXPECT_EQ(splitCommandLine(commandLineTail(line)), arguments);
  }
}

TEST(ProgramCommandLine, PlainArgumentsStayAsTheyAre) {
  EXPECT_EQ(programCommandLine("main.exe", {"hello", "-x=1", "a\\b"}), "main.exe hello -x=1 a\\b");
  EXPECT_EQ(programCommandLine("my dir\\main.exe", {}), "\"my dir\\main.exe\"");
  EXPECT_EQ(programCommandLine("main.exe", {"", "a b", "q\"", "d\\"}),
            "main.exe \"\" \"a b\" \"q\\\"\" d\\");
  EXPECT_EQ(programCommandLine("main.exe", {"a b\\"}), "main.exe \"a b\\\\\"");
}

}  // namespace
}  // namespace kestrum
