#pragma once

// A test on the in-memory platform: it starts from an empty current
// directory and reads back files and output as ScratchDir does on disk.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "support/memory_platform.h"
#include "util/console.h"

namespace kestrum::support {

class MemoryFiles : public ::testing::Test {
 public:
  static MemoryPlatform& system() { return MemoryPlatform::instance(); }
  static void put(std::string_view name, std::string_view bytes) { system().put(name, bytes); }
  static std::string contents(std::string_view name) { return system().file(name).value_or(""); }
  static bool exists(std::string_view name) { return system().exists(name); }

  // What the body printed on standard output.
  static std::string printed(const std::function<void()>& body) {
    flushOutput();
    system().out.clear();
    body();
    flushOutput();
    return system().out;
  }

 protected:
  void SetUp() override { system().reset(); }
};

}  // namespace kestrum::support
