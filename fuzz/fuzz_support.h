#pragma once

// Shared pieces of the fuzz targets: the mismatch check, a UTF-8 reference
// written from the byte table of RFC 3629 (independent of the product's
// decoder), and a capture of standard output for the targets that print.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "deps/conditions.h"

namespace kestrum::fuzz {

// A mismatch between product and reference is a finding: report what
// differed and stop the way libFuzzer records as a crash.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\nmismatch: %s\n", what);
  __builtin_trap();
}

// A run's conditions from one byte: each bit adds a switch.
inline CompileConditions conditionsFrom(unsigned char bits) {
  const char* const switches[] = {
      "-unittest", "-debug", "-debug=Trace", "-version=Extra", "-mtriple=x86_64-linux", "-release"};
  StringList chosen;
  for (int bit = 0; bit < 6; ++bit) {
    if (bits & (1u << bit)) chosen.emplace_back(switches[bit]);
  }
  return conditionsOf(chosen, (bits & 0x40) != 0, {"Windows", "LittleEndian"}, {"Win64", "X86_64"});
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// One row of the well-formed byte sequences table: lead bytes in
// [leadLow, leadHigh] take `length` bytes in all; the second byte lies in
// [secondLow, secondHigh], every later one in 80..BF.
struct Utf8Row {
  unsigned char leadLow, leadHigh, secondLow, secondHigh;
  std::size_t length;
};

inline constexpr Utf8Row kUtf8Rows[] = {
    {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// Length of the well-formed sequence at `at` (0 when there is none) and its
// code point.
inline std::size_t referenceUtf8Sequence(std::string_view text, std::size_t at,
                                         char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  for (const Utf8Row& row : kUtf8Rows) {
    if (byte(0) < row.leadLow || byte(0) > row.leadHigh) continue;
    if (text.size() - at < row.length) return 0;
    if (row.length == 1) {
      codePoint = byte(0);
      return 1;
    }
    if (byte(1) < row.secondLow || byte(1) > row.secondHigh) return 0;
    static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t value = byte(0) & kLeadMask[row.length];
    for (std::size_t i = 1; i < row.length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
      value = value * 64 + (byte(i) - 0x80);
    }
    codePoint = value;
    return row.length;
  }
  return 0;
}

// Length of the longest prefix made of whole well-formed sequences.
inline std::size_t referenceUtf8Prefix(std::string_view text) {
  std::size_t at = 0;
  char32_t ignored = 0;
  while (at < text.size()) {
    const std::size_t length = referenceUtf8Sequence(text, at, ignored);
    if (length == 0) break;
    at += length;
  }
  return at;
}

inline bool referenceIsUtf8(std::string_view text) {
  return referenceUtf8Prefix(text) == text.size();
}

// The code points of well-formed text.
inline std::vector<char32_t> referenceCodePoints(std::string_view text) {
  std::vector<char32_t> codePoints;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    const std::size_t length = referenceUtf8Sequence(text, at, c);
    if (length == 0) break;
    codePoints.push_back(c);
    at += length;
  }
  return codePoints;
}

inline std::string referenceUtf8Encoding(char32_t c) {
  std::string out;
  const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits & 0xFF)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 + c / 64);
    put(0x80 + c % 64);
  } else if (c < 0x10000) {
    put(0xE0 + c / 4096);
    put(0x80 + c / 64 % 64);
    put(0x80 + c % 64);
  } else {
    put(0xF0 + c / 262144);
    put(0x80 + c / 4096 % 64);
    put(0x80 + c / 64 % 64);
    put(0x80 + c % 64);
  }
  return out;
}

// Standard output redirected into an anonymous in-memory file, so that what
// the product prints can be read back and compared.
class CapturedStdout {
 public:
  CapturedStdout() {
    const int file = ::memfd_create("kestrum-fuzz-stdout", 0);
    check(file >= 0 && ::dup2(file, STDOUT_FILENO) == STDOUT_FILENO, "capturing standard output");
    ::close(file);
  }

  void clear() {
    check(::ftruncate(STDOUT_FILENO, 0) == 0 && ::lseek(STDOUT_FILENO, 0, SEEK_SET) == 0,
          "clearing captured output");
  }

  std::string contents() const {
    const off_t size = ::lseek(STDOUT_FILENO, 0, SEEK_END);
    check(size >= 0, "sizing captured output");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::pread(STDOUT_FILENO, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(done));
      check(got > 0, "reading captured output");
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }
};

}  // namespace kestrum::fuzz
