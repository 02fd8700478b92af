#include "deps/text_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace kestrum {
namespace {

// Random inserts, erases, lookups and values over a small alphabet of texts (so
// that they meet again, also after an erase), checked against the standard
// map at every step, through several growths of the table.
TEST(TextSet, AgreesWithTheStandardMapThroughGrowthAndErasure) {
  std::mt19937 random(14);
  TextSet set;
  std::unordered_map<std::string, std::uint32_t> expected;
  const auto expectedValue = [&](const std::string& text) {
    const auto found = expected.find(text);
    return found == expected.end() ? TextSet::kNoValue : found->second;
  };
  for (int step = 0; step < 200000; ++step) {
    const std::string text = "m" + std::to_string(random() % 3000);
    const auto value = static_cast<std::uint32_t>(step);
    switch (random() % 6) {
      case 0:
        set.erase(text);
        expected.erase(text);
        break;
      case 1:
        ASSERT_EQ(set.contains(text), expected.count(text) != 0) << step;
        ASSERT_EQ(set.valueOf(text), expectedValue(text)) << step;
        break;
      case 2:
        set.setValue(text, value);
        if (expected.count(text) != 0) expected[text] = value;
        break;
      default:
        ASSERT_EQ(set.insert(text, value), expected.emplace(text, value).second) << step;
        break;
    }
    ASSERT_EQ(set.size(), expected.size());
  }
  for (const auto& [text, value] : expected) EXPECT_EQ(set.valueOf(text), value) << text;
}

TEST(TextSet, EmptyTextAndTextsThatDifferOnlyInLength) {
  TextSet set;
  EXPECT_FALSE(set.contains(""));
  EXPECT_TRUE(set.insert(""));
  EXPECT_FALSE(set.insert(""));
  EXPECT_TRUE(set.insert("a"));
  EXPECT_TRUE(set.insert(std::string("a\0", 2)));
  EXPECT_TRUE(set.contains(""));
  set.erase("a");
  EXPECT_FALSE(set.contains("a"));
  EXPECT_TRUE(set.contains(std::string("a\0", 2)));
}

}  // namespace
}  // namespace kestrum
