#include "deps/text_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

namespace kestrum {
namespace {

// Random inserts, erases and lookups over a small alphabet of texts (so
// that they meet again, also after an erase), checked against the standard
// set at every step, through several growths of the table.
TEST(TextSet, AgreesWithTheStandardSetThroughGrowthAndErasure) {
  std::mt19937 random(14);
  TextSet set;
  std::unordered_set<std::string> expected;
  for (int step = 0; step < 200000; ++step) {
    const std::string text = "m" + std::to_string(random() % 3000);
    switch (random() % 4) {
      case 0:
        set.erase(text);
        expected.erase(text);
        break;
      case 1:
        ASSERT_EQ(set.contains(text), expected.count(text) != 0) << step;
        break;
      default:
        ASSERT_EQ(set.insert(text), expected.insert(text).second) << step;
        break;
    }
    ASSERT_EQ(set.size(), expected.size());
  }
  for (const std::string& text : expected) EXPECT_TRUE(set.contains(text));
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
