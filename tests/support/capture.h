#pragma once

// What a test printed through the console layer.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/console.h"

namespace kestrum::support {

// Runs the body with standard output captured and gives what it printed,
// flushed, with line ends as "\n": the capture reads its file in text mode
// on Windows. The exact bytes are checked black-box.
inline std::string printedLines(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  try {
    body();
  } catch (...) {
    flushOutput();
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  flushOutput();
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::string lines;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    lines.push_back(out[i]);
  }
  return lines;
}

}  // namespace kestrum::support
