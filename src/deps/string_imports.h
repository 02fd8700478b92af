#pragma once

// The files that a source text reads at compile time: the import
// expressions 'import("name")', whose file the compiler looks up in its
// string-import folders (-J).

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

// Not a lexer: an "import(" inside a comment or a string counts too, so a
// run may build when it need not, never the other way round.
StringImports findStringImports(std::string_view text);

}  // namespace kestrum
