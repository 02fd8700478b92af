// Text in the code pages of the Windows layer.

#include <gtest/gtest.h>

#include "util/platform/platform.h"

#ifdef _WIN32
#include "util/platform/ansi.h"
#endif

#include "support/platform_fixture.h"

namespace kestrum::platform {
namespace {

#ifdef _WIN32
// The 95/98/Me family gives its command line and program path in the ANSI
// code page (1252 under Wine). As UTF-8 they must come back byte for byte
// through the conversion that its file calls use.
TEST(AnsiCodePage, BytesBecomeUtf8AndComeBackUnchanged) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  EXPECT_EQ(ansi::toUtf8(""), "");
  EXPECT_EQ(ansi::toUtf8("a.d \"my dir\\b.d\" -O"), "a.d \"my dir\\b.d\" -O");
  EXPECT_EQ(ansi::toUtf8("C:\\Users\\Jos\xE9\\caf\xE9.d"), "C:\\Users\\Jos\xC3\xA9\\caf\xC3\xA9.d");
  EXPECT_EQ(ansi::toUtf8("\x80\xFC\xFF"), "\xE2\x82\xAC\xC3\xBC\xC3\xBF");
  for (int byte = 1; byte < 256; ++byte) {
    const std::string text = "x" + std::string(1, static_cast<char>(byte)) + ".d";
    const std::string utf8 = ansi::toUtf8(text);
    EXPECT_NO_THROW(checkUtf8(utf8)) << byte;
    EXPECT_EQ(ansi::fromUtf8(utf8), text) << byte;
  }
}

// A letter that a code page lacks has no form in it: the system's
// look-alike (L for Ł, µ for Greek μ, e for an e with a separate accent) or
// its "?" would name another file.
TEST(AnsiCodePage, LettersItLacksHaveNoFormInIt) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  for (const char* text : {"\xC5\x81\xC3\xB3\x64\xC5\xBA.d", "\xCE\xBC.d", "e\xCC\x81.d",
                           "\xE6\x97\xA5.d", "\xF0\xA0\x80\x80.d"}) {
    EXPECT_EQ(ansi::fromUtf8(text), std::nullopt) << text;
  }
  EXPECT_THROW(ansi::fromUtf8("\xC5"), Failure);
}

// The interpreter reads the batch file in the OEM code page without a
// console (437 under Wine): its letters come in that code page, and a
// letter it lacks never as a look-alike.
TEST(InterpreterText, ExactInTheConsoleCodePageOrNotAtAll) {
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  if (codePage != 437) GTEST_SKIP() << "console code page " << codePage;
  EXPECT_EQ(interpreterText("dmd a.d -I%OS%"), "dmd a.d -I%OS%");
  EXPECT_EQ(interpreterText("-I\xC3\xA9\xC3\xBC\xCE\xA3"), "-I\x82\x81\xE4");
  for (const char* text :
       {"\xC5\x81ukasz", "\xCE\xBC", "e\xCC\x81", "\xE2\x82\xAC", "\xE6\x97\xA5"}) {
    EXPECT_EQ(interpreterText(text), std::nullopt) << text;
  }
  EXPECT_THROW(interpreterText("\xC5"), Failure);
}
#endif

}  // namespace
}  // namespace kestrum::platform
