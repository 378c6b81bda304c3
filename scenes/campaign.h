#pragma once
// A whole campaign played headless, the way a player plays it: levels in order, a
// lost level retried until it is won, and cash spent in the real weapon shop of
// "mainMenuScene" (its buttons, so its own purchase and equip code) before each
// level. The kit's bot plays every attempt through scenes::LevelRun.
//
// One seed is one campaign in one runtime; tarvion-sim runs seeds in parallel, one
// process each (the engine keeps its state per process), and sums them up with
// SummarizeLevel.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/kit/bot.h"

namespace scenes {

enum class ShopStrategy {
  BuyBest,  // before each level, buy the dearest weapon the cash covers if it beats the equipped one
  Stock,    // never shop: the starting weapon all the way
};
// "buy-best" / "stock"; false for another name.
bool ParseShopStrategy(const std::string& name, ShopStrategy& out);
const char* ShopStrategyName(ShopStrategy s);

struct CampaignOptions {
  int32_t from = 1, to = 1;
  // When not empty: exactly these levels, ascending, instead of from..to; a level
  // that does not follow the one before starts from the state a player who won
  // every level before it would have (PlayerStateBefore).
  std::vector<int32_t> levels;
  ShopStrategy strategy = ShopStrategy::BuyBest;
  kit::BotSkill skill = kit::BotSkill::Touch;  // how the autopilot plays
  int32_t maxAttempts = 30;                    // a seed that loses a level this often in a row stops there
  double maxAttemptSeconds = 600;              // simulated seconds before an attempt counts as lost
};

// One level of one seed's campaign.
struct CampaignLevel {
  int32_t level = 0;
  int32_t enemies = 0;
  int32_t attempts = 0;   // attempts played, the winning one included
  bool won = false;       // false: the seed gave up here (maxAttempts losses)
  double winSeconds = 0;  // simulated seconds of the winning attempt
  double simSeconds = 0;  // simulated seconds of every attempt
  std::string weapon;     // the equipped weapon's shop name on the last attempt
  std::string bought;     // the weapon bought in the shop before the level, if any
  int32_t cash = 0;       // stored cash after the level
};

// What a player who won every level before `level` holds as it opens the shop
// before that level: each level paid `winReward`, and the strategy's shopping
// before each level took its price. Positions are the catalogue's.
struct PlayerState {
  int32_t cash = 0;
  std::vector<bool> owned;
  int32_t selected = 0;
};
PlayerState PlayerStateBefore(int32_t level, ShopStrategy strategy, const std::vector<int32_t>& prices,
                              int32_t winReward);
// The catalogue's prices, in its order.
std::vector<int32_t> CataloguePrices();

class CampaignRun {
 public:
  // `rt` has the scenes registered; a settings store is installed. Creates the
  // long-lived objects. When the first level is above 1, the levels before it count
  // as won, with the cash and weapons they would have brought (PlayerStateBefore).
  CampaignRun(engine::Runtime& rt, CampaignOptions options);
  // Plays every level; calls `onLevel` after each. Stops early when a seed gives up.
  void Play(const std::function<void(const CampaignLevel&)>& onLevel);

 private:
  // Returns the name of the weapon it bought, or "".
  std::string Shop();
  void SetState(int32_t level);
  bool OpenMenu();
  bool FramesUntil(const std::function<bool()>& done, int maxFrames);
  std::string EquippedName() const;

  engine::Runtime& rt_;
  CampaignOptions options_;
};

// One level over every seed that reached it.
struct LevelSummary {
  int32_t level = 0;
  int32_t enemies = 0;
  int32_t seeds = 0;  // seeds that played the level
  int32_t wonSeeds = 0;
  int32_t firstTryWins = 0;
  double attemptsMedian = 0, attemptsP90 = 0;
  int32_t attemptsMax = 0;
  int32_t attemptsMaxWon = 0;  // over the seeds that won it
  double winRate = 0;          // wins / attempts
  double winSecondsMedian = 0, winSecondsP90 = 0;
  std::map<std::string, int32_t> weapons;  // equipped weapon -> seeds
  std::map<std::string, int32_t> bought;   // weapon bought before the level -> seeds
  std::string weapon;                      // the most used one
  double cashMedian = 0;
  int32_t cashMin = 0, cashMax = 0;
};
// Percentile by linear interpolation between the closest ranks (numpy's default);
// 0 for no values. `q` in [0, 1].
double Percentile(std::vector<double> values, double q);
LevelSummary SummarizeLevel(const std::vector<CampaignLevel>& seeds);

}  // namespace scenes
