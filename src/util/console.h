#pragma once

// Console output and the process top level.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrum {

// Replaces each "%s" of the format by the next value and "%%" by "%"; values
// are copied as they are.
std::string formatText(std::string_view format, std::initializer_list<std::string_view> values);

// Writes the formatted line and a line end to standard output. The text must
// be well-formed UTF-8: at the first malformed sequence the bytes before it
// stay written, no line end follows and Failure(kInvalidUtf8) is thrown.
void printLine(std::string_view format, std::initializer_list<std::string_view> values = {});
// Writes the text unchanged, with no line end.
void printText(std::string_view text);
// Writes out what standard output holds buffered.
void flushOutput();

inline constexpr std::string_view kErrorPrefix = "Error: ";
inline constexpr std::string_view kWarningPrefix = "Warning: ";

// Writes "Warning: ", the text and a line end to standard error, after what
// standard output holds buffered, so that a console shows both in order.
void printWarning(std::string_view text);

// Runs the program body; a failure escaping it is reported on standard error
// as "Error: " and its message (no line end) and gives status 1. Standard
// output is flushed in either case.
int runGuarded(const std::function<int()>& body);

}  // namespace kestrum
