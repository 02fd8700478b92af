#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "driver/settings_phase.h"

namespace kestrum {
namespace {

// The settings file that the package installs beside kestrum.exe is the
// default text byte for byte: a fresh install and a recreated file agree.
TEST(ShippedSettings, AreTheDefaultText) {
  std::ifstream in(KESTRUM_SHIPPED_SETTINGS, std::ios::binary);
  ASSERT_TRUE(in) << KESTRUM_SHIPPED_SETTINGS;
  const std::string shipped(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(shipped, kDefaultSettingsText);
}

}  // namespace
}  // namespace kestrum
