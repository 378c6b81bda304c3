#pragma once
// What the network adapters and the rewards share with the manager that owns them.
//
// Threads: a network callback may arrive on any thread. An adapter hands it to the main
// thread with its HandOver before it touches its own state, the store, the log or a
// scene object; the work then runs only if the manager still exists.
#include <functional>
#include <string>

namespace ads {

// Runs `work` on the main thread at the next drain, if the manager still exists then.
// Safe from any thread.
using HandOver = std::function<void(std::function<void()> work)>;

// The manager's side of a full-screen ad, as an adapter reports it.
class AdHost {
 public:
  virtual ~AdHost() = default;
  // A full-screen ad of any network is about to be shown / has left the screen.
  virtual void BeginShow() = 0;
  virtual void FullScreenEnded() = 0;
  // True while a full-screen ad shows (a show whose end never came counts as ended
  // after a long while).
  virtual bool Showing() = 0;
  // An ad ended: the pacing stamp is written (SetLastAdsViwdEvent).
  virtual void AdEnded() = 0;
};

// The ad identifiers of the deployment settings ("ads"), read when the manager is made.
// `IsTestAdver` ("ads.testMode") picks AdMob's test units.
struct AdSettings {
  bool IsTestAdver = false;
  std::string gameId;
  std::string placementIdInter = "Android_Interstitial";
  std::string rewardShopPlacementId = "Android_Rewarded";
  std::string rewardTwoPlacementId = "rewardVideoDoublePrize";
  std::string adUnitIdALInter;
  std::string userIdAL;
  std::string adUnitIdInGameBanner, adUnitIdLoadingBanner, adUnitIdInterstitial, adUnitIdInGameInterstitial,
      adUnitIdRewarded;
  std::string _testBannerIdAd, _testIntersitialIdAd, _testRewardIdAd;

  static AdSettings FromDeployment();
};

void LogError(const std::string& line);  // "Error: " + line

}  // namespace ads
