// A campaign seed through the real menu shop and mission scene, and the sums over seeds.
#include "scenes/campaign.h"

#include <gtest/gtest.h>

#include "platform/engine/assets.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"
#include "progress/weapons_info.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"
#include "support/fresh_process.h"

namespace {

// Plays short campaigns in a real runtime and compares the outcome with values worked out from
// weapon prices and the win reward. The fixture resets process-wide state with seed 1 and
// registers the scenes; Play then collects the records that a CampaignRun hands to its callback.
// Progress, cash and purchases are read back from the settings store and the stored analytics
// events, so one run's results can reach the next unless the store is replaced. The plain tests at
// the end need no runtime and feed fixed numbers to the economy, percentile and summary functions.
class CampaignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetProcessState({.seed = 1});
    scenes::RegisterAll(rt);
  }
  std::vector<scenes::CampaignLevel> Play(scenes::CampaignOptions options) {
    std::vector<scenes::CampaignLevel> out;
    scenes::CampaignRun run(rt, options);
    // The callback gets a reference, so the record is copied to outlive the run.
    run.Play([&](const scenes::CampaignLevel& c) { out.push_back(c); });
    return out;
  }
  engine::Runtime rt;
};

// Cash equal to the second weapon's price is the tightest affordable case. BuyBest spends it down
// to zero, so one win leaves kWinReward; Stock spends nothing and ends with the price plus
// kWinReward.
TEST_F(CampaignTest, BuyBestBuysThroughTheShopAndStockKeepsTheStartingWeapon) {
  auto catalogue = WeaponsInfo::LoadCatalogue();
  const Weapon& second = *catalogue->weapons[1];
  struct Case {
    scenes::ShopStrategy strategy;
    std::string weapon;
    int32_t cashAfter;
  } cases[] = {
      {scenes::ShopStrategy::BuyBest, second.weaponName, scenes::kWinReward},
      {scenes::ShopStrategy::Stock, catalogue->weapons[0]->weaponName, second.price + scenes::kWinReward}};
  for (const auto& c : cases) {
    SCOPED_TRACE(scenes::ShopStrategyName(c.strategy));
    // Both cases share one runtime, so the cash, weapon and purchase event of BuyBest must not
    // carry over into Stock, which expects no purchase.
    engine::SetCurrentStore(engine::MakeMemoryStore());
    remote::Analytics::UseMemory();
    engine::Settings::SetInt("Cash", second.price);  // exactly the second weapon's price
    scenes::CampaignOptions options;
    options.from = options.to = 1;
    options.strategy = c.strategy;
    auto levels = Play(options);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_TRUE(levels[0].won);
    EXPECT_GE(levels[0].attempts, 1);
    EXPECT_EQ(levels[0].weapon, c.weapon);
    EXPECT_EQ(levels[0].cash, c.cashAfter);
    bool bought = c.strategy == scenes::ShopStrategy::BuyBest;
    EXPECT_EQ(engine::Settings::GetInt("SelectedWeapon", 0), bought ? 1 : 0);
    int purchases = 0;
    // The name comparison gives a bool, so a matching event adds 1 and another adds 0.
    for (const auto& e : remote::Analytics::StoredEvents())
      purchases += e.name == "CALL_BuyWeapon_" + second.weaponName;
    EXPECT_EQ(purchases, bought ? 1 : 0);
  }
}

TEST_F(CampaignTest, StartingFurtherOnUnlocksTheLevelsBeforeWithWhatTheyPaid) {
  scenes::CampaignOptions options;
  options.from = options.to = 5;
  options.strategy = scenes::ShopStrategy::Stock;
  auto levels = Play(options);
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].level, 5);
  EXPECT_EQ(levels[0].enemies, 4);
  // Levels 1 to 4 count as won without being reported, so a loss at level 5 leaves 4 here and a
  // win makes it 5.
  EXPECT_EQ(engine::Settings::GetInt("LastLevelComplete", 0), levels[0].won ? 5 : 4);
  EXPECT_EQ(levels[0].cash, (levels[0].won ? 5 : 4) * scenes::kWinReward);  // four wins before, none spent
}

TEST_F(CampaignTest, PlaysOnPastTheRateUsPopupAndTheAdsBetweenLevels) {
  // Level 3's win brings up the rate-us popup, which stays over level 4 (a popup with
  // buttons stops the look); interstitials come between levels. Both are answered.
  scenes::CampaignOptions options;
  options.from = 1;
  options.to = 5;
  options.maxAttempts = 3;
  auto levels = Play(options);
  ASSERT_EQ(levels.size(), 5u);
  for (const auto& l : levels) EXPECT_TRUE(l.won) << "level " << l.level;
}

// The list makes the run jump from level 1 to level 40 with the player rebuilt for 40, so what
// level 1 paid does not show in the second record. One attempt is enough, because the checks allow
// for a win or a loss.
TEST_F(CampaignTest, SampledLevelsEachStartFromThePlayersStateThen) {
  scenes::CampaignOptions options;
  options.levels = {1, 40};
  options.maxAttempts = 1;
  auto levels = Play(options);
  ASSERT_EQ(levels.size(), 2u);
  // The expected state is computed for BuyBest while the options keep their default strategy, so
  // changing that default can break this test.
  scenes::PlayerState st = scenes::PlayerStateBefore(40, scenes::ShopStrategy::BuyBest,
                                                     scenes::CataloguePrices(), scenes::kWinReward);
  auto catalogue = WeaponsInfo::LoadCatalogue();
  EXPECT_EQ(levels[1].level, 40);
  // The shop before level 40 has nothing new to sell: what the state holds is played.
  EXPECT_EQ(levels[1].weapon, catalogue->weapons[static_cast<size_t>(st.selected)]->weaponName);
  EXPECT_EQ(levels[1].cash, st.cash + (levels[1].won ? scenes::kWinReward : 0));
}

// The state is taken before the shop of the given level, with 100 paid per win. Three wins give
// 300 at level 4; its shop sells the 300 weapon and the win leaves 100 at level 5. Four more wins
// make 500 at level 9, whose shop sells the last weapon, and that win leaves 100 at level 10.
TEST(CampaignEconomy, BuyBestBuysTheDearestAffordableInTurn) {
  const std::vector<int32_t> prices = {0, 300, 500};
  struct Case {
    int32_t level;
    scenes::ShopStrategy strategy;
    int32_t cash, selected;
    std::vector<bool> owned;
  } cases[] = {
      {1, scenes::ShopStrategy::BuyBest, 0, 0, {true, false, false}},
      {4, scenes::ShopStrategy::BuyBest, 300, 0, {true, false, false}},  // bought in the shop of level 4
      {5, scenes::ShopStrategy::BuyBest, 100, 1, {true, true, false}},
      {10, scenes::ShopStrategy::BuyBest, 100, 2, {true, true, true}},  // 500 saved by level 9
      {10, scenes::ShopStrategy::Stock, 900, 0, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    scenes::PlayerState st = scenes::PlayerStateBefore(c.level, c.strategy, prices, 100);
    EXPECT_EQ(st.cash, c.cash);
    EXPECT_EQ(st.selected, c.selected);
    EXPECT_EQ(st.owned, c.owned);
  }
}

// The rank is q times (count - 1) over the sorted values. For nine 1s and a 5 at q 0.9 it is 8.1,
// a tenth of the way from 1 to 5, hence 1.4. An empty list gives 0.
TEST(CampaignSummary, PercentilesInterpolateBetweenRanks) {
  struct Case {
    std::vector<double> values;
    double q, expected;
  } cases[] = {
      {{}, 0.5, 0.0},
      {{3}, 0.9, 3.0},
      {{1, 2}, 0.5, 1.5},
      {{4, 1, 3, 2}, 0.5, 2.5},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 5}, 0.9, 1.4},
      {{2, 9}, 1.0, 9.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(scenes::Percentile(c.values, c.q), c.expected, 1e-9);
}

TEST(CampaignSummary, SumsAttemptsWinsWeaponsAndCashOverSeeds) {
  auto seed = [](int32_t attempts, bool won, const char* weapon, int32_t cash) {
    scenes::CampaignLevel c;
    c.level = 7;
    c.enemies = 5;
    c.attempts = attempts;
    c.won = won;
    c.winSeconds = won ? 10.0 * attempts : 0.0;
    c.weapon = weapon;
    c.cash = cash;
    return c;
  };
  // Sorted attempts are 1, 1, 3, 30, so the median is halfway between 1 and 3; their sum, 35,
  // divides the three wins. Sorted cash is 0, 100, 200, 300, which gives 150.
  auto s = scenes::SummarizeLevel({seed(1, true, "SMG", 300), seed(3, true, "SMG", 100),
                                   seed(30, false, "PISTOL", 0), seed(1, true, "SMG", 200)});
  EXPECT_EQ(s.level, 7);
  EXPECT_EQ(s.seeds, 4);
  EXPECT_EQ(s.wonSeeds, 3);
  EXPECT_EQ(s.firstTryWins, 2);
  EXPECT_DOUBLE_EQ(s.attemptsMedian, 2.0);
  EXPECT_EQ(s.attemptsMax, 30);
  EXPECT_DOUBLE_EQ(s.winRate, 3.0 / 35.0);  // wins over every attempt, lost ones included
  EXPECT_DOUBLE_EQ(s.winSecondsMedian, 10.0);
  EXPECT_EQ(s.weapon, "SMG");
  EXPECT_EQ(s.weapons.at("PISTOL"), 1);
  EXPECT_EQ(s.cashMin, 0);
  EXPECT_EQ(s.cashMax, 300);
  EXPECT_DOUBLE_EQ(s.cashMedian, 150.0);
}

}  // namespace
