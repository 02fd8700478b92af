#pragma once

// Path and text rules. Pure functions over byte strings: no operating-system
// call, no state. Only lowerCased (on bytes from 0x7F), checkUtf8 and
// utf16ToUtf8 can throw, always a Failure with one of the encoding texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

using StringList = std::vector<std::string>;
// A byte index into a text; -1 when nothing was found. Signed for the -1
// and kept at 32 bits, the width the path and text rules are stated in; the
// program takes positions only within lines of a settings file.
using Position = std::int32_t;

inline constexpr const char* kInvalidUtf8 = "4invalid UTF-8 sequence";

bool listContains(const StringList& list, std::string_view item);

// Paths: only "\" and ":" separate components; "/" is an ordinary byte.
inline constexpr std::string_view kPathSeparators = "\\:";
std::string extensionOf(std::string_view path);
std::string baseNameOf(std::string_view path);
std::string directoryOf(std::string_view path);
std::string withExtension(std::string_view path, std::string_view extension);
// The Windows name of `name` in `folder`: a backslash between them, none
// added after a folder that ends in one (or in "/"); the name alone for an
// empty folder, which is the current directory.
std::string inFolder(std::string_view folder, std::string_view name);

std::string lowerCased(std::string_view text);

// Equal but for the letter case of A to Z; other bytes as they are, so
// that no text can make it throw.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Space, TAB, LF, VT, FF, CR. Inline: the scanner asks it of every byte.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A UTF-8 byte-order mark is no part of a source text.
inline std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}
StringList splitAtBlanks(std::string_view text);
// The text without the bytes of `bytes` at its start and its end.
std::string_view withoutOuter(std::string_view text, std::string_view bytes);
// The text without the blanks of isBlank at its start and its end.
std::string_view withoutOuterBlanks(std::string_view text);
StringList splitAtSeparator(std::string_view text, std::string_view separator);
std::string joinWithSeparator(const StringList& items, std::string_view separator);

Position findFirst(std::string_view text, std::string_view pattern);
Position findLast(std::string_view text, std::string_view pattern);
std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement);
StringList splitIntoLines(std::string_view text);

// Length of the longest prefix of whole, well-formed UTF-8 sequences.
std::size_t wellFormedUtf8Prefix(std::string_view text);
// The same length, and whether that prefix holds a zero byte, from one pass
// over the text.
struct Utf8Prefix {
  std::size_t length = 0;
  bool holdsZeroByte = false;
};
Utf8Prefix measureUtf8Prefix(std::string_view text);
// Throws Failure(kInvalidUtf8) unless the text is well-formed UTF-8 (RFC 3629).
void checkUtf8(std::string_view text);
// Little-endian UTF-16 bytes to UTF-8; a byte-order mark is kept.
std::string utf16ToUtf8(std::string_view bytes);
// Appends the shortest UTF-8 form of a code point below 0x110000.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace kestrum
