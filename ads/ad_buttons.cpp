/*
 * These components connect two reward buttons to the ad manager. Both decide whether a button is
 * visible from the manager's loaded flags, start an ad from a click handler, and drop that handler
 * when destroyed. The shop button refreshes its visibility each frame and leaves payment to the
 * manager. The level-won button checks once at start, then polls the manager each frame for a
 * finished reward and updates its texts.
 */
#include "ads/ad_buttons.h"

#include "ads/monetization_manager.h"
#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "progress/prefs.h"

namespace {
// The caller passes the Unity flag because each offer has its own Unity placement, while both
// offers share the one AdMob rewarded ad.
bool RewardedReady(bool unityLoaded) {
  auto& m = *MonetizationManager::instance;
  return unityLoaded || m.isRewardedLoaded();
}
}  // namespace

void BtnShowRewarded::Start() {
  if (rewardCoinsStoreBtn)
    click_ =
        rewardCoinsStoreBtn->onClick.Subscribe([] { MonetizationManager::instance->ShowRewardVideoShop(); });
}

void BtnShowRewarded::OnEnable() {
  engine::Log::Write("____STORE___CANVAS____OPENED");
}

void BtnShowRewarded::Update() {
  if (!rewardCoinsStoreBtn) return;
  rewardCoinsStoreBtn->object().SetActive(
      RewardedReady(MonetizationManager::instance->isUnityRewardedShopLoaded()));
}

void BtnShowRewarded::OnDestroy() {
  if (rewardCoinsStoreBtn && click_) rewardCoinsStoreBtn->onClick.Unsubscribe(click_);
}

void DoubleCoinsWinBtn::Start() {
  if (rewardedMsg) rewardedMsg->text = "";
  if (rewardCoinsLvlCompleteBtn) {
    rewardCoinsLvlCompleteBtn->object().SetActive(
        RewardedReady(MonetizationManager::instance->isUnityRewrdTwoTimesLoaded()));
    // The handler captures this and reads the amount at click time, so OnDestroy has to
    // unsubscribe it before the component goes.
    click_ = rewardCoinsLvlCompleteBtn->onClick.Subscribe(
        [this] { MonetizationManager::instance->ShowRewardedVideoTwoTimes(rewrdDoubleCoins); });
  }
}

void DoubleCoinsWinBtn::Update() {
  if (MonetizationManager::instance->TakeEndLevelReward()) RewrdCoinsDoublePrize();
}

void DoubleCoinsWinBtn::RewrdCoinsDoublePrize() {
  // The manager paid the reward when the ad earned it, in the same transaction as the
  // ad's own writes; this shows it.
  Prefs& prefs = *Prefs::Instance();
  if (rewardedMsg) rewardedMsg->text = "REWARDED SUCCESSFULLY!!!";
  if (rewardCoinsLvlCompleteBtn) rewardCoinsLvlCompleteBtn->object().SetActive(false);
  if (totalCash) totalCash->text = std::to_string(prefs.CurrentCash());
}

void DoubleCoinsWinBtn::OnDestroy() {
  if (rewardCoinsLvlCompleteBtn && click_) rewardCoinsLvlCompleteBtn->onClick.Unsubscribe(click_);
}
