#pragma once

// The files that a source text reads at compile time: the import
// expressions 'import("name")', whose file the compiler looks up in its
// string-import folders (-J), and the libraries that 'pragma(lib, "name")'
// hands the linker.

#include <string_view>

#include "util/text.h"

namespace kestrum {

struct StringImports {
  // The names of the plain string literals, in text order, each once.
  StringList names;
  // Some "import(" holds no plain string literal alone ('import(name ~
  // ".txt")', an escape sequence): which file it reads is the compiler's
  // business alone.
  bool nonLiteral = false;
  // The libraries named by 'pragma(lib, "name")' with a plain literal, in
  // text order, each once: the linker reads them.
  StringList libraries;
  // Some "pragma(lib, ...)" names its library with no plain literal.
  bool nonLiteralLibrary = false;
};

// Read as D reads the text: "import" and "(" with comments between are one
// call, and an "import(" in a comment is nothing. One inside a string
// literal counts, read on the literal's text (a mixin may compile it), so
// that a run may build when it need not, never the other way round. The
// same holds for "pragma(lib, ...)".
StringImports findStringImports(std::string_view text);

}  // namespace kestrum
