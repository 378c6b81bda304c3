#pragma once
// The ad manager: one long-lived instance reached through MonetizationManager::instance.
//
// For now it carries the operations and fields the level and the reward popup use,
// tracks their state and logs them; the ad networks, pacing and rewards are added
// with the advertising work.
#include <cstdint>

#include "platform/engine/runtime.h"

class MonetizationManager : public engine::Component {
 public:
  static engine::Ref<MonetizationManager> instance;

  // True while a reward is being paid; the reward popup's OK clears it.
  bool isGivingReward = false;
  // The in-game banner; none until RequestInGameBanner, none again after DestroyInGameBanner.
  engine::GameObjectRef inGameBannerView;

  // Inspection: how often each request reached the manager in this run.
  int32_t interstitialRequests = 0;
  int32_t bannerShows = 0;

  void Awake() override;

  void RequestInGameBanner();
  void ShowInGameBanner();
  void DestroyInGameBanner();
  // Returns at once; pacing may show nothing.
  void ShowInGamentersticialAd();
};
