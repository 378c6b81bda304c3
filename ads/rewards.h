#pragma once
// The rewards of the rewarded ads, on their own: what the next AdMob reward pays (the
// shop's or the level end's), the shop reward's guard against paying twice while its
// popup is up, the level-end reward handed to the win panel, the "TimesRewarded" count
// and its analytics milestones.
//
// Each reward is one store transaction: its cash (Prefs::AddCash) with the ad's own
// writes (the AdMob count, the ad stamp), so a kill or a refused write leaves all of it
// old. A reward the store refused is neither announced nor handed to the win panel.
#include <cstdint>
#include <functional>

#include "platform/engine/template.h"

namespace ads {

class Rewards {
 public:
  using Writes = std::function<bool()>;
  static constexpr int32_t kLevelEndCoins = 50;

  // Scene values: the shop reward's cash and its popup (whose OK calls PopupClosed).
  int32_t rewardedCoins = 50;
  engine::Template CoinsMsgPopup;

  // What the next AdMob reward pays: the shop's (0) or the level end's (1, `coins`).
  void OfferShop() { shopOrEnd_ = 0; }
  void OfferLevelEnd(int32_t coins) {
    shopOrEnd_ = 1;
    levelEndCoins_ = coins;
  }
  int32_t isShopOrEndLvlReward() const { return shopOrEnd_; }

  // An AdMob reward was earned: counted, with the ad stamp, and paid as offered.
  void DoRewardHandle();
  // The shop reward, unless its guard holds, with `with` (the ad's own writes, which land
  // even when the guard holds). Whether the writes were kept.
  bool PayShop(const Writes& with);
  // The level-end reward with `with`; handed to the win panel when kept.
  bool PayLevelEnd(const Writes& with);
  // The launch's and each AdMob reward's milestone check of "TimesRewarded".
  void VerifyTimesRewarded();

  // The shop reward's popup was dismissed (or went with its scene): the next one pays.
  void PopupClosed() { givingReward_ = false; }
  bool isGivingReward() const { return givingReward_; }
  // A level-end reward paid and not yet shown; the win panel takes it once.
  bool isEndLevelRewarded() const { return endLevelRewarded_; }
  bool TakeEndLevelReward();

  // The ad stamp as one of a reward's writes.
  static bool StampLastAd();

 private:
  void ShopPaid(bool saved);

  int32_t shopOrEnd_ = 0;
  int32_t levelEndCoins_ = kLevelEndCoins;
  bool givingReward_ = false;
  bool endLevelRewarded_ = false;
};

}  // namespace ads
