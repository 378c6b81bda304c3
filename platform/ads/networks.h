#pragma once
// [SECTION] The ad networks as the game sees them: one SDK-shaped interface per network
// (Google Mobile Ads, AppLovin MAX, Unity Ads) and one for Google's consent service.
//
// Each interface holds the operations and events the ad manager uses, shaped like the
// real SDK's: loads and shows answer later through callbacks or listener objects.
//
// Threads: every operation is called on the main thread. Callbacks and events may be
// raised on ANY thread (the real SDKs raise many of them on their own threads, and the
// sandbox raises them on worker threads); a receiver hands them over to the main thread
// (engine::MainThread::Post) before touching game state. Event handlers (the
// std::function members) are set on the main thread before the operation that raises
// them starts.
//
// The implementations in use are held by Networks::Current(); the sandbox networks of
// sandbox.h are installed unless something else is.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ads {

// An error object as the SDKs hand them out: a code and a readable text.
struct AdError {
  int32_t code = 0;
  std::string message;
  // "code 3: No fill." — what the manager writes after its log prefixes.
  std::string ToString() const { return "code " + std::to_string(code) + ": " + message; }
};

// --- Google Mobile Ads (AdMob)
namespace admob {

struct AdRequest {};  // an empty request: no keywords, no extras

// A banner size in density-independent pixels.
struct AdSize {
  static constexpr int32_t FullWidth = -1;
  int32_t width = 320;
  int32_t height = 50;
  bool adaptive = false;  // an anchored adaptive strip: its height follows the screen
  static AdSize MediumRectangle() { return {300, 250, false}; }
  // The anchored adaptive size for landscape: `width` (or FullWidth) across, the height
  // the network picks for that width (50-90).
  static AdSize GetLandscapeAnchoredAdaptiveBannerAdSizeWithWidth(int32_t width) { return {width, 0, true}; }
};
enum class AdPosition { Top, Bottom, Center };

struct AdValue {
  int64_t value = 0;  // micros of the currency
  std::string currencyCode;
};
struct Reward {
  std::string type;
  double amount = 0;
};

// Events common to the full-screen formats.
class FullScreenAd {
 public:
  virtual ~FullScreenAd() = default;
  std::function<void(const AdValue&)> OnAdPaid;
  std::function<void()> OnAdImpressionRecorded;
  std::function<void()> OnAdClicked;
  std::function<void()> OnAdFullScreenContentOpened;
  std::function<void()> OnAdFullScreenContentClosed;
  std::function<void(const AdError&)> OnAdFullScreenContentFailed;

  virtual bool CanShowAd() const = 0;
  // Frees the ad; later shows fail and no further events are raised. Safe to repeat.
  virtual void Destroy() = 0;
  virtual std::string GetResponseInfo() const = 0;
};

class InterstitialAd : public FullScreenAd {
 public:
  virtual void Show() = 0;
};

class RewardedAd : public FullScreenAd {
 public:
  // `onUserEarnedReward` is raised once the video was watched to the end.
  virtual void Show(std::function<void(const Reward&)> onUserEarnedReward) = 0;
};

class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Destroy() = 0;
};

template <class Ad>
using LoadCallback = std::function<void(std::shared_ptr<Ad> ad, std::optional<AdError> error)>;

class MobileAds {
 public:
  virtual ~MobileAds() = default;
  // Starts the SDK; `onInitialized` is raised once (the status is not examined by the game).
  virtual void Initialize(std::function<void()> onInitialized) = 0;
  virtual void LoadInterstitial(const std::string& adUnitId, const AdRequest& request,
                                LoadCallback<InterstitialAd> done) = 0;
  virtual void LoadRewarded(const std::string& adUnitId, const AdRequest& request,
                            LoadCallback<RewardedAd> done) = 0;
  virtual std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size,
                                                   AdPosition position) = 0;
};

}  // namespace admob

// --- Google's consent service (UMP)
namespace ump {

struct ConsentRequestParameters {
  bool tagForUnderAgeOfConsent = false;
};

class ConsentInformation {
 public:
  virtual ~ConsentInformation() = default;
  // Refreshes the consent state; `done` gets an error or none.
  virtual void Update(const ConsentRequestParameters& parameters,
                      std::function<void(std::optional<AdError>)> done) = 0;
  // Shows the consent form when the region requires it; `done` gets a form error or none
  // once the form was answered (or at once when none was needed).
  virtual void LoadAndShowConsentFormIfRequired(std::function<void(std::optional<AdError>)> done) = 0;
  // May ads be requested with the consent given so far? Any thread.
  virtual bool CanRequestAds() const = 0;
  // Consent is required here, so the player must be able to change the answer (the
  // settings' "Privacy choices").
  virtual bool PrivacyOptionsRequired() const { return false; }
  // Shows the form again; `done` once it was answered. The new answer is kept and
  // CanRequestAds follows it at once.
  virtual void ShowPrivacyOptionsForm(std::function<void(std::optional<AdError>)> done) {
    if (done) done(std::nullopt);
  }
};

}  // namespace ump

// --- AppLovin MAX
namespace max {

struct AdInfo {
  std::string adUnitIdentifier;
  std::string networkName;
};
struct ErrorInfo {
  int32_t code = 0;
  std::string message;
};
struct SdkConfiguration {
  bool isSuccessfullyInitialized = true;
};

struct InterstitialEvents {
  std::function<void(const std::string& adUnitId, const AdInfo&)> OnAdLoadedEvent;
  std::function<void(const std::string& adUnitId, const ErrorInfo&)> OnAdLoadFailedEvent;
  std::function<void(const std::string& adUnitId, const AdInfo&)> OnAdDisplayedEvent;
  std::function<void(const std::string& adUnitId, const AdInfo&)> OnAdClickedEvent;
  std::function<void(const std::string& adUnitId, const AdInfo&)> OnAdHiddenEvent;
  std::function<void(const std::string& adUnitId, const ErrorInfo&, const AdInfo&)> OnAdDisplayFailedEvent;
};

class MaxSdk {
 public:
  virtual ~MaxSdk() = default;
  std::function<void(const SdkConfiguration&)> OnSdkInitializedEvent;
  InterstitialEvents Interstitial;

  virtual void SetSdkKey(const std::string& sdkKey) = 0;
  virtual void SetUserId(const std::string& userId) = 0;
  virtual void InitializeSdk() = 0;
  virtual void LoadInterstitial(const std::string& adUnitId) = 0;
  virtual bool IsInterstitialReady(const std::string& adUnitId) const = 0;
  virtual void ShowInterstitial(const std::string& adUnitId) = 0;
};

}  // namespace max

// --- Unity Ads
namespace unity {

enum class InitializationError { UNKNOWN, INTERNAL_ERROR, INVALID_ARGUMENT, AD_BLOCKER_DETECTED };
enum class LoadError { UNKNOWN, INITIALIZE_FAILED, INTERNAL_ERROR, INVALID_ARGUMENT, NO_FILL, TIMEOUT };
enum class ShowError {
  UNKNOWN,
  NOT_INITIALIZED,
  NOT_READY,
  VIDEO_PLAYER_ERROR,
  INVALID_ARGUMENT,
  NO_CONNECTION,
  ALREADY_SHOWING,
  INTERNAL_ERROR,
  TIMEOUT
};
// As the service numbers them.
enum class ShowCompletionState { SKIPPED = 0, COMPLETED = 1, UNKNOWN = 2 };

// The names the service reports ("NO_FILL", "COMPLETED").
const char* Name(InitializationError e);
const char* Name(LoadError e);
const char* Name(ShowError e);
std::string Name(ShowCompletionState s);  // a state outside 0-2 reads as its number

class InitializationListener {
 public:
  virtual ~InitializationListener() = default;
  virtual void OnInitializationComplete() = 0;
  virtual void OnInitializationFailed(InitializationError error, const std::string& message) = 0;
};
class LoadListener {
 public:
  virtual ~LoadListener() = default;
  virtual void OnUnityAdsAdLoaded(const std::string& placementId) = 0;
  virtual void OnUnityAdsFailedToLoad(const std::string& placementId, LoadError error,
                                      const std::string& message) = 0;
};
class ShowListener {
 public:
  virtual ~ShowListener() = default;
  virtual void OnUnityAdsShowFailure(const std::string& placementId, ShowError error,
                                     const std::string& message) = 0;
  virtual void OnUnityAdsShowStart(const std::string& placementId) = 0;
  virtual void OnUnityAdsShowClick(const std::string& placementId) = 0;
  virtual void OnUnityAdsShowComplete(const std::string& placementId, ShowCompletionState state) = 0;
};

// Listeners are held shared: one outlives the component that made it when a callback
// arrives late.
class Advertisement {
 public:
  virtual ~Advertisement() = default;
  virtual void Initialize(const std::string& gameId, bool testMode,
                          std::shared_ptr<InitializationListener> listener) = 0;
  virtual void Load(const std::string& placementId, std::shared_ptr<LoadListener> listener) = 0;
  virtual void Show(const std::string& placementId, std::shared_ptr<ShowListener> listener) = 0;
};

}  // namespace unity

// The implementations the game talks to.
struct Networks {
  std::shared_ptr<admob::MobileAds> admob;
  std::shared_ptr<ump::ConsentInformation> consent;
  std::shared_ptr<max::MaxSdk> max;
  std::shared_ptr<unity::Advertisement> unity;

  // The installed set; the sandbox networks when nothing else was installed. Main thread.
  static Networks& Current();
  static void Install(Networks networks);
  // Back to a fresh sandbox set (tests, a script's fresh launch).
  static void Reset();
};

}  // namespace ads
