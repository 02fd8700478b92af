#include "deps/listed_files.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kestrum {
namespace {

using platform::FileIdentity;

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// Volumes by name, answered as the system would; every question is counted.
class FakeVolumes {
 public:
  explicit FakeVolumes(std::map<std::string, std::uint64_t> volumes)
      : volumes_(std::move(volumes)) {}
  ListedFiles::VolumeLookup lookup() {
    return [this](const std::string& name) -> std::optional<std::uint64_t> {
      ++asked_[name];
      const auto found = volumes_.find(name);
      if (found == volumes_.end()) return std::nullopt;
      return found->second;
    };
  }
  int asked(const std::string& name) const {
    const auto found = asked_.find(name);
    return found == asked_.end() ? 0 : found->second;
  }
  int askedInAll() const {
    int total = 0;
    for (const auto& [name, count] : asked_) total += count;
    return total;
  }

 private:
  std::map<std::string, std::uint64_t> volumes_;
  std::map<std::string, int> asked_;
};

std::optional<FileIdentity> index(std::uint64_t value) { return FileIdentity{value, std::nullopt}; }

TEST(ListedFiles, IndexZeroOrAllOnesIsNoIdentity) {
  EXPECT_FALSE(isUsableFileIndex(0));
  EXPECT_FALSE(isUsableFileIndex(kAllOnes));
  EXPECT_TRUE(isUsableFileIndex(1));
  EXPECT_TRUE(isUsableFileIndex(kAllOnes - 1));

  // On a volume that gives such an index for every file, each module is a
  // file of its own, and only the same text is the same entry.
  for (const std::uint64_t unusable : {std::uint64_t{0}, kAllOnes}) {
    FakeVolumes volumes({{"main.d", 7}, {".\\a.d", 7}});
    ListedFiles listed(volumes.lookup());
    listed.add("main.d", FileIdentity{unusable, 7});
    auto other = std::optional<FileIdentity>(FileIdentity{unusable, 7});
    EXPECT_FALSE(listed.lists(".\\a.d", other));
    auto same = std::optional<FileIdentity>(FileIdentity{unusable, 7});
    EXPECT_TRUE(listed.lists("main.d", same));
    EXPECT_EQ(volumes.askedInAll(), 0);
  }
}

TEST(ListedFiles, EqualIndexesAreOneFileOnlyOnOneVolume) {
  FakeVolumes volumes({{"a.d", 1}, {".\\A.d", 1}, {"x:\\a.d", 2}});
  ListedFiles listed(volumes.lookup());
  listed.add("a.d", index(42));

  auto otherSpelling = index(42);
  EXPECT_TRUE(listed.lists(".\\A.d", otherSpelling));
  auto otherVolume = index(42);
  EXPECT_FALSE(listed.lists("x:\\a.d", otherVolume));
  // A volume that cannot be told decides nothing: the files count as two.
  auto unknownVolume = index(42);
  EXPECT_FALSE(listed.lists("gone.d", unknownVolume));

  // Volumes given with the index are taken as they are.
  ListedFiles known(volumes.lookup());
  known.add("b.d", FileIdentity{9, 5});
  auto sameVolume = std::optional<FileIdentity>(FileIdentity{9, 5});
  auto differentVolume = std::optional<FileIdentity>(FileIdentity{9, 6});
  EXPECT_TRUE(known.lists(".\\b.d", sameVolume));
  EXPECT_FALSE(known.lists(".\\c.d", differentVolume));
  EXPECT_EQ(volumes.asked(".\\b.d") + volumes.asked(".\\c.d") + volumes.asked("b.d"), 0);
}

TEST(ListedFiles, VolumeIsAskedOnlyWhereIndexesAreEqualAndOnce) {
  FakeVolumes volumes({{"main.d", 1}, {".\\x.d", 1}, {".\\y.d", 1}});
  ListedFiles listed(volumes.lookup());
  listed.add("main.d", index(10));
  for (std::uint64_t i = 11; i < 1000; ++i) {
    const std::string name = ".\\m" + std::to_string(i) + ".d";
    auto identity = index(i);
    ASSERT_FALSE(listed.lists(name, identity));
    listed.add(name, identity);
  }
  EXPECT_EQ(volumes.askedInAll(), 0);

  auto x = index(10);
  EXPECT_TRUE(listed.lists(".\\x.d", x));
  auto y = index(10);
  EXPECT_TRUE(listed.lists(".\\y.d", y));
  EXPECT_EQ(volumes.asked("main.d"), 1);
  EXPECT_EQ(volumes.asked(".\\x.d"), 1);
}

TEST(ListedFiles, RemovingTheLastEntryForgetsItsTextAndIndex) {
  FakeVolumes volumes({{"a.d", 1}, {".\\b.d", 1}, {".\\c.d", 1}});
  ListedFiles listed(volumes.lookup());
  listed.add("a.d", index(1));
  listed.add(".\\b.d", index(2));
  listed.removeLast();
  EXPECT_FALSE(listed.listsText(".\\b.d"));
  auto c = index(2);
  EXPECT_FALSE(listed.lists(".\\c.d", c));
  EXPECT_TRUE(listed.listsText("a.d"));
}

// An entry is found at its position by its text or as the same file, the
// latest one of an index after an earlier one was taken back; a resolved
// module name gives the position it was set to, the first mark too.
TEST(ListedFiles, FindGivesThePositionOfTheEntryThatListsIt) {
  FakeVolumes volumes({{"a.d", 1}, {".\\b.d", 1}, {".\\c.d", 1}, {".\\B.D", 1}, {".\\C.D", 1}});
  ListedFiles listed(volumes.lookup());
  listed.add("a.d", index(1));
  listed.add(".\\b.d", index(2));
  listed.removeLast();
  listed.add(".\\c.d", index(2));
  std::optional<FileIdentity> none;
  EXPECT_EQ(listed.findText("a.d"), 0u);
  EXPECT_EQ(listed.findText(".\\c.d"), 1u);
  EXPECT_EQ(listed.findText(".\\b.d"), ListedFiles::kNoEntry);
  EXPECT_EQ(listed.find(".\\c.d", none), 1u);
  auto otherSpelling = index(2);
  EXPECT_EQ(listed.find(".\\C.D", otherSpelling), 1u);
  auto unknown = index(3);
  EXPECT_EQ(listed.find(".\\B.D", unknown), ListedFiles::kNoEntry);

  std::size_t before = 7;
  EXPECT_TRUE(listed.markResolved("util", &before));
  EXPECT_EQ(listed.fileOf("util"), ListedFiles::kNoEntry);
  listed.setFileOf("util", 1);
  EXPECT_FALSE(listed.markResolved("util", &before));
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(listed.fileOf("util"), 1u);
  EXPECT_EQ(listed.fileOf("other"), ListedFiles::kNoEntry);
}

}  // namespace
}  // namespace kestrum
