#include "ads/monetization_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
#include "progress/prefs.h"

using engine::Log;
using engine::Settings;
namespace admob = ads::admob;
namespace unity = ads::unity;

engine::Ref<MonetizationManager> MonetizationManager::instance;

namespace {

constexpr const char* kLastAdKey = "LastAdViewedTime";
constexpr const char* kTimesPlayedKey = "TimesPlayedCount";
constexpr const char* kTimesRewardedKey = "TimesRewarded";

// The ad stamp as one of a reward's writes.
bool StampLastAd() {
  return Settings::SetString(kLastAdKey, engine::FormatTimestamp(engine::WallClock::NowLocal()));
}

// One more AdMob reward counted, with the stamp of the ad that earned it.
bool CountReward() {
  return Settings::SetInt(kTimesRewardedKey, engine::SatAdd(Settings::GetInt(kTimesRewardedKey, 0), 1)) &&
         StampLastAd();
}

// A reward's writes in one transaction: `coins` (when it pays) with `with`. Whether
// they were kept.
bool SaveReward(bool pays, int32_t coins, const Prefs::Together& with) {
  if (pays) return Prefs::AddCash(coins, with);
  return engine::CurrentStore().Transaction(with);
}

void LogError(const std::string& line) {
  Log::Write("Error: " + line);
}

ads::Networks& Net() {
  return ads::Networks::Current();
}

int64_t RemoteLong(const char* key) {
  return remote::RemoteConfig::DefaultInstance()->GetValue(key).LongValue();
}

}  // namespace

std::string_view MonetizationManager::TrimPlacement(std::string_view text) {
  return engine::TrimAdId(text);
}

std::string MonetizationManager::NumberText(double v) {
  // The shortest form that reads back as the same double, plain digits unless the
  // exponent form is shorter (as std::to_chars gives it; the web toolchain's libc++ has
  // no floating-point std::to_chars).
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  char sci[64];
  int digits = 1;
  for (; digits <= 17; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, v);
    if (std::strtod(sci, nullptr) == v) break;
  }
  const int exponent = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v))));
  char fixed[400];
  std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, digits - 1 - exponent), v);
  if (std::strtod(fixed, nullptr) != v) std::snprintf(fixed, sizeof fixed, "%.17g", v);
  std::snprintf(sci, sizeof sci, "%.*g", digits, v);
  std::string a = fixed, b = sci;
  return b.size() < a.size() && b.find('e') != std::string::npos ? b : a;
}

// The Unity Ads listeners: raised on any thread, handed to the manager on the main thread.
class MonetizationManager::UnityListener : public unity::InitializationListener,
                                           public unity::LoadListener,
                                           public unity::ShowListener {
 public:
  explicit UnityListener(std::weak_ptr<MonetizationManager*> m) : m_(std::move(m)) {}
  void OnInitializationComplete() override {
    Post([](MonetizationManager& m) { m.OnInitializationComplete(); });
  }
  void OnInitializationFailed(unity::InitializationError e, const std::string& msg) override {
    Post([e, msg](MonetizationManager& m) { m.OnInitializationFailed(e, msg); });
  }
  void OnUnityAdsAdLoaded(const std::string& p) override {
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
      if (auto p = m.lock()) f(**p);
    });
  }
  std::weak_ptr<MonetizationManager*> m_;
};

namespace {
// Runs `f` on the main thread at the next drain, if the manager still exists then.
// Safe from any thread: only the weak handle is touched here.
void HandOver(std::weak_ptr<MonetizationManager*> m, std::function<void(MonetizationManager&)> f) {
  engine::MainThread::Post([m = std::move(m), f = std::move(f)] {
    if (auto p = m.lock()) f(**p);
  });
}
}  // namespace

// [SECTION] Creation and start-up

void MonetizationManager::OnCreate() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
  self_ = std::make_shared<MonetizationManager*>(this);
  unityListener_ = std::make_shared<UnityListener>(self_);
  const auto& a = engine::DeploymentConfig::Current().ads;
  IsTestAdver = a.testMode;
  gameId = a.unity.gameId;
  if (!a.unity.placementIdInter.empty()) placementIdInter = a.unity.placementIdInter;
  if (!a.unity.rewardShopPlacementId.empty()) rewardShopPlacementId = a.unity.rewardShopPlacementId;
  if (!a.unity.rewardTwoPlacementId.empty()) rewardTwoPlacementId = a.unity.rewardTwoPlacementId;
  adUnitIdALInter = a.appLovin.interstitialAdUnit;
  userIdAL = a.appLovin.userId;
  adUnitIdInGameBanner = a.adMob.inGameBanner;
  adUnitIdLoadingBanner = a.adMob.loadingBanner;
  adUnitIdInterstitial = a.adMob.interstitial;
  adUnitIdInGameInterstitial = a.adMob.inGameInterstitial;
  adUnitIdRewarded = a.adMob.rewarded;
  _testBannerIdAd = a.adMob.testBanner;
  _testIntersitialIdAd = a.adMob.testInterstitial;
  _testRewardIdAd = a.adMob.testRewarded;
  sfx_ = object().AddComponent<engine::AudioSource>();
  // The rate-game popup hides the in-level banner before it shows itself when due.
  rate::RateGamePopup::Instance().beforeShowIfDue = [] {
    if (instance) instance->DestroyInGameBanner();
  };
}

void MonetizationManager::OnDestroy() {
  if (instance.get() != this) return;
  self_.reset();  // callbacks still on their way now find no manager
}

void MonetizationManager::Start() {
  if (instance.get() != this) return;  // a later copy, destroyed at creation
  WaitScript::WaitSecs(*this, 0.3f, [this] { Net().unity->Initialize(gameId, IsTestAdver, unityListener_); });
  WaitScript::WaitSecs(*this, 0.6f, [this] { ConfigureAdmob(); });
  WaitScript::WaitSecs(*this, 1.3f, [this] { InitializeApplovin(); });
  engine::Application::SetSleepTimeout(-1);  // never sleep
  VerifyTimesRewarded();
  VerifyTimesKey();
  hasFirstInterAd = remote::RemoteConfig::DefaultInstance()->GetValue("hasFirstInterAd").BooleanValue();
  int64_t factor = RemoteLong("adMobOrUnityFactr");
  adMobOrUnityFactr = factor == 0 ? 1.0 : static_cast<double>(factor);
}

void MonetizationManager::ConfigureAdmob() {
  ads::ump::ConsentRequestParameters request;
  request.tagForUnderAgeOfConsent = false;
  std::weak_ptr<MonetizationManager*> m = self_;
  Net().consent->Update(request, [m](std::optional<ads::AdError> error) {
    engine::MainThread::Post([m, error] {
      if (auto p = m.lock()) (*p)->OnConsentInfoUpdated(error);
    });
  });
}

void MonetizationManager::OnConsentInfoUpdated(std::optional<ads::AdError> consentError) {
  if (consentError) {
    LogError(consentError->ToString());
    return;
  }
  std::weak_ptr<MonetizationManager*> self = self_;
  Net().consent->LoadAndShowConsentFormIfRequired([self](std::optional<ads::AdError> formError) {
    HandOver(self, [self, formError](MonetizationManager&) {
      if (formError) {
        LogError(formError->ToString());
        return;
      }
      if (!Net().consent->CanRequestAds()) return;
      Net().admob->Initialize([self] {
        HandOver(self, [](MonetizationManager& mm) {
          WaitScript::WaitSecs(mm, 0.3f, [&mm] {
            mm.RequestInterstitial();
            mm.RequestInGameInterstitial();
          });
          WaitScript::WaitSecs(mm, 0.7f, [&mm] { mm.RequestRewardBasedVideo(); });
        });
      });
    });
  });
}

void MonetizationManager::InitializeApplovin() {
  auto& max = *Net().max;
  std::weak_ptr<MonetizationManager*> self = self_;
  max.OnSdkInitializedEvent = [self](const ads::max::SdkConfiguration&) {
    HandOver(self, [](MonetizationManager& m) {
      m.isAppLovinInitialized = true;
      m.InitializeInterstitialAds();
    });
  };
  max.SetSdkKey(engine::DeploymentConfig::Current().ads.appLovin.sdkKey);
  max.SetUserId(userIdAL);
  max.InitializeSdk();
}

void MonetizationManager::OnInitializationComplete() {
  for (const std::string* p : {&placementIdInter, &rewardShopPlacementId, &rewardTwoPlacementId})
    Net().unity->Load(*p, unityListener_);
}

void MonetizationManager::OnInitializationFailed(unity::InitializationError error,
                                                 const std::string& message) {
  Log::Write(std::string("[MonetizationManager] OnInitializationFailed: ") + unity::Name(error) + " | " +
             message);
}

// [SECTION] Pacing

bool MonetizationManager::CanShowAdsNow() {
  secoundsBetwenAds = static_cast<double>(RemoteLong("maxCountToShowAdmob"));
  Log::Write("______maxCountToShowAdmob:   " + NumberText(secoundsBetwenAds));
  if (!Settings::HasKey(kLastAdKey)) {
    Log::Write("_____Do Not Has Key_____");
    return true;
  }
  std::string stored = Settings::GetString(kLastAdKey, "");
  auto parsed = engine::ParseTimestamp(stored);
  if (!parsed) {
    // Written by another device culture or damaged: counted as absent; the next ad's end
    // writes a fresh stamp.
    Log::Write("LastAdViewedTime \"" + stored + "\" is no date and time; counted as absent");
    return true;
  }
  double elapsed = engine::WallClock::LocalSeconds() - static_cast<double>(engine::CivilToSeconds(*parsed));
  Log::Write("Time Passed Since Last AD: " + NumberText(elapsed) + "seconds");
  if (elapsed < 0) {
    // The clock stands before the last ad's end (set back, or the stamp was written while
    // it ran fast): waiting for it could block interstitials for as long as it was off.
    Log::Write("The clock is behind the last ad's time stamp; the stamp is written again");
    SetLastAdsViwdEvent();
    return true;
  }
  if (elapsed < secoundsBetwenAds) {
    Log::Write("wait for " + NumberText(secoundsBetwenAds - elapsed) + " Seconds");
    return false;
  }
  Log::Write("elapsedSecs " + NumberText(elapsed) + " Seconds");
  return true;
}

void MonetizationManager::SetLastAdsViwdEvent() {
  StampLastAd();
}

bool MonetizationManager::StartUnityShow(const std::string& placement) {
  BeginShow();
  unityShows_.insert(std::string(TrimPlacement(placement)));
  Net().unity->Show(placement, unityListener_);
  return true;
}

bool MonetizationManager::UnityAdsShown() {
  // Unity Ads keeps its "loaded" flag up while its ad shows: a second request then starts nothing.
  if (!isUnityInterLoaded || Showing()) return false;
  return StartUnityShow(placementIdInter);
}

bool MonetizationManager::AppLovinInterShown() {
  if (Showing() || !isAppLovinInitialized || !Net().max->IsInterstitialReady(adUnitIdALInter)) return false;
  BeginShow();
  Net().max->ShowInterstitial(adUnitIdALInter);
  return true;
}

bool MonetizationManager::AdmobInterShown() {
  if (Showing() || !interstitial || !interstitial->CanShowAd()) return false;
  BeginShow();
  interstitial->Show();
  return true;
}

void MonetizationManager::ShowIntersticialAd() {
  ++menuInterstitialRequests;
  if (Showing()) return;  // a full-screen ad is up: a second request starts nothing
  if (!CanShowAdsNow()) return;
  if (UnityAdsShown()) return;
  if (AppLovinInterShown()) return;
  AdmobInterShown();
}

void MonetizationManager::ShowInGamentersticialAd() {
  ++interstitialRequests;
  Log::Write("*****adMobOrUnity: " + std::to_string(unityOrAppLovin));
  if (Showing()) return;  // a double tap on Next or Restart
  if (!CanShowAdsNow()) return;
  if (adMobOrUnityFactr <= static_cast<double>(unityOrAppLovin)) {
    if (AppLovinInterShown() || AdmobInterShown()) {
      unityOrAppLovin = 0;
    } else if (UnityAdsShown()) {
      unityOrAppLovin = engine::SatAdd(unityOrAppLovin, 1);
    }
  } else {
    if (UnityAdsShown()) {
      unityOrAppLovin = engine::SatAdd(unityOrAppLovin, 1);
    } else if (AppLovinInterShown() || AdmobInterShown()) {
      unityOrAppLovin = 0;
    }
  }
}

void MonetizationManager::VerifyTimesKey() {
  if (!Settings::HasKey(kTimesPlayedKey)) {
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

void MonetizationManager::FullScreenEnded() {
  showing_ = false;
}

void MonetizationManager::BeginShow() {
  showing_ = true;
  showStartedAt_ = engine::Runtime::Current().realtime();
}

bool MonetizationManager::Showing() {
  // A network that never reports the end of its ad would otherwise stop every later ad of
  // the run; past this long the show counts as ended.
  if (showing_ && engine::Runtime::Current().realtime() - showStartedAt_ > kShowGuardSeconds) {
    Log::Write("[MonetizationManager] no end reported for the full-screen ad; it counts as ended");
    showing_ = false;
    unityShows_.clear();
  }
  return showing_;
}

// [SECTION] Interstitials

void MonetizationManager::RetireAd(std::shared_ptr<admob::FullScreenAd> ad) {
  // The old ad may be the one whose closed handler is running further up: it is destroyed
  // after that handler returns, at the dispatcher's next drain.
  if (ad) engine::MainThread::Post([ad] { ad->Destroy(); });
}

bool MonetizationManager::AdMobMayRequest() const {
  return Net().consent->CanRequestAds();
}

// The two AdMob interstitial slots load and re-load the same way; only the unit, the
// member that holds the ad and the request made again after it ends differ.
void MonetizationManager::LoadAdMobInterstitial(
    std::shared_ptr<admob::InterstitialAd> MonetizationManager::*slot, const std::string& unit,
    void (MonetizationManager::*reload)()) {
  if (this->*slot) RetireAd(std::move(this->*slot));
  (this->*slot).reset();
  Log::Write("Loading the interstitial ad.");
  std::weak_ptr<MonetizationManager*> m = self_;
  Net().admob->LoadInterstitial(
      IsTestAdver ? _testIntersitialIdAd : unit, admob::AdRequest{},
      [m, slot, reload](std::shared_ptr<admob::InterstitialAd> ad, std::optional<ads::AdError> error) {
        HandOver(m, [ad, error, slot, reload](MonetizationManager& mm) {
          if (!ad || error) {
            LogError("interstitial ad failed to load an ad with error : " + (error ? error->ToString() : ""));
            return;
          }
          Log::Write("Interstitial ad loaded.");
          mm.*slot = ad;
          mm.RegisterInterstitialEnd(ad, reload);
        });
      });
}

void MonetizationManager::RegisterInterstitialEnd(const std::shared_ptr<admob::InterstitialAd>& ad,
                                                  void (MonetizationManager::*reload)()) {
  std::weak_ptr<MonetizationManager*> m = self_;
  ad->OnAdFullScreenContentClosed = [m, reload] {
    HandOver(m, [reload](MonetizationManager& mm) {
      mm.FullScreenEnded();
      mm.SetLastAdsViwdEvent();
      (mm.*reload)();
      Log::Write("Interstitial ad full screen content closed.");
    });
  };
  ad->OnAdFullScreenContentFailed = [m, reload](const ads::AdError& e) {
    HandOver(m, [e, reload](MonetizationManager& mm) {
      mm.FullScreenEnded();
      mm.SetLastAdsViwdEvent();
      (mm.*reload)();
      LogError("Interstitial ad failed to open full screen content with error : " + e.ToString());
    });
  };
}

void MonetizationManager::RequestInterstitial() {
  LoadAdMobInterstitial(&MonetizationManager::interstitial, adUnitIdInterstitial,
                        &MonetizationManager::RequestInterstitial);
}

void MonetizationManager::RegisterEventHandlersInterstitial(
    const std::shared_ptr<admob::InterstitialAd>& ad) {
  RegisterInterstitialEnd(ad, &MonetizationManager::RequestInterstitial);
}

void MonetizationManager::RequestInGameInterstitial() {
  LoadAdMobInterstitial(&MonetizationManager::inGameInterstitial, adUnitIdInGameInterstitial,
                        &MonetizationManager::RequestInGameInterstitial);
}

void MonetizationManager::RegisterEventHandlersInGameInterstitial(
    const std::shared_ptr<admob::InterstitialAd>& ad) {
  RegisterInterstitialEnd(ad, &MonetizationManager::RequestInGameInterstitial);
}

void MonetizationManager::InitializeInterstitialAds() {
  auto& ev = Net().max->Interstitial;
  std::weak_ptr<MonetizationManager*> m = self_;
  auto post = [m](void (MonetizationManager::*f)()) {
    HandOver(m, [f](MonetizationManager& mm) { (mm.*f)(); });
  };
  ev.OnAdLoadedEvent = [post](const std::string&, const ads::max::AdInfo&) {
    post(&MonetizationManager::OnInterstitialLoadedEvent);
  };
  ev.OnAdLoadFailedEvent = [post](const std::string&, const ads::max::ErrorInfo&) {
    post(&MonetizationManager::OnInterstitialLoadFailedEvent);
  };
  ev.OnAdDisplayedEvent = [](const std::string&, const ads::max::AdInfo&) {};
  ev.OnAdClickedEvent = [](const std::string&, const ads::max::AdInfo&) {};
  ev.OnAdHiddenEvent = [post](const std::string&, const ads::max::AdInfo&) {
    post(&MonetizationManager::OnInterstitialHiddenEvent);
  };
  ev.OnAdDisplayFailedEvent = [post](const std::string&, const ads::max::ErrorInfo&,
                                     const ads::max::AdInfo&) {
    post(&MonetizationManager::OnInterstitialAdFailedToDisplayEvent);
  };
  LoadInterstitial();
}

void MonetizationManager::LoadInterstitial() {
  Net().max->LoadInterstitial(adUnitIdALInter);
}

void MonetizationManager::OnInterstitialLoadedEvent() {
  retryAttempt = 0;
}

void MonetizationManager::OnInterstitialLoadFailedEvent() {
  retryAttempt = engine::SatAdd(retryAttempt, 1);
  double delay = std::pow(2.0, std::min(6, retryAttempt));
  // Game time: a paused game holds the retry back.
  engine::Invoke(
      *this, [this] { LoadInterstitial(); }, static_cast<float>(delay));
}

void MonetizationManager::OnInterstitialHiddenEvent() {
  FullScreenEnded();
  SetLastAdsViwdEvent();
  LoadInterstitial();
}

void MonetizationManager::OnInterstitialAdFailedToDisplayEvent() {
  FullScreenEnded();
  LoadInterstitial();
}

void MonetizationManager::OnUnityAdsAdLoaded(const std::string& placementId) {
  Log::Write("[MonetizationManager] OnUnityAdsAdLoaded: " + placementId);
  std::string_view p = TrimPlacement(placementId);
  if (p == rewardShopPlacementId) isUnityRewardedShopLoaded = true;
  if (p == placementIdInter) isUnityInterLoaded = true;
  if (p == rewardTwoPlacementId) isUnityRewrdTwoTimesLoaded = true;
}

void MonetizationManager::OnUnityAdsFailedToLoad(const std::string& placementId, unity::LoadError error,
                                                 const std::string& message) {
  Log::Write("[MonetizationManager] OnUnityAdsFailedToLoad: " + placementId + " | " + unity::Name(error) +
             " | " + message);
  std::string_view p = TrimPlacement(placementId);
  if (p == rewardShopPlacementId) isUnityRewardedShopLoaded = false;
  if (p == placementIdInter) isUnityInterLoaded = false;
  if (p == rewardTwoPlacementId) isUnityRewrdTwoTimesLoaded = false;
}

void MonetizationManager::OnUnityAdsShowFailure(const std::string& placementId, unity::ShowError error,
                                                const std::string& message) {
  Log::Write("[MonetizationManager] OnUnityAdsShowFailure: " + placementId + " | " + unity::Name(error) +
             " | " + message);
  std::string p(TrimPlacement(placementId));
  if (unityShows_.erase(p) && unityShows_.empty()) FullScreenEnded();
  SetLastAdsViwdEvent();
  if (p == rewardShopPlacementId) isUnityRewardedShopLoaded = false;
  if (p == placementIdInter) isUnityInterLoaded = false;
  if (p == rewardTwoPlacementId) isUnityRewrdTwoTimesLoaded = false;
  Net().unity->Load(placementId, unityListener_);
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
  std::string p(TrimPlacement(placementId));
  // A completion pays only for a show this manager started and that has not ended yet:
  // a repeated completion of one show pays nothing more.
  bool ours = unityShows_.erase(p) > 0;
  if (ours && unityShows_.empty()) FullScreenEnded();
  int s = static_cast<int>(state);
  if (s >= 0 && s <= 2) {
    // A reward and the stamp of the ad that earned it are written together.
    bool rewarded = state == unity::ShowCompletionState::COMPLETED && ours;
    if (p == rewardShopPlacementId) {
      isUnityRewardedShopLoaded = false;
      if (rewarded) {
        // A reward the store refused still restarts the gap.
        if (!PayShopReward(StampLastAd)) SetLastAdsViwdEvent();
        remote::Analytics::LogEvent("CALL_Reward_Store");
        Log::Write("CALL_Reward_Store");
      } else {
        SetLastAdsViwdEvent();
      }
    } else if (p == rewardTwoPlacementId) {
      isUnityRewrdTwoTimesLoaded = false;
      if (rewarded) {
        if (!PayLevelEndReward(StampLastAd)) SetLastAdsViwdEvent();
        remote::Analytics::LogEvent("CALL_Reward_LvlComp");
        Log::Write("CALL_Reward_LvlComp");
      } else {
        SetLastAdsViwdEvent();
      }
    } else {
      SetLastAdsViwdEvent();
      if (p == placementIdInter) isUnityInterLoaded = false;
    }
  }
  Net().unity->Load(placementId, unityListener_);
}

// [SECTION] Rewarded

void MonetizationManager::RequestRewardBasedVideo() {
  if (rewardBasedVideo) RetireAd(std::move(rewardBasedVideo));
  rewardBasedVideo.reset();
  Log::Write("Loading the rewarded ad.");
  const std::string& unit = IsTestAdver ? _testRewardIdAd : adUnitIdRewarded;
  std::weak_ptr<MonetizationManager*> m = self_;
  Net().admob->LoadRewarded(
      unit, admob::AdRequest{},
      [m](std::shared_ptr<admob::RewardedAd> ad, std::optional<ads::AdError> error) {
        HandOver(m, [ad, error](MonetizationManager& mm) {
          if (!ad || error) {
            LogError("Rewarded ad failed to load an ad with error : " + (error ? error->ToString() : ""));
            return;
          }
          Log::Write("Rewarded ad loaded with response : " + ad->GetResponseInfo());
          mm.rewardBasedVideo = ad;
          mm.RegisterRewardEventHandlers(ad);
        });
      });
}

void MonetizationManager::RegisterRewardEventHandlers(const std::shared_ptr<admob::RewardedAd>& ad) {
  std::weak_ptr<MonetizationManager*> m = self_;
  ad->OnAdPaid = [m](const admob::AdValue& v) {
    HandOver(m, [v](MonetizationManager&) {
      Log::Write("Rewarded ad paid " + std::to_string(v.value) + " " + v.currencyCode + ".");
    });
  };
  ad->OnAdImpressionRecorded = [m] {
    HandOver(m, [](MonetizationManager&) { Log::Write("Rewarded ad recorded an impression."); });
  };
  ad->OnAdClicked = [m] {
    HandOver(m, [](MonetizationManager&) { Log::Write("Rewarded ad was clicked."); });
  };
  ad->OnAdFullScreenContentOpened = [m] {
    HandOver(m, [](MonetizationManager&) { Log::Write("Rewarded ad full screen content opened."); });
  };
  ad->OnAdFullScreenContentClosed = [m] {
    HandOver(m, [](MonetizationManager& mm) {
      mm.FullScreenEnded();
      mm.SetLastAdsViwdEvent();
      mm.RequestRewardBasedVideo();
      Log::Write("Rewarded ad full screen content closed.");
    });
  };
  ad->OnAdFullScreenContentFailed = [m](const ads::AdError& e) {
    HandOver(m, [e](MonetizationManager& mm) {
      mm.FullScreenEnded();
      mm.SetLastAdsViwdEvent();
      mm.RequestRewardBasedVideo();
      LogError("Rewarded ad failed to open full screen content with error : " + e.ToString());
    });
  };
}

bool MonetizationManager::isRewardedLoaded() const {
  return rewardBasedVideo && rewardBasedVideo->CanShowAd();
}

void MonetizationManager::ShowAdMobRewarded(bool setFactorOnReward) {
  if (Showing() || !isRewardedLoaded()) return;
  BeginShow();
  // One record per show: "reward earned" pays once, whether it comes before or after
  // "closed", and even after the closed handler has replaced the ad.
  auto paid = std::make_shared<bool>(false);
  std::weak_ptr<MonetizationManager*> m = self_;
  rewardBasedVideo->Show([m, paid, setFactorOnReward](const admob::Reward&) {
    HandOver(m, [paid, setFactorOnReward](MonetizationManager& mm) {
      if (*paid) return;
      *paid = true;
      if (setFactorOnReward) mm.adMobOrUnityRewrd = 1;
      mm.DoRewardHandle();
    });
  });
}

void MonetizationManager::ShowCoinsRewardVideo() {
  if (isRewardedLoaded()) ShowAdMobRewarded(false);
}

void MonetizationManager::ShowRewardVideoShop() {
  isShopOrEndLvlReward = 0;
  if (Showing()) return;
  bool unityReady = isUnityRewardedShopLoaded, admobReady = isRewardedLoaded();
  if (adMobOrUnityRewrd != 0) {
    if (unityReady) {
      adMobOrUnityRewrd = 0;
      StartUnityShow(rewardShopPlacementId);
      Log::Write("UNITYADS_REWARD_SHOWNED____________");
    } else if (admobReady) {
      ShowAdMobRewarded(true);
    }
  } else {
    if (admobReady) {
      ShowAdMobRewarded(true);
    } else if (unityReady) {
      StartUnityShow(rewardShopPlacementId);
    }
  }
}

void MonetizationManager::ShowRewardedVideoTwoTimes(int32_t coins) {
  isShopOrEndLvlReward = 1;
  levelEndCoins_ = coins;
  if (Showing()) return;
  bool unityReady = isUnityRewrdTwoTimesLoaded, admobReady = isRewardedLoaded();
  if (adMobOrUnityRewrd != 0) {
    if (unityReady) {
      StartUnityShow(rewardTwoPlacementId);
      adMobOrUnityRewrd = 0;
    } else {
      ShowCoinsRewardVideo();
      adMobOrUnityRewrd = 1;
    }
  } else {
    if (admobReady) {
      ShowCoinsRewardVideo();
      adMobOrUnityRewrd = 1;
    } else if (unityReady) {
      StartUnityShow(rewardTwoPlacementId);
      adMobOrUnityRewrd = 0;
    }
  }
}

void MonetizationManager::DoRewardHandle() {
  Log::Write("CALL_Player_Rewarded");
  // The count, the stamp and the cash land in one transaction: a kill never leaves the
  // reward counted and unpaid. A shop reward held back by the guard is still counted.
  const bool shop = isShopOrEndLvlReward == 0;
  const bool pays = !shop || !isGivingReward;
  const bool saved = SaveReward(pays, shop ? rewardedCoins : levelEndCoins_, CountReward);
  VerifyTimesRewarded();
  if (!pays) return;
  if (shop)
    ShopRewardPaid(saved);
  else if (saved)
    isEndLevelRewarded = true;
}

void MonetizationManager::RewrdCoinsShop() {
  PayShopReward({});
}

bool MonetizationManager::PayShopReward(const std::function<bool()>& with) {
  // Held back by the guard: nothing paid, the ad's own writes stand.
  if (isGivingReward) return !with || engine::CurrentStore().Transaction(with);
  bool saved = SaveReward(true, rewardedCoins, with);
  ShopRewardPaid(saved);
  return saved;
}

void MonetizationManager::ShopRewardPaid(bool saved) {
  // A reward the store refused is not announced: the store notice says why.
  if (!saved) return;
  Log::Write("REWARDING.........................");
  isGivingReward = true;
  if (CoinsMsgPopup)
    engine::Instantiate(CoinsMsgPopup);
  else
    isGivingReward = false;  // no popup to dismiss: the guard would never clear
}

bool MonetizationManager::PayLevelEndReward(const std::function<bool()>& with) {
  bool saved = SaveReward(true, levelEndCoins_, with);
  if (saved) isEndLevelRewarded = true;
  return saved;
}

void MonetizationManager::VerifyTimesRewarded() {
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

// [SECTION] Banners

void MonetizationManager::RequestInGameBanner() {
  if (inGameBannerView) inGameBannerView->Destroy();
  inGameBannerView.reset();
  const std::string& unit = IsTestAdver ? _testBannerIdAd : adUnitIdInGameBanner;
  inGameBannerView = Net().admob->CreateBanner(unit, _inGameBannerSize, admob::AdPosition::Top);
  inGameBannerLoaded_ = false;
  if (AdMobMayRequest()) {
    inGameBannerView->LoadAd(admob::AdRequest{});
    inGameBannerLoaded_ = true;
  }
}

void MonetizationManager::RequestLoadingBanner() {
  if (loadingBannerView) loadingBannerView->Destroy();
  loadingBannerView.reset();
  const std::string& unit = IsTestAdver ? _testBannerIdAd : adUnitIdLoadingBanner;
  loadingBannerView = Net().admob->CreateBanner(unit, _loadingBannerSize, admob::AdPosition::Top);
  loadingBannerLoaded_ = false;
  if (AdMobMayRequest()) {
    loadingBannerView->LoadAd(admob::AdRequest{});
    loadingBannerLoaded_ = true;
  }
}

void MonetizationManager::ShowInGameBanner() {
  if (loadingBannerView) loadingBannerView->Hide();
  if (!inGameBannerView) return;
  // A banner made before the player consented is loaded once consent allows it.
  if (!inGameBannerLoaded_ && AdMobMayRequest()) {
    inGameBannerView->LoadAd(admob::AdRequest{});
    inGameBannerLoaded_ = true;
  }
  inGameBannerView->Show();
}

void MonetizationManager::ShowLoadingBanner() {
  if (inGameBannerView) inGameBannerView->Hide();
  if (!loadingBannerView) return;
  if (!loadingBannerLoaded_ && AdMobMayRequest()) {
    loadingBannerView->LoadAd(admob::AdRequest{});
    loadingBannerLoaded_ = true;
  }
  loadingBannerView->Show();
}

void MonetizationManager::DestroyInGameBanner() {
  if (inGameBannerView) inGameBannerView->Hide();
}

void MonetizationManager::DestroyLoadingBanner() {
  if (loadingBannerView) loadingBannerView->Hide();
}
