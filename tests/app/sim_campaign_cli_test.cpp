// tarvion-sim campaign as a player's run cut into pieces over worker processes: the
// lines come out in level order, a seed that gives up goes no further, and sampled
// levels each start from what a player holds by then.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/sim_child.h"

namespace {

std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) v.push_back(nlohmann::json::parse(line));
  return v;
}

TEST(SimCampaign, LinesInOrderAndAGivenUpSeedGoesNoFurther) {
  // One attempt a level: some seeds give up early, in pieces played out of order.
  auto o = test::RunSim({"campaign", "--from", "1", "--to", "14", "--seeds", "6", "--jobs", "4",
                         "--max-attempts", "1", "--strategy", "stock"});
  ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.out;
  auto lines = Lines(o.out);
  ASSERT_GE(lines.size(), 2u);
  const nlohmann::json& summary = lines.back();
  ASSERT_TRUE(summary.value("summary", false));
  EXPECT_EQ(summary["botSkill"], "touch");
  int32_t level = 0, stillPlaying = 6;
  std::vector<int32_t> givenUp;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto& l = lines[i];
    SCOPED_TRACE(l.dump());
    EXPECT_GT(l["level"].get<int32_t>(), level);
    level = l["level"];
    EXPECT_EQ(l["botSkill"], "touch");
    EXPECT_EQ(l["seeds"].get<int32_t>(), stillPlaying);  // only the seeds that won every level before
    stillPlaying = l["wonSeeds"];
    if (l["wonSeeds"] < l["seeds"]) givenUp.push_back(level);
  }
  EXPECT_EQ(summary["levelsGivenUp"].get<std::vector<int32_t>>(), givenUp);
}

TEST(SimCampaign, SampledLevelsSpreadOverTheRangeWithAPlayersWeapons) {
  auto o = test::RunSim({"campaign", "--from", "1", "--to", "100000", "--sample", "5", "--seeds", "2",
                         "--max-attempts", "1", "--bot-skill", "sharp"});
  ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.out;
  auto lines = Lines(o.out);
  ASSERT_EQ(lines.size(), 6u);
  int32_t level = 0;
  for (size_t i = 0; i < 5; ++i) {
    const auto& l = lines[i];
    SCOPED_TRACE(l.dump());
    EXPECT_GT(l["level"].get<int32_t>(), level);
    level = l["level"];
    EXPECT_EQ(l["seeds"], 2);  // a give-up on one sampled level does not end the others
  }
  EXPECT_GE(lines[0]["level"].get<int32_t>(), 1);
  EXPECT_GE(level, 10000);  // the five-digit levels are in
  EXPECT_LE(level, 100000);
  // By the last sample the buy-best player has long had the dearest weapon, and cash.
  EXPECT_NE(lines[4]["weapon"], "PISTOL");
  EXPECT_GT(lines[4]["cash"]["min"].get<int32_t>(), 0);
  EXPECT_EQ(lines[5]["sample"], 5);
}

}  // namespace
