#pragma once
// The ad manager: one long-lived instance reached through MonetizationManager::instance.
//
// For now it carries the operations and fields the level, the main menu and the reward
// popup use, tracks their state and logs them; the ad networks, pacing and rewards are
// added with the advertising work. Until then an interstitial request shows nothing:
// it is counted and logged.
#include <cstdint>

#include "platform/engine/runtime.h"

class MonetizationManager : public engine::Component {
 public:
  static engine::Ref<MonetizationManager> instance;

  // True while a reward is being paid; the reward popup's OK clears it.
  bool isGivingReward = false;
  // The in-game banner; none until RequestInGameBanner, none again after DestroyInGameBanner.
  engine::GameObjectRef inGameBannerView;

  // Remote flag "hasFirstInterAd", read once at the manager's first frame: whether the
  // main menu's start-game action asks for an interstitial.
  bool hasFirstInterAd = false;
  // Set by the main menu right after its start-game interstitial request.
  bool isFirstLoaded = false;

  // Inspection: how often each request reached the manager in this run.
  int32_t interstitialRequests = 0;      // ShowInGamentersticialAd (level entry point)
  int32_t menuInterstitialRequests = 0;  // ShowIntersticialAd (menu entry point)
  int32_t bannerShows = 0;

  void Awake() override;
  void Start() override;

  void RequestInGameBanner();
  void ShowInGameBanner();
  void DestroyInGameBanner();
  // The two interstitial entry points: the level's (menu, next, restart and the menu's
  // start-game action) and the main menu's video-ad action. Both return at once;
  // pacing may show nothing.
  void ShowInGamentersticialAd();
  void ShowIntersticialAd();
};
