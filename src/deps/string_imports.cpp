#include "deps/string_imports.h"

#include <optional>

namespace kestrum {
namespace {

// A byte that continues an identifier: "reimport(" is no import expression.
bool continuesIdentifier(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

// The content of the plain literal at `at` ("name", r"name" or `name`,
// with an optional c, w or d suffix) when ")" follows it; `at` then names
// the ")". Empty for anything else, and for an escape sequence, whose
// meaning is left to the compiler.
std::optional<std::string_view> literalArgument(std::string_view text, std::size_t& at) {
  bool escapes = false;
  char quote = '\0';
  if (at < text.size() && (text[at] == '"' || text[at] == '`')) {
    quote = text[at];
    escapes = quote == '"';
    ++at;
  } else if (at + 1 < text.size() && text[at] == 'r' && text[at + 1] == '"') {
    quote = '"';
    at += 2;
  } else {
    return std::nullopt;
  }
  const std::size_t end = text.find(quote, at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view content = text.substr(at, end - at);
  if (escapes && content.find('\\') != std::string_view::npos) return std::nullopt;
  at = end + 1;
  if (at < text.size() && (text[at] == 'c' || text[at] == 'w' || text[at] == 'd')) ++at;
  at = skipBlanks(text, at);
  if (at >= text.size() || text[at] != ')') return std::nullopt;
  return content;
}

}  // namespace

StringImports findStringImports(std::string_view text) {
  constexpr std::string_view kImport = "import";
  StringImports found;
  for (std::size_t at = text.find(kImport); at != std::string_view::npos;
       at = text.find(kImport, at)) {
    const bool wordStart = at == 0 || !continuesIdentifier(text[at - 1]);
    at = skipBlanks(text, at + kImport.size());
    if (!wordStart || at >= text.size() || text[at] != '(') continue;
    at = skipBlanks(text, at + 1);
    const std::optional<std::string_view> name = literalArgument(text, at);
    if (!name) {
      found.nonLiteral = true;
    } else if (!listContains(found.names, *name)) {
      found.names.emplace_back(*name);
    }
  }
  return found;
}

}  // namespace kestrum
