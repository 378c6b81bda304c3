#pragma once
// The ad manager: the one long-lived object that owns all advertising, reached through
// MonetizationManager::instance.
//
//   [SECTION] Pacing          CanShowAdsNow, the two interstitial entry points, the rotation
//   [SECTION] Start-up        Unity Ads at 0.3 s, consent then AdMob at 0.6 s, AppLovin MAX at 1.3 s
//   [SECTION] Interstitials   the AdMob slots, the MAX interstitial and its retry, Unity Ads callbacks
//   [SECTION] Rewarded        the AdMob rewarded ad, the shop and level-end offers, the payments
//   [SECTION] Banners         the in-game strip and the loading rectangle, never both
//
// Threads: every network callback may arrive on any thread. Each one is handed over to
// the main thread (engine::MainThread::Post) before it touches a field, the store, the
// log or a scene object; a callback that arrives after the manager is gone does nothing.
//
// Ids: every ad unit, placement, game id and SDK key comes from the deployment settings
// (config/deployment.json "ads"); `IsTestAdver` is "ads.testMode". The SDK key is never logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/ads/networks.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/object.h"
#include "platform/engine/template.h"

class MonetizationManager : public engine::Component {
 public:
  static engine::Ref<MonetizationManager> instance;

  // --- settings (deployment "ads"; read at creation)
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

  // --- pacing
  double secoundsBetwenAds = 30;
  bool hasFirstInterAd = false;
  double adMobOrUnityFactr = 1;
  int32_t unityOrAppLovin = 0;
  bool isFirstLoaded = false;

  // --- network state
  bool isAppLovinInitialized = false;
  std::shared_ptr<ads::admob::InterstitialAd> interstitial;
  std::shared_ptr<ads::admob::InterstitialAd> inGameInterstitial;
  int32_t retryAttempt = 0;
  bool isUnityInterLoaded = false;
  bool isUnityRewardedShopLoaded = false;
  bool isUnityRewrdTwoTimesLoaded = false;

  // --- rewarded
  std::shared_ptr<ads::admob::RewardedAd> rewardBasedVideo;
  int32_t rewardedCoins = 50;
  engine::Template CoinsMsgPopup;
  int32_t isShopOrEndLvlReward = 0;
  bool isEndLevelRewarded = false;
  // A shop reward was paid and its popup is still up; the popup clears it when it goes.
  bool isGivingReward = false;
  int32_t adMobOrUnityRewrd = 1;

  // --- banners
  std::shared_ptr<ads::admob::BannerView> inGameBannerView;
  std::shared_ptr<ads::admob::BannerView> loadingBannerView;
  ads::admob::AdSize _inGameBannerSize =
      ads::admob::AdSize::GetLandscapeAnchoredAdaptiveBannerAdSizeWithWidth(ads::admob::AdSize::FullWidth);
  ads::admob::AdSize _loadingBannerSize = ads::admob::AdSize::MediumRectangle();

  // Inspection: how often each entry point was asked in this run.
  int32_t interstitialRequests = 0;      // ShowInGamentersticialAd
  int32_t menuInterstitialRequests = 0;  // ShowIntersticialAd
  // A full-screen ad of any network is on the screen (from its show until its end event).
  bool fullScreenAdShowing() const { return showing_; }

  void OnCreate() override;
  void Start() override;
  void OnDestroy() override;

  // [SECTION] Pacing
  bool CanShowAdsNow();
  void SetLastAdsViwdEvent();
  bool UnityAdsShown();
  bool AppLovinInterShown();
  bool AdmobInterShown();
  void ShowIntersticialAd();
  void ShowInGamentersticialAd();
  void VerifyTimesKey();
  void playSfx(std::shared_ptr<engine::AudioClip> clip);

  // [SECTION] Start-up
  void ConfigureAdmob();
  void OnConsentInfoUpdated(std::optional<ads::AdError> consentError);
  void InitializeApplovin();
  void OnInitializationComplete();
  void OnInitializationFailed(ads::unity::InitializationError error, const std::string& message);

  // [SECTION] Interstitials
  void RequestInterstitial();
  void RegisterEventHandlersInterstitial(const std::shared_ptr<ads::admob::InterstitialAd>& ad);
  void RequestInGameInterstitial();
  void RegisterEventHandlersInGameInterstitial(const std::shared_ptr<ads::admob::InterstitialAd>& ad);
  void InitializeInterstitialAds();
  void LoadInterstitial();
  void OnInterstitialLoadedEvent();
  void OnInterstitialLoadFailedEvent();
  void OnInterstitialHiddenEvent();
  void OnInterstitialAdFailedToDisplayEvent();
  void OnUnityAdsAdLoaded(const std::string& placementId);
  void OnUnityAdsFailedToLoad(const std::string& placementId, ads::unity::LoadError error,
                              const std::string& message);
  void OnUnityAdsShowFailure(const std::string& placementId, ads::unity::ShowError error,
                             const std::string& message);
  void OnUnityAdsShowStart(const std::string& placementId);
  void OnUnityAdsShowClick(const std::string& placementId);
  void OnUnityAdsShowComplete(const std::string& placementId, ads::unity::ShowCompletionState state);

  // [SECTION] Rewarded
  void RequestRewardBasedVideo();
  void RegisterRewardEventHandlers(const std::shared_ptr<ads::admob::RewardedAd>& ad);
  bool isRewardedLoaded() const;
  void ShowCoinsRewardVideo();
  void ShowRewardVideoShop();
  // `coins`: what the level-end reward pays (the win panel's amount).
  static constexpr int32_t kLevelEndCoins = 50;
  void ShowRewardedVideoTwoTimes(int32_t coins = kLevelEndCoins);
  void DoRewardHandle();
  // Pays the shop reward unless its guard holds.
  void RewrdCoinsShop();
  void VerifyTimesRewarded();

  // [SECTION] Banners
  void RequestInGameBanner();
  void ShowInGameBanner();
  void DestroyInGameBanner();
  void RequestLoadingBanner();
  void ShowLoadingBanner();
  void DestroyLoadingBanner();

  // A placement text as it is compared: without leading and trailing white space,
  // Unicode's included (no-break space, U+2000-U+200A, U+3000, ...).
  static std::string_view TrimPlacement(std::string_view text);
  // The shortest text that reads back as `v` ("45", "0.5", "-12.25").
  static std::string NumberText(double v);

 private:
  class UnityListener;
  bool StartUnityShow(const std::string& placement);
  void ShowAdMobRewarded(bool setFactorOnReward);
  void FullScreenEnded();
  void BeginShow();
  bool Showing();
  void RetireAd(std::shared_ptr<ads::admob::FullScreenAd> ad);
  void LoadAdMobInterstitial(std::shared_ptr<ads::admob::InterstitialAd> MonetizationManager::*slot,
                             const std::string& unit, void (MonetizationManager::*reload)());
  void RegisterInterstitialEnd(const std::shared_ptr<ads::admob::InterstitialAd>& ad,
                               void (MonetizationManager::*reload)());
  bool AdMobMayRequest() const;
  // The payments: the cash lands with `with` (the ad's own writes) in one transaction.
  // Whether the writes were kept.
  bool PayShopReward(const std::function<bool()>& with);
  void ShopRewardPaid(bool saved);
  bool PayLevelEndReward(const std::function<bool()>& with);

  std::shared_ptr<MonetizationManager*> self_;
  std::shared_ptr<UnityListener> unityListener_;
  bool showing_ = false;
  int32_t levelEndCoins_ = kLevelEndCoins;
  double showStartedAt_ = 0;
  static constexpr double kShowGuardSeconds = 600;
  std::set<std::string> unityShows_;  // placements shown and not yet ended
  bool inGameBannerLoaded_ = false, loadingBannerLoaded_ = false;
  engine::Ref<engine::AudioSource> sfx_;
};
