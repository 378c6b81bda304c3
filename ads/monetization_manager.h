#pragma once
// The ad manager: the one long-lived object that owns all advertising, reached through
// MonetizationManager::instance. It keeps the operations every other part of the game
// calls and hands the work to its parts:
//
//   ads/pacing.h      whether an interstitial may show (a pure function of the stored
//                     stamp, the gap and now), and whose turn the rotation gives
//   ads/unity_ads.h   Unity Ads: the three placements, their readiness, our shows
//   ads/admob_ads.h   consent, then AdMob: the interstitial slots, the rewarded ad, banners
//   ads/max_ads.h     AppLovin MAX: its interstitial and the retry of a failed load
//   ads/rewards.h     the payments, the shop reward's guard, the milestones
//
// Start-up: Unity Ads at 0.3 s, consent then AdMob at 0.6 s, AppLovin MAX at 1.3 s.
// Nothing outside writes the manager's state: it offers operations (the coins popup's
// close, the win panel taking its reward, the menu's first interstitial).
//
// Threads: every network callback may arrive on any thread. Each one is handed over to
// the main thread (engine::MainThread::Post) before it touches any state, the store, the
// log or a scene object; a callback that arrives after the manager is gone does nothing.
//
// Ids: every ad unit, placement, game id and SDK key comes from the deployment settings
// (config/deployment.json "ads"); `IsTestAdver` is "ads.testMode". The SDK key is never logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ads/ad_host.h"
#include "ads/admob_ads.h"
#include "ads/max_ads.h"
#include "ads/rewards.h"
#include "ads/unity_ads.h"
#include "platform/ads/networks.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/object.h"
#include "platform/engine/template.h"

class MonetizationManager : public engine::Component, private ads::AdHost {
 public:
  static engine::Ref<MonetizationManager> instance;

  // --- remote values (read at start-up, or at every pacing decision for the gap)
  double secoundsBetwenAds = 30;
  bool hasFirstInterAd = false;
  double adMobOrUnityFactr = 1;

  // --- the parts
  const ads::AdSettings& settings() const { return settings_; }
  ads::UnityAdsAdapter& unity() { return unity_; }
  ads::AdMobAdapter& admob() { return admob_; }
  ads::MaxAdapter& max() { return max_; }
  ads::Rewards& rewards() { return rewards_; }

  // --- state, read-only
  int32_t unityOrAppLovin() const { return unityOrAppLovin_; }
  bool isFirstLoaded() const { return isFirstLoaded_; }
  bool isAppLovinInitialized() const { return max_.initialized(); }
  int32_t retryAttempt() const { return max_.retryAttempt(); }
  bool isUnityInterLoaded() const { return unity_.interLoaded(); }
  bool isUnityRewardedShopLoaded() const { return unity_.shopLoaded(); }
  bool isUnityRewrdTwoTimesLoaded() const { return unity_.twoLoaded(); }
  const std::shared_ptr<ads::admob::InterstitialAd>& interstitial() const {
    return admob_.interstitial(ads::AdMobAdapter::Slot::Menu);
  }
  const std::shared_ptr<ads::admob::InterstitialAd>& inGameInterstitial() const {
    return admob_.interstitial(ads::AdMobAdapter::Slot::InGame);
  }
  const std::shared_ptr<ads::admob::RewardedAd>& rewardBasedVideo() const { return admob_.rewarded(); }
  const std::shared_ptr<ads::admob::BannerView>& inGameBannerView() const {
    return admob_.inGameBannerView();
  }
  const std::shared_ptr<ads::admob::BannerView>& loadingBannerView() const {
    return admob_.loadingBannerView();
  }
  int32_t rewardedCoins() const { return rewards_.rewardedCoins; }
  int32_t isShopOrEndLvlReward() const { return rewards_.isShopOrEndLvlReward(); }
  bool isEndLevelRewarded() const { return rewards_.isEndLevelRewarded(); }
  bool isGivingReward() const { return rewards_.isGivingReward(); }
  int32_t adMobOrUnityRewrd() const { return adMobOrUnityRewrd_; }

  // Inspection: how often each entry point was asked in this run.
  int32_t interstitialRequests = 0;      // ShowInGamentersticialAd
  int32_t menuInterstitialRequests = 0;  // ShowIntersticialAd
  // A full-screen ad of any network is on the screen (from its show until its end event).
  bool fullScreenAdShowing() const { return showing_; }

  // --- what the rest of the game tells the manager
  // The popup made after a shop reward (a scene value, set when the manager is made).
  void SetCoinsPopup(engine::Template popup) { rewards_.CoinsMsgPopup = std::move(popup); }
  // The coins popup was dismissed or went with its scene: the next shop reward pays.
  void CoinsPopupClosed() { rewards_.PopupClosed(); }
  // The win panel takes the level-end reward the manager paid: true once per reward.
  bool TakeEndLevelReward() { return rewards_.TakeEndLevelReward(); }
  // The main menu asked for its start-game interstitial.
  void FirstInterstitialAsked() { isFirstLoaded_ = true; }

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
  static constexpr int32_t kLevelEndCoins = ads::Rewards::kLevelEndCoins;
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
  // ads::AdHost
  void BeginShow() override;
  void FullScreenEnded() override;
  bool Showing() override;
  void AdEnded() override { SetLastAdsViwdEvent(); }

  bool StartUnityShow(const std::string& placement);
  void ShowAdMobRewarded(bool setFactorOnReward);
  ads::HandOver Post() const;

  ads::AdSettings settings_;
  // The handle callbacks check before they run; reset when the manager goes.
  std::shared_ptr<MonetizationManager*> self_ = std::make_shared<MonetizationManager*>(this);
  ads::UnityAdsAdapter unity_{settings_};
  ads::AdMobAdapter admob_{settings_, *this, *this, Post()};
  ads::MaxAdapter max_{settings_, *this, *this};
  ads::Rewards rewards_;
  std::shared_ptr<UnityListener> unityListener_;
  int32_t unityOrAppLovin_ = 0;
  bool isFirstLoaded_ = false;
  int32_t adMobOrUnityRewrd_ = 1;
  bool showing_ = false;
  double showStartedAt_ = 0;
  static constexpr double kShowGuardSeconds = 600;
  engine::Ref<engine::AudioSource> sfx_;
};
