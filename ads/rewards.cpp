#include "ads/rewards.h"

#include <string>

#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/timestamp.h"
#include "platform/engine/wall_clock.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"

namespace ads {

using engine::Log;
using engine::Settings;

namespace {

constexpr const char* kTimesRewardedKey = "TimesRewarded";

// One more AdMob reward counted, with the stamp of the ad that earned it.
bool CountReward() {
  return Settings::SetInt(kTimesRewardedKey, engine::SatAdd(Settings::GetInt(kTimesRewardedKey, 0), 1)) &&
         Rewards::StampLastAd();
}

// A reward's writes in one transaction: `coins` (when it pays) with `with`.
bool Save(bool pays, int32_t coins, const Rewards::Writes& with) {
  if (pays) return Prefs::AddCash(coins, with);
  return !with || engine::CurrentStore().Transaction(with);
}

}  // namespace

bool Rewards::StampLastAd() {
  return Settings::SetString("LastAdViewedTime", engine::FormatTimestamp(engine::WallClock::NowLocal()));
}

void Rewards::DoRewardHandle() {
  Log::Write("CALL_Player_Rewarded");
  // A shop reward held back by the guard is still counted.
  const bool shop = shopOrEnd_ == 0;
  const bool pays = !shop || !givingReward_;
  const bool saved = Save(pays, shop ? rewardedCoins : levelEndCoins_, CountReward);
  VerifyTimesRewarded();
  if (!pays) return;
  if (shop)
    ShopPaid(saved);
  else if (saved)
    endLevelRewarded_ = true;
}

bool Rewards::PayShop(const Writes& with) {
  if (givingReward_) return Save(false, 0, with);
  bool saved = Save(true, rewardedCoins, with);
  ShopPaid(saved);
  return saved;
}

void Rewards::ShopPaid(bool saved) {
  if (!saved) return;
  Log::Write("REWARDING.........................");
  givingReward_ = true;
  if (CoinsMsgPopup)
    engine::Instantiate(CoinsMsgPopup);
  else
    givingReward_ = false;  // no popup to dismiss: the guard would never clear
}

bool Rewards::PayLevelEnd(const Writes& with) {
  bool saved = Save(true, levelEndCoins_, with);
  if (saved) endLevelRewarded_ = true;
  return saved;
}

bool Rewards::TakeEndLevelReward() {
  bool was = endLevelRewarded_;
  endLevelRewarded_ = false;
  return was;
}

void Rewards::VerifyTimesRewarded() {
  if (!Settings::HasKey(kTimesRewardedKey)) {
    Settings::SetInt(kTimesRewardedKey, 0);
    return;
  }
  int32_t n = Settings::GetInt(kTimesRewardedKey, 0);
  std::string name = "CALL_TimesRewarded_" + std::to_string(n) + "_Times";
  Log::Write(name);
  for (int32_t milestone : {5, 10, 15, 20, 30, 50, 100})
    if (n == milestone) {
      remote::Analytics::LogEvent(name);
      Log::Write(name);
    }
}

}  // namespace ads
