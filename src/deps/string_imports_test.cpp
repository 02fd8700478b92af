#include "deps/string_imports.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/region_reference.h"

namespace kestrum {
namespace {

struct Case {
  std::string_view what;
  std::string_view text;
  StringList names;
  bool nonLiteral;
  StringList libraries;
  bool nonLiteralLibrary;
};

// Each case is one that a reading of the text other than D's gets wrong.
const Case kCases[] = {
    {"comments between the keyword and its parenthesis",
     "enum a = import/**/(\"a.txt\"); enum b = import //x\n(`b.txt`); enum c = import /+ +/ ( "
     "/* */ r\"c.txt\" /* */ );",
     {"a.txt", "b.txt", "c.txt"},
     false,
     {},
     false},
    {"an import( in a comment is nothing",
     "// handle missing semicolon following import (if there is another import\n/* import(\"x\") "
     "*/ /+ import(y) +/",
     {},
     false,
     {},
     false},
    {"one in a string literal is read on the literal's text",
     "mixin(`enum e = import(\"e.txt\");`); auto s = \"import(\" ~ name ~ \")\";",
     {"e.txt"},
     true,
     {},
     false},
    {"a literal that only mentions the call names no file",
     "put(\"import (\"); put(`import(`c);",
     {},
     false,
     {},
     false},
    {"a literal whose call a mixin completes is the mixin's",
     "mixin(\"enum e = import( \"c ~ name ~ \");\");",
     {},
     true,
     {},
     false},
    {"a token string is code",
     "mixin(q{ enum e = import(/* */ \"e.txt\"); });",
     {"e.txt"},
     false,
     {},
     false},
    {"a comment opener inside a string hides nothing",
     "auto s = \"src/*.d\"; enum a = import(\"a.txt\"); // */",
     {"a.txt"},
     false,
     {},
     false},
    {"nothing after __EOF__",
     "enum a = import(\"a.txt\"); __EOF__ import(\"b.txt\")",
     {"a.txt"},
     false,
     {},
     false},
    {"libraries named with a plain literal, each once, in text order",
     "pragma(lib, \"sqlite3\"); pragma( lib , /* the import library */ `user32.lib` ); "
     "pragma(lib, \"sqlite3\"); pragma(msg, \"x\"); pragma(libs, \"y\");",
     {},
     false,
     {"sqlite3", "user32.lib"},
     false},
    {"a library named otherwise",
     "pragma(lib, name); // pragma(lib, other)\n",
     {},
     false,
     {},
     true},
    {"a library named in a mixin's text", "mixin(`pragma(lib, \"z\");`);", {}, false, {"z"}, false},
};

TEST(StringImports, AreReadAsDReadsThem) {
  for (const Case& c : kCases) {
    const StringImports found = findStringImports(c.text);
    EXPECT_EQ(found.names, c.names) << c.what;
    EXPECT_EQ(found.nonLiteral, c.nonLiteral) << c.what;
    EXPECT_EQ(found.libraries, c.libraries) << c.what;
    EXPECT_EQ(found.nonLiteralLibrary, c.nonLiteralLibrary) << c.what;
    const reference::FoundStringImports expected = reference::findStringImports(c.text);
    EXPECT_EQ(StringList(expected.names.begin(), expected.names.end()), c.names) << c.what;
    EXPECT_EQ(expected.nonLiteral, c.nonLiteral) << c.what << " (reference)";
    EXPECT_EQ(StringList(expected.libraries.begin(), expected.libraries.end()), c.libraries)
        << c.what;
    EXPECT_EQ(expected.nonLiteralLibrary, c.nonLiteralLibrary) << c.what << " (reference)";
  }
}

}  // namespace
}  // namespace kestrum
