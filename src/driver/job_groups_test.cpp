#include "driver/job_groups.h"

#include <gtest/gtest.h>

#include "driver/grouped_build.h"

namespace kestrum {
namespace {

using Groups = std::vector<std::vector<std::size_t>>;

TEST(JobsValue, NumbersAutoAndWhatBuildsInOneCall) {
  struct Case {
    std::optional<std::string> value;
    std::size_t jobs;
    bool invalid;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 1, false},
                                         {"", 1, false},
                                         {"  ", 1, false},
                                         {"1", 1, false},
                                         {" 4 ", 4, false},
                                         {"auto", 6, false},
                                         {"Auto", 1, true},
                                         {"0", 1, true},
                                         {"-2", 1, true},
                                         {"2x", 1, true},
                                         {"99999999999999999999999", 1 << 20, false}}) {
    const JobsValue value = jobsValue(c.value, 6);
    EXPECT_EQ(value.jobs, c.jobs) << c.value.value_or("(none)");
    EXPECT_EQ(!value.invalid.empty(), c.invalid) << c.value.value_or("(none)");
  }
}

TEST(BalancedGroups, LargestFirstIntoTheLightestGroupThenListOrder) {
  EXPECT_EQ(balancedGroups({400, 300, 200, 100}, 2), (Groups{{0, 3}, {1, 2}}));
  EXPECT_EQ(balancedGroups({1, 1, 1}, 8), (Groups{{0}, {1}, {2}}));
  EXPECT_EQ(balancedGroups({5, 5, 5, 5}, 1), (Groups{{0, 1, 2, 3}}));
  // A few bytes more or less leave the groups as they were.
  EXPECT_EQ(balancedGroups({4000, 3000, 2000, 1000, 900}, 2),
            balancedGroups({4010, 2990, 2000, 1003, 900}, 2));
  // One big module has a group to itself.
  EXPECT_EQ(balancedGroups({10, 1000, 10, 10, 10}, 2), (Groups{{0, 2, 3, 4}, {1}}));
}

TEST(BuildGroups, GivenSourcesAloneFromThreeJobsOn) {
  const std::vector<std::uint64_t> sizes{10, 20, 4000, 3000, 2000, 1000};
  EXPECT_EQ(buildGroups(sizes, 2, 3), (Groups{{0, 1}, {2, 5}, {3, 4}}));
  // Two jobs, or nothing found beside the given sources: all balanced.
  EXPECT_EQ(buildGroups(sizes, 2, 2), balancedGroups(sizes, 2));
  EXPECT_EQ(buildGroups(sizes, 6, 3), balancedGroups(sizes, 3));
}

TEST(SwitchPlace, EachKnownSwitchHasItsCallsAndTheRestNone) {
  struct Case {
    const char* text;
    SwitchPlace place;
  };
  for (const Case& c : std::vector<Case>{{"-O", SwitchPlace::kCompile},
                                         {"-O3", SwitchPlace::kCompile},
                                         {"-version=X", SwitchPlace::kCompile},
                                         {"-debug", SwitchPlace::kCompile},
                                         {"-debug=2", SwitchPlace::kCompile},
                                         {"-debuglib=x", SwitchPlace::kBoth},
                                         {"-I", SwitchPlace::kCompile},
                                         {"-Jviews", SwitchPlace::kCompile},
                                         {"-g", SwitchPlace::kBoth},
                                         {"-m32", SwitchPlace::kBoth},
                                         {"-ofprog.exe", SwitchPlace::kLink},
                                         {"-odobj", SwitchPlace::kLink},
                                         {"-L/SUBSYSTEM:WINDOWS", SwitchPlace::kLink},
                                         {"-c", SwitchPlace::kUndecided},
                                         {"-lib", SwitchPlace::kUndecided},
                                         {"-o-", SwitchPlace::kUndecided},
                                         {"-i", SwitchPlace::kUndecided},
                                         {"-i=std", SwitchPlace::kUndecided},
                                         {"-run", SwitchPlace::kUndecided},
                                         {"-main", SwitchPlace::kFirstCompile},
                                         {"-Xfout.json", SwitchPlace::kUndecided},
                                         {"-deps=out.txt", SwitchPlace::kUndecided},
                                         {"-Clean", SwitchPlace::kUndecided},
                                         {"-colorize", SwitchPlace::kUndecided}}) {
    EXPECT_EQ(switchPlace(c.text), c.place) << c.text;
  }
}

LineEntries entriesOf(const StringList& sources, const StringList& others,
                      const StringList& switches) {
  return lineEntries(StringList(sources.begin(), sources.begin() + 1),
                     StringList(sources.begin() + 1, sources.end()), others, switches);
}

TEST(ReasonForOneCall, NamesWhatCannotBeSplit) {
  EXPECT_EQ(reasonForOneCall(entriesOf({"a.d", ".\\b.d"}, {"x.lib"}, {"-O", "-L/X"})), "");
  EXPECT_NE(reasonForOneCall(entriesOf({"a.d"}, {}, {})), "");
  EXPECT_NE(reasonForOneCall(entriesOf({"a.d", ".\\b.d"}, {"@more"}, {})), "");
  EXPECT_NE(reasonForOneCall(entriesOf({"a.d", ".\\b.d"}, {"lib.c"}, {})), "");
  EXPECT_NE(reasonForOneCall(entriesOf({"a.d", ".\\b.d"}, {"prog.exe"}, {})), "");
  EXPECT_NE(reasonForOneCall(entriesOf({"a.d", "b.di"}, {}, {})), "");
  EXPECT_NE(reasonForOneCall(entriesOf({"100%.d", ".\\b.d"}, {}, {})), "");
  EXPECT_EQ(reasonForOneCall(entriesOf({"a.d", ".\\b.d"}, {}, {"-c"})),
            "the switch -c belongs to no single call of a build in groups");
}

TEST(GroupedCalls, SourcesSwitchesAndObjectsOfEachCall) {
  const LineEntries entries = entriesOf({"src\\app.d", ".\\src\\util.d", ".\\src\\app\\util.d"},
                                        {"gdi32.lib"}, {"-O", "-m64", "-ofbin\\app.exe"});
  const GroupedCalls calls = groupedCalls(entries, {{0, 2}, {1}}, "obj");
  const auto texts = [](const LineEntries& call) {
    StringList list;
    for (const LineEntry& entry : call) list.push_back(entry.text);
    return list;
  };
  ASSERT_EQ(calls.compiles.size(), 2u);
  EXPECT_EQ(texts(calls.compiles[0]), (StringList{"src\\app.d", ".\\src\\app\\util.d", "-O", "-m64",
                                                  "-c", "-ofkst_autobuild.jobs\\1\\app.obj"}));
  EXPECT_EQ(texts(calls.compiles[1]),
            (StringList{".\\src\\util.d", "-O", "-m64", "-c", "-ofkst_autobuild.jobs\\2.obj"}));
  EXPECT_EQ(texts(calls.link),
            (StringList{"kst_autobuild.jobs\\1\\app.obj", "kst_autobuild.jobs\\2.obj", "gdi32.lib",
                        "-m64", "-ofbin\\app.exe"}));
}

TEST(GroupsReached, ChangedModulesReachTheirGroupsAndTheirImporters) {
  const Groups groups{{0, 3}, {1}, {2}};
  // 0 imports 1 and 2, 1 imports 3, 2 imports nothing, 3 nothing.
  const std::vector<std::vector<std::size_t>> imports{{1, 2}, {3}, {}, {}};
  EXPECT_EQ(groupsReached(groups, {false, false, true, false}, imports),
            (std::vector<bool>{true, false, true}));
  EXPECT_EQ(groupsReached(groups, {false, false, false, true}, imports),
            (std::vector<bool>{true, true, false}));
  EXPECT_EQ(groupsReached(groups, {true, false, false, false}, imports),
            (std::vector<bool>{true, false, false}));
  EXPECT_EQ(groupsReached(groups, {false, false, false, false}, imports),
            (std::vector<bool>{false, false, false}));
  // Without the imports, any change reaches every group.
  EXPECT_EQ(groupsReached(groups, {false, false, true, false}, std::nullopt),
            (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace kestrum
