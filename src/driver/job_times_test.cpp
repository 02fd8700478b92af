#include "driver/job_times.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrum {
namespace {

TEST(JobTimes, LinesReadBackAndDamagedOnesLeftOut) {
  const JobTimes times{{1, 250000, "main.d"}, {2, 0, ".\\a b.d"}};
  EXPECT_EQ(jobTimesText(times), "1 250000 main.d\n2 0 .\\a b.d\n");
  const JobTimes read = parseJobTimes(jobTimesText(times) +
                                      "0 5 zero-group.d\n"
                                      "3 x.d\n"
                                      "3 7\n"
                                      "3  7 two-blanks.d\n"
                                      "99999999999999999999999 1 overflow.d\n"
                                      "4 9 crlf.d\r\n"
                                      "5 9 last.d");
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[1].name, ".\\a b.d");
  EXPECT_EQ(read[1].group, 2u);
  EXPECT_EQ(read[2].name, "crlf.d");
  EXPECT_EQ(read[3].cost, 9u);
  EXPECT_EQ(read[3].name, "last.d");
}

TEST(JobTimes, CostsAreTheMeasuredOnesElseBytesAtTheirRate) {
  const StringList sources{"a.d", "b.d", "c.d", "d.d"};
  const std::vector<std::uint64_t> bytes{100, 200, 300, 400};
  // Nothing measured: the bytes.
  EXPECT_EQ(estimatedCosts(sources, bytes, {}), bytes);
  EXPECT_EQ(estimatedCosts(sources, bytes, {{1, 0, "a.d"}, {1, 5, "gone.d"}}), bytes);
  // a and b cost 9000 for 300 bytes: c and d at 30 a byte.
  EXPECT_EQ(estimatedCosts(sources, bytes, {{1, 1000, "a.d"}, {2, 8000, "b.d"}}),
            (std::vector<std::uint64_t>{1000, 8000, 9000, 12000}));
  // Measured sources of no bytes: the others cost what they cost on average.
  EXPECT_EQ(estimatedCosts(sources, {0, 0, 10, 10}, {{1, 1000, "a.d"}, {2, 3000, "b.d"}}),
            (std::vector<std::uint64_t>{1000, 3000, 2000, 2000}));
}

TEST(JobTimes, RememberedGroupsTakeNewModulesIntoTheLightest) {
  const StringList sources{"a.d", "b.d", "c.d"};
  const std::vector<std::uint64_t> costs{1, 1, 1};
  const JobTimes times{{2, 1, "b.d"}, {1, 1, "a.d"}, {1, 1, "c.d"}};
  EXPECT_EQ(rememberedGroups(sources, 1, costs, times, 2), (Groups{{0, 2}, {1}}));
  // A module gone leaves the others where they were.
  EXPECT_EQ(rememberedGroups({"a.d", "b.d"}, 1, {1, 1}, times, 2), (Groups{{0}, {1}}));
  // New modules, the costliest first, each into the group of least cost;
  // the first group holds the given source alone and stays so.
  const JobTimes rooted{{1, 5, "main.d"}, {2, 300, "x.d"}, {3, 100, "y.d"}};
  EXPECT_EQ(rememberedGroups({"main.d", "x.d", "y.d", "n1.d", "n2.d", "n3.d"}, 1,
                             {5, 300, 100, 150, 120, 90}, rooted, 3),
            (Groups{{0}, {1, 5}, {2, 3, 4}}));
  // Where the first group holds more than the given sources, new modules
  // may join it.
  EXPECT_EQ(rememberedGroups({"main.d", "w.d", "x.d", "n.d"}, 1, {5, 1, 300, 10},
                             {{1, 5, "main.d"}, {1, 1, "w.d"}, {2, 300, "x.d"}}, 2),
            (Groups{{0, 1, 3}, {2}}));
  struct Case {
    const char* name;
    StringList sources;
    JobTimes times;
    std::size_t count;
  };
  for (const Case& c : std::vector<Case>{
           {"another count leaves a group empty", sources, times, 3},
           {"a group past the count", sources, {{1, 1, "a.d"}, {3, 1, "b.d"}, {1, 1, "c.d"}}, 2},
           {"a source twice", sources, {{1, 1, "a.d"}, {2, 1, "b.d"}, {1, 1, "a.d"}}, 2},
           {"a given source new", {"new.d", "b.d", "c.d"}, times, 2},
           {"a group left empty", sources, {{1, 1, "a.d"}, {1, 1, "b.d"}, {1, 1, "c.d"}}, 2},
           {"the first source not in the first group",
            {"b.d", "a.d", "c.d"},
            {{1, 1, "a.d"}, {2, 1, "b.d"}, {1, 1, "c.d"}},
            2},
       }) {
    EXPECT_EQ(rememberedGroups(c.sources, 1, costs, c.times, c.count), std::nullopt) << c.name;
  }
  // Times that name no source of the program.
  EXPECT_EQ(rememberedGroups({"p.d", "q.d"}, 0, {1, 1}, {{1, 1, "gone.d"}}, 2), std::nullopt);
}

TEST(JobTimes, AGroupsTimeIsSharedByCostAndUnmeasuredGroupsKeepTheirs) {
  const StringList sources{"a.d", "b.d", "c.d", "d.d"};
  const Groups groups{{0, 1}, {2}, {3}};
  const JobTimes earlier{{1, 7, "a.d"}, {2, 3000, "c.d"}};
  const JobTimes times = measuredTimes(sources, groups, {100, 300, 50, 60},
                                       {1000, std::nullopt, std::nullopt}, earlier);
  EXPECT_EQ(jobTimesText(times), "1 250 a.d\n1 750 b.d\n2 3000 c.d\n3 0 d.d\n");
}

// Modules whose cost is not in their bytes, compiled in groups whose time
// is their members' sum: after a few builds the costly ones are apart.
TEST(JobTimes, BalanceByTimesSetsTheCostlyModulesApart) {
  const StringList sources{"root.d", "io.d", "exception.d", "mock.d", "assertions.d", "from.d"};
  const std::vector<std::uint64_t> bytes{100, 9500, 7400, 19000, 31000, 200};
  const std::vector<std::uint64_t> trueCost{200, 700, 550, 130, 500, 40};
  JobTimes times;
  Groups groups;
  std::uint64_t slowest = 0;
  for (int build = 0; build < 4; ++build) {
    const std::vector<std::uint64_t> costs = estimatedCosts(sources, bytes, times);
    groups = buildGroups(costs, 1, 4);
    std::vector<std::optional<std::uint64_t>> elapsed;
    slowest = 0;
    for (const std::vector<std::size_t>& group : groups) {
      std::uint64_t spent = 0;
      for (const std::size_t position : group) spent += trueCost[position];
      elapsed.push_back(spent);
      slowest = std::max(slowest, spent);
    }
    times = measuredTimes(sources, groups, costs, elapsed, times);
  }
  // By bytes io.d and exception.d shared a group (1250); now io.d, the
  // costliest, is alone, and no group takes longer.
  EXPECT_EQ(groups, (Groups{{0}, {1}, {2, 5}, {3, 4}}));
  EXPECT_EQ(slowest, 700u);
}

}  // namespace
}  // namespace kestrum
