/*
 * Chooses which network shows an ad, and when, and passes earned rewards on for payment. A request
 * first checks that no full-screen ad is up; interstitials must also pass the pacing gap, and then
 * the networks are tried in an order set by counters that alternate between them. BeginShow marks
 * the screen as taken, and the end callbacks free it, write the stamp and load again. Start
 * staggers the three networks, and their callbacks reach this object on the main thread through a
 * weak link that OnDestroy cuts.
 */
#include "ads/monetization_manager.h"

#include "ads/pacing.h"
#include "common/wait_script.h"
#include "platform/engine/app.h"
#include "platform/engine/arith.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/store.h"
#include "platform/engine/timestamp.h"
#include "platform/engine/wall_clock.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"

using engine::Log;
using engine::Settings;
namespace unity = ads::unity;

// Set by the first manager to claim it in OnCreate. A later copy fails the claim, and its Start
// and OnDestroy return early because instance is not that copy.
engine::Ref<MonetizationManager> MonetizationManager::instance;

namespace {

constexpr const char* kLastAdKey = "LastAdViewedTime";
constexpr const char* kTimesPlayedKey = "TimesPlayedCount";

int64_t RemoteLong(const char* key) {
  return remote::RemoteConfig::DefaultInstance()->GetValue(key).LongValue();
}

}  // namespace

namespace ads {

void LogError(const std::string& line) {
  Log::Write("Error: " + line);
}

AdSettings AdSettings::FromDeployment() {
  const auto& a = engine::DeploymentConfig::Current().ads;
  AdSettings s;
  s.IsTestAdver = a.testMode;
  s.gameId = a.unity.gameId;
  // The three Unity placements keep their built-in names when the deployment leaves them empty.
  // The other identifiers are copied as they are, even when empty.
  if (!a.unity.placementIdInter.empty()) s.placementIdInter = a.unity.placementIdInter;
  if (!a.unity.rewardShopPlacementId.empty()) s.rewardShopPlacementId = a.unity.rewardShopPlacementId;
  if (!a.unity.rewardTwoPlacementId.empty()) s.rewardTwoPlacementId = a.unity.rewardTwoPlacementId;
  s.adUnitIdALInter = a.appLovin.interstitialAdUnit;
  s.userIdAL = a.appLovin.userId;
  s.adUnitIdInGameBanner = a.adMob.inGameBanner;
  s.adUnitIdLoadingBanner = a.adMob.loadingBanner;
  s.adUnitIdInterstitial = a.adMob.interstitial;
  s.adUnitIdInGameInterstitial = a.adMob.inGameInterstitial;
  s.adUnitIdRewarded = a.adMob.rewarded;
  s._testBannerIdAd = a.adMob.testBanner;
  s._testIntersitialIdAd = a.adMob.testInterstitial;
  s._testRewardIdAd = a.adMob.testRewarded;
  return s;
}

}  // namespace ads

std::string_view MonetizationManager::TrimPlacement(std::string_view text) {
  return engine::TrimAdId(text);
}

std::string MonetizationManager::NumberText(double v) {
  return ads::NumberText(v);
}

// The Unity Ads listeners: raised on any thread, handed to the manager on the main thread.
class MonetizationManager::UnityListener : public unity::InitializationListener,
                                           public unity::LoadListener,
                                           public unity::ShowListener {
 public:
  // The listener holds a weak pointer to a small shared cell containing the manager's address, so
  // it neither keeps the manager alive nor uses it after OnDestroy has reset the cell.
  explicit UnityListener(std::weak_ptr<MonetizationManager*> m) : m_(std::move(m)) {}
  void OnInitializationComplete() override {
    Post([](MonetizationManager& m) { m.OnInitializationComplete(); });
  }
  void OnInitializationFailed(unity::InitializationError e, const std::string& msg) override {
    Post([e, msg](MonetizationManager& m) { m.OnInitializationFailed(e, msg); });
  }
  void OnUnityAdsAdLoaded(const std::string& p) override {
    // The placement is captured by value because the work runs later, when the network's reference
    // may no longer be valid.
    Post([p](MonetizationManager& m) { m.OnUnityAdsAdLoaded(p); });
  }
  void OnUnityAdsFailedToLoad(const std::string& p, unity::LoadError e, const std::string& msg) override {
    Post([p, e, msg](MonetizationManager& m) { m.OnUnityAdsFailedToLoad(p, e, msg); });
  }
  void OnUnityAdsShowFailure(const std::string& p, unity::ShowError e, const std::string& msg) override {
    Post([p, e, msg](MonetizationManager& m) { m.OnUnityAdsShowFailure(p, e, msg); });
  }
  void OnUnityAdsShowStart(const std::string& p) override {
    Post([p](MonetizationManager& m) { m.OnUnityAdsShowStart(p); });
  }
  void OnUnityAdsShowClick(const std::string& p) override {
    Post([p](MonetizationManager& m) { m.OnUnityAdsShowClick(p); });
  }
  void OnUnityAdsShowComplete(const std::string& p, unity::ShowCompletionState s) override {
    Post([p, s](MonetizationManager& m) { m.OnUnityAdsShowComplete(p, s); });
  }

 private:
  void Post(std::function<void(MonetizationManager&)> f) {
    engine::MainThread::Post([m = m_, f = std::move(f)] {
      // The lock is taken when the work runs, not when it is posted, so a manager destroyed in
      // between is noticed and the work is dropped.
      if (auto p = m.lock()) f(**p);
    });
  }
  std::weak_ptr<MonetizationManager*> m_;
};

// Gives the adapters the same protection as the listener. The returned function holds only the
// weak pointer, so an adapter or a network callback may keep a copy for as long as it likes.
ads::HandOver MonetizationManager::Post() const {
  std::weak_ptr<MonetizationManager*> m = self_;
  return [m](std::function<void()> work) {
    engine::MainThread::Post([m, work = std::move(work)] {
      if (m.lock()) work();
    });
  };
}

// [SECTION] Creation and start-up

void MonetizationManager::OnCreate() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
  settings_ = ads::AdSettings::FromDeployment();
  unityListener_ = std::make_shared<UnityListener>(self_);
  // The listener is attached here, before the delayed Initialize in Start, so the initialisation
  // result has somewhere to go.
  unity_.Listen(unityListener_);
  sfx_ = object().AddComponent<engine::AudioSource>();
  // The rate-game popup hides the in-level banner before it shows itself when due.
  rate::RateGamePopup::Instance().beforeShowIfDue = [] {
    // The hook captures no this and looks the manager up when it is called, so it does nothing
    // when there is no instance.
    if (instance) instance->DestroyInGameBanner();
  };
}

void MonetizationManager::OnDestroy() {
  if (instance.get() != this) return;
  // This works only while self_ is the one lasting owner of the cell; a stored strong copy
  // elsewhere would let late callbacks through.
  self_.reset();  // callbacks still on their way now find no manager
}

void MonetizationManager::Start() {
  if (instance.get() != this) return;  // a later copy, destroyed at creation
  // The networks start one after another instead of all at once. AdMob's own delays come on top:
  // with consent settled immediately, its interstitials are requested at about 0.6 + 0.3 = 0.9 s
  // and its rewarded ad at about 1.3 s.
  WaitScript::WaitSecs(*this, 0.3f, [this] { unity_.Initialize(); });
  WaitScript::WaitSecs(*this, 0.6f, [this] { ConfigureAdmob(); });
  WaitScript::WaitSecs(*this, 1.3f, [this] { InitializeApplovin(); });
  engine::Application::SetSleepTimeout(-1);  // never sleep
  VerifyTimesRewarded();
  VerifyTimesKey();
  hasFirstInterAd = remote::RemoteConfig::DefaultInstance()->GetValue("hasFirstInterAd").BooleanValue();
  int64_t factor = RemoteLong("adMobOrUnityFactr");
  // A remote value of 0 is replaced by 1, so the turn rule in ShowInGamentersticialAd never
  // receives a zero factor from here.
  adMobOrUnityFactr = factor == 0 ? 1.0 : static_cast<double>(factor);
}

void MonetizationManager::ConfigureAdmob() {
  admob_.ConfigureAdmob();
}

void MonetizationManager::OnConsentInfoUpdated(std::optional<ads::AdError> consentError) {
  admob_.OnConsentInfoUpdated(consentError);
}

void MonetizationManager::InitializeApplovin() {
  max_.InitializeApplovin(Post());
}

void MonetizationManager::OnInitializationComplete() {
  // Unity placements can load only after initialisation, so the first loads start from this
  // callback. Later ones are started one placement at a time, when a show completes or fails.
  unity_.LoadAll();
}

void MonetizationManager::OnInitializationFailed(unity::InitializationError error,
                                                 const std::string& message) {
  Log::Write(std::string("[MonetizationManager] OnInitializationFailed: ") + unity::Name(error) + " | " +
             message);
}

// [SECTION] Pacing

bool MonetizationManager::CanShowAdsNow() {
  // The gap is read from the remote configuration on each request, so a newly active value counts
  // from the next ad without a restart.
  secoundsBetwenAds = static_cast<double>(RemoteLong("maxCountToShowAdmob"));
  Log::Write("______maxCountToShowAdmob:   " + NumberText(secoundsBetwenAds));
  std::optional<std::string> stamp;
  // A missing stamp is passed as no value, which DecidePacing can tell apart from a stored empty
  // string.
  if (Settings::HasKey(kLastAdKey)) stamp = Settings::GetString(kLastAdKey, "");
  ads::PacingDecision d = ads::DecidePacing(stamp, secoundsBetwenAds, engine::WallClock::LocalSeconds());
  for (auto& line : d.log) Log::Write(line);
  // The rewrite is independent of the answer: the stamp may be renewed whether or not this ad is
  // allowed.
  if (d.rewriteStamp) SetLastAdsViwdEvent();
  return d.allowed;
}

void MonetizationManager::SetLastAdsViwdEvent() {
  ads::Rewards::StampLastAd();
}

void MonetizationManager::BeginShow() {
  showing_ = true;
  // The start time is kept so that Showing can give up on a show whose end is never reported.
  showStartedAt_ = engine::Runtime::Current().realtime();
}

void MonetizationManager::FullScreenEnded() {
  showing_ = false;
}

bool MonetizationManager::Showing() {
  // A network that never reports the end of its ad would otherwise stop every later ad of
  // the run; past this long the show counts as ended.
  if (showing_ && engine::Runtime::Current().realtime() - showStartedAt_ > kShowGuardSeconds) {
    Log::Write("[MonetizationManager] no end reported for the full-screen ad; it counts as ended");
    showing_ = false;
    unity_.ForgetShows();
  }
  return showing_;
}

// The result is true as soon as the show has been requested, so callers stop trying other
// networks. A show that then fails is reported later to OnUnityAdsShowFailure.
bool MonetizationManager::StartUnityShow(const std::string& placement) {
  BeginShow();
  unity_.Show(placement);
  return true;
}

bool MonetizationManager::UnityAdsShown() {
  // Unity Ads keeps its "loaded" flag up while its ad shows: a second request then starts nothing.
  if (!unity_.interLoaded() || Showing()) return false;
  return StartUnityShow(settings_.placementIdInter);
}

bool MonetizationManager::AppLovinInterShown() {
  // Showing is tested before the adapter is asked, because the adapter calls BeginShow itself and
  // would restart the guard time of an ad already up.
  return !Showing() && max_.Show();
}

bool MonetizationManager::AdmobInterShown() {
  return !Showing() && admob_.ShowInterstitial();
}

void MonetizationManager::ShowIntersticialAd() {
  // Counts requests, including those refused below, not ads shown.
  ++menuInterstitialRequests;
  if (Showing()) return;  // a full-screen ad is up: a second request starts nothing
  if (!CanShowAdsNow()) return;
  // The menu order is fixed: Unity, then AppLovin, then AdMob. Each attempt returns true only if
  // it started an ad, so at most one starts per request.
  if (UnityAdsShown()) return;
  if (AppLovinInterShown()) return;
  AdmobInterShown();
}

void MonetizationManager::ShowInGamentersticialAd() {
  ++interstitialRequests;
  Log::Write("*****adMobOrUnity: " + std::to_string(unityOrAppLovin_));
  if (Showing()) return;  // a double tap on Next or Restart
  if (!CanShowAdsNow()) return;
  // The counter holds the Unity ads shown in a row on this path. For example, two Unity ads take
  // it from 0 to 2, and the next AppLovin or AdMob ad sets it back to 0. The turn only picks who
  // is asked first; the other side is the fallback. If nobody has an ad the counter stays, so the
  // next request gets the same turn.
  if (ads::MaxOrAdMobTurn(adMobOrUnityFactr, unityOrAppLovin_)) {
    if (AppLovinInterShown() || AdmobInterShown()) {
      unityOrAppLovin_ = 0;
    } else if (UnityAdsShown()) {
      unityOrAppLovin_ = engine::SatAdd(unityOrAppLovin_, 1);
    }
  } else {
    if (UnityAdsShown()) {
      unityOrAppLovin_ = engine::SatAdd(unityOrAppLovin_, 1);
    } else if (AppLovinInterShown() || AdmobInterShown()) {
      unityOrAppLovin_ = 0;
    }
  }
}

void MonetizationManager::VerifyTimesKey() {
  if (!Settings::HasKey(kTimesPlayedKey)) {
    // The first start stores 100 and returns without adding, so the second start stores 101.
    Settings::SetInt(kTimesPlayedKey, 100);
    return;
  }
  Settings::SetInt(kTimesPlayedKey, engine::SatAdd(Settings::GetInt(kTimesPlayedKey, 0), 1));
}

void MonetizationManager::playSfx(std::shared_ptr<engine::AudioClip> clip) {
  if (!sfx_) return;
  sfx_->clip = std::move(clip);
  if (!sfx_->isPlaying()) sfx_->Play();
}

// [SECTION] Interstitials

void MonetizationManager::RequestInterstitial() {
  admob_.Request(ads::AdMobAdapter::Slot::Menu);
}

void MonetizationManager::RegisterEventHandlersInterstitial(
    const std::shared_ptr<ads::admob::InterstitialAd>& ad) {
  // Only the end events are subscribed; unlike Adopt, this does not put the ad into the slot.
  admob_.RegisterInterstitialEnd(ad, ads::AdMobAdapter::Slot::Menu);
}

void MonetizationManager::RequestInGameInterstitial() {
  admob_.Request(ads::AdMobAdapter::Slot::InGame);
}

void MonetizationManager::RegisterEventHandlersInGameInterstitial(
    const std::shared_ptr<ads::admob::InterstitialAd>& ad) {
  admob_.RegisterInterstitialEnd(ad, ads::AdMobAdapter::Slot::InGame);
}

void MonetizationManager::InitializeInterstitialAds() {
  max_.InitializeInterstitialAds(Post());
}

void MonetizationManager::LoadInterstitial() {
  max_.LoadInterstitial();
}

void MonetizationManager::OnInterstitialLoadedEvent() {
  max_.OnInterstitialLoadedEvent();
}

void MonetizationManager::OnInterstitialLoadFailedEvent() {
  max_.OnInterstitialLoadFailedEvent();
}

void MonetizationManager::OnInterstitialHiddenEvent() {
  max_.OnInterstitialHiddenEvent();
}

void MonetizationManager::OnInterstitialAdFailedToDisplayEvent() {
  max_.OnInterstitialAdFailedToDisplayEvent();
}

void MonetizationManager::OnUnityAdsAdLoaded(const std::string& placementId) {
  Log::Write("[MonetizationManager] OnUnityAdsAdLoaded: " + placementId);
  // The loaded flags are what the show methods and the reward buttons consult, so each load result
  // has to update them.
  unity_.SetLoaded(placementId, true);
}

void MonetizationManager::OnUnityAdsFailedToLoad(const std::string& placementId, unity::LoadError error,
                                                 const std::string& message) {
  Log::Write("[MonetizationManager] OnUnityAdsFailedToLoad: " + placementId + " | " + unity::Name(error) +
             " | " + message);
  unity_.SetLoaded(placementId, false);
}

void MonetizationManager::OnUnityAdsShowFailure(const std::string& placementId, unity::ShowError error,
                                                const std::string& message) {
  Log::Write("[MonetizationManager] OnUnityAdsShowFailure: " + placementId + " | " + unity::Name(error) +
             " | " + message);
  // EndShow removes this placement's show first, and the screen counts as free only if no other
  // Unity show is still open.
  if (unity_.EndShow(placementId) && !unity_.anyShow()) FullScreenEnded();
  SetLastAdsViwdEvent();
  // The flag drops before the reload, so the failed ad is not offered again while the new one is
  // on its way.
  unity_.SetLoaded(placementId, false);
  unity_.Load(placementId);
}

void MonetizationManager::OnUnityAdsShowStart(const std::string& placementId) {
  Log::Write("[MonetizationManager] OnUnityAdsShowStart: " + placementId);
}

void MonetizationManager::OnUnityAdsShowClick(const std::string& placementId) {
  Log::Write("[MonetizationManager] OnUnityAdsShowClick: " + placementId);
}

void MonetizationManager::OnUnityAdsShowComplete(const std::string& placementId,
                                                 unity::ShowCompletionState state) {
  Log::Write("[MonetizationManager] OnUnityAdsShowComplete: " + placementId + " | " + unity::Name(state));
  // A completion pays only for a show this manager started and that has not ended yet:
  // a repeated completion of one show pays nothing more.
  bool ours = unity_.EndShow(placementId);
  if (ours && !unity_.anyShow()) FullScreenEnded();
  int s = static_cast<int>(state);
  // A state outside the three known values neither pays nor writes a stamp, but the placement is
  // still loaded again below.
  if (s >= 0 && s <= 2) {
    // A reward and the stamp of the ad that earned it are written together; a reward the
    // store refused still restarts the gap.
    bool rewarded = state == unity::ShowCompletionState::COMPLETED && ours;
    if (unity_.IsShop(placementId)) {
      unity_.SetLoaded(placementId, false);
      if (rewarded) {
        // The stamp function is handed to PayShop so that it is written together with the reward.
        // Only when PayShop returns false is the stamp written separately, so the gap restarts
        // either way.
        if (!rewards_.PayShop(ads::Rewards::StampLastAd)) SetLastAdsViwdEvent();
        remote::Analytics::LogEvent("CALL_Reward_Store");
        Log::Write("CALL_Reward_Store");
      } else {
        // A skipped ad, or a completion for a show that is not open, pays nothing but still
        // restarts the gap.
        SetLastAdsViwdEvent();
      }
    } else if (unity_.IsTwo(placementId)) {
      unity_.SetLoaded(placementId, false);
      if (rewarded) {
        if (!rewards_.PayLevelEnd(ads::Rewards::StampLastAd)) SetLastAdsViwdEvent();
        remote::Analytics::LogEvent("CALL_Reward_LvlComp");
        Log::Write("CALL_Reward_LvlComp");
      } else {
        SetLastAdsViwdEvent();
      }
    } else {
      // Interstitials and unrecognised placements end here. Both write the stamp, but only the
      // interstitial has a loaded flag to drop.
      SetLastAdsViwdEvent();
      if (unity_.IsInter(placementId)) unity_.SetLoaded(placementId, false);
    }
  }
  unity_.Load(placementId);
}

// [SECTION] Rewarded

void MonetizationManager::RequestRewardBasedVideo() {
  admob_.RequestRewardBasedVideo();
}

void MonetizationManager::RegisterRewardEventHandlers(const std::shared_ptr<ads::admob::RewardedAd>& ad) {
  admob_.RegisterRewardEventHandlers(ad);
}

bool MonetizationManager::isRewardedLoaded() const {
  return admob_.isRewardedLoaded();
}

void MonetizationManager::ShowAdMobRewarded(bool setFactorOnReward) {
  // The adapter's ShowRewarded relies on this check, since it uses the held ad without testing it.
  if (Showing() || !isRewardedLoaded()) return;
  admob_.ShowRewarded([this, setFactorOnReward] {
    // The preference moves to Unity only when the reward is earned, so closing the ad early leaves
    // AdMob first for the next shop offer.
    if (setFactorOnReward) adMobOrUnityRewrd_ = 1;
    DoRewardHandle();
  });
}

void MonetizationManager::ShowCoinsRewardVideo() {
  // Passes false because ShowRewardedVideoTwoTimes sets the preference itself, right after the
  // call.
  if (isRewardedLoaded()) ShowAdMobRewarded(false);
}

void MonetizationManager::ShowRewardVideoShop() {
  // DoRewardHandle takes no argument, so the offer has to be recorded before an AdMob ad can earn
  // it. Unity rewards are told apart by placement instead.
  rewards_.OfferShop();
  if (Showing()) return;
  bool unityReady = unity_.shopLoaded(), admobReady = isRewardedLoaded();
  // Non-zero prefers Unity and 0 prefers AdMob. With both ready and the value at 1, Unity shows
  // and sets 0; the next click shows AdMob, which sets 1 once its reward is earned. If the
  // preferred network has nothing, the other one is used.
  if (adMobOrUnityRewrd_ != 0) {
    if (unityReady) {
      adMobOrUnityRewrd_ = 0;
      StartUnityShow(settings_.rewardShopPlacementId);
      Log::Write("UNITYADS_REWARD_SHOWNED____________");
    } else if (admobReady) {
      ShowAdMobRewarded(true);
    }
  } else {
    if (admobReady) {
      ShowAdMobRewarded(true);
    } else if (unityReady) {
      StartUnityShow(settings_.rewardShopPlacementId);
    }
  }
}

void MonetizationManager::ShowRewardedVideoTwoTimes(int32_t coins) {
  rewards_.OfferLevelEnd(coins);
  if (Showing()) return;
  bool unityReady = unity_.twoLoaded(), admobReady = isRewardedLoaded();
  // Shares the preference with the shop offer, so an ad shown for one affects which network goes
  // first for the other. Here the value changes when the ad is requested, not when the reward is
  // earned.
  if (adMobOrUnityRewrd_ != 0) {
    if (unityReady) {
      StartUnityShow(settings_.rewardTwoPlacementId);
      adMobOrUnityRewrd_ = 0;
    } else {
      ShowCoinsRewardVideo();
      adMobOrUnityRewrd_ = 1;
    }
  } else {
    if (admobReady) {
      ShowCoinsRewardVideo();
      adMobOrUnityRewrd_ = 1;
    } else if (unityReady) {
      StartUnityShow(settings_.rewardTwoPlacementId);
      adMobOrUnityRewrd_ = 0;
    }
  }
}

void MonetizationManager::DoRewardHandle() {
  rewards_.DoRewardHandle();
}

void MonetizationManager::RewrdCoinsShop() {
  // The empty argument means no pacing stamp is passed along with this payment, unlike the payment
  // after a Unity ad.
  rewards_.PayShop({});
}

void MonetizationManager::VerifyTimesRewarded() {
  rewards_.VerifyTimesRewarded();
}

// [SECTION] Banners

void MonetizationManager::RequestInGameBanner() {
  admob_.RequestInGameBanner();
}

void MonetizationManager::RequestLoadingBanner() {
  admob_.RequestLoadingBanner();
}

void MonetizationManager::ShowInGameBanner() {
  admob_.ShowInGameBanner();
}

void MonetizationManager::ShowLoadingBanner() {
  admob_.ShowLoadingBanner();
}

// Also called by the hook set in OnCreate, before the rate popup appears. The banner is hidden,
// not freed, so ShowInGameBanner can bring it back.
void MonetizationManager::DestroyInGameBanner() {
  admob_.DestroyInGameBanner();
}

void MonetizationManager::DestroyLoadingBanner() {
  admob_.DestroyLoadingBanner();
}
