#pragma once
// [SECTION] The sandbox ad networks: stand-ins that behave like the SDKs' test modes.
//
// Every operation answers after a latency; a load fills, gets no fill or fails with an
// error object (code and text); a show puts a full-screen test ad on the screen that the
// player closes (sandbox_screen.cpp draws it, the consent form and the banners).
// Callbacks are raised on worker threads (engine::Workers), as the real SDKs raise many
// of theirs off the main thread, so the ad manager's hand-over to the main thread runs
// for real; "callbacks": "main" in the settings raises them on the main thread instead.
//
// Time: latencies and the ads' countdowns run on the runtime's real-time clock, so a
// headless run at full speed sees the same order of events as a paced one. The sandbox
// advances in Tick, once per frame, from a long-lived object "AdSandbox" it creates in
// the running scene (its children are the screens).
//
// Behaviour comes from config/ad-sandbox.json (then the deployment settings' "ads.sandbox"
// values on top), and scripts or tests change it per run:
//   Script(Network::Unity, Format::Interstitial, Outcome::NoFill)
//   ScriptShow(Network::AdMob, Format::Rewarded, ShowEnd::Twice)
//   ScriptInitFail(Network::AppLovin)
//   ScriptConsent(Consent::RequiredDecline)
// Main thread only, except CanRequestAds (any thread).
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/ads/networks.h"

namespace ads::sandbox {

enum class Network { AdMob, AppLovin, Unity };
enum class Format { Interstitial, Rewarded, Banner };
enum class Outcome { Fill, NoFill, Error };
// How a show ends, beyond what the player does, as the real networks may report it:
//   Normal   as watched: the reward (at the video's end) and the close or completion
//   Twice    every end event raised twice: "reward earned" (AdMob), "closed" (AdMob),
//            "hidden" (MAX), "complete" (Unity)
//   Skipped  Unity reports its completion as SKIPPED, even for a video watched to the end
//   Unknown  Unity reports its completion as UNKNOWN
//   Fail     the show fails before anything is on the screen: AdMob's "failed to show
//            full screen content", MAX's "display failed", Unity's show failure
enum class ShowEnd { Normal, Twice, Skipped, Unknown, Fail };
// How the consent step goes: no form needed; the update fails; a form the player answers
// (Ask), or one answered by itself after formSeconds (Accept, Decline); a form that fails.
enum class Consent { Ok, Error, RequiredAsk, RequiredAccept, RequiredDecline, FormError };

const char* Name(Network n);  // "admob", "applovin", "unity"
const char* Name(Format f);   // "interstitial", "rewarded", "banner"
const char* Name(Consent c);  // "ok", "error", "required-ask", ...
std::optional<Network> NetworkNamed(const std::string& s);
std::optional<Format> FormatNamed(const std::string& s);
std::optional<Outcome> OutcomeNamed(const std::string& s);  // "fill", "nofill", "error"
// "normal", "twice", "skipped", "unknown", "fail"
std::optional<ShowEnd> ShowEndNamed(const std::string& s);
// Whether network `n` can end a show that way (Skipped and Unknown are Unity's states).
bool Raises(Network n, ShowEnd e);
std::optional<Consent> ConsentNamed(const std::string& s);

struct NetworkSettings {
  double latencySeconds = 0.5;
  double fillRate = 1.0;   // chance a load fills when no outcome is scripted
  double errorRate = 0.0;  // chance a load that does not fill fails with an error instead
  bool initFails = false;
};

struct Settings {
  NetworkSettings admob, applovin, unity;
  bool callbacksOnWorkers = true;
  double interstitialSeconds = 5.0;  // until the close control appears
  double rewardedSeconds = 15.0;     // the video's length; the reward is earned at its end
  bool rewardAfterClose = false;     // raise "reward earned" after "closed" instead of before
  Consent consent = Consent::RequiredAsk;
  double consentFormSeconds = 1.5;  // before a scripted answer is given
  uint64_t seed = 1;

  NetworkSettings& Of(Network n) {
    return n == Network::AdMob ? admob : n == Network::AppLovin ? applovin : unity;
  }
  const NetworkSettings& Of(Network n) const {
    return n == Network::AdMob ? admob : n == Network::AppLovin ? applovin : unity;
  }
  // Reads the keys present in `doc` over the current values. Throws std::invalid_argument
  // naming the key at fault.
  void Apply(const nlohmann::json& doc);
  // config/ad-sandbox.json (or $TARVION_AD_SANDBOX), then the deployment's "ads.sandbox".
  // A file that cannot be read or holds bad values is logged and skipped.
  static Settings FromSources();
};

// The full-screen ad on the screen now.
struct Showing {
  Network network = Network::AdMob;
  Format format = Format::Interstitial;
  std::string unit;   // ad unit or placement
  double length = 0;  // seconds until it ends (close control, reward)
  double elapsed = 0;
  bool ended = false;  // watched to the end
  bool testMode = false;
  bool closable() const { return ended; }
  bool skippable() const { return format == Format::Rewarded && !ended; }
};

struct BannerState {
  std::string unit;
  admob::AdSize size;
  bool loaded = false;
  bool visible = false;
};

class Sandbox {
 public:
  static Sandbox& Get();

  // Back to a fresh launch with `settings`: nothing pending, nothing showing, no script.
  void Reset(Settings settings);
  const Settings& settings() const { return settings_; }
  Settings& mutableSettings() { return settings_; }

  // --- per-run scripting
  void Script(Network n, Format f, Outcome o) { scripted_[{n, f}] = o; }
  // Every later show of that network and format ends as `e`.
  void ScriptShow(Network n, Format f, ShowEnd e) { showEnds_[{n, f}] = e; }
  ShowEnd ShowEndOf(Network n, Format f) const {
    auto it = showEnds_.find({n, f});
    return it == showEnds_.end() ? ShowEnd::Normal : it->second;
  }
  void ScriptInitFail(Network n) { settings_.Of(n).initFails = true; }
  void ScriptConsent(Consent c) { settings_.consent = c; }

  // --- the screen
  const std::optional<Showing>& showing() const { return showing_; }
  // A full-screen ad or the consent form covers the screen: a show now fails.
  bool screenBusy() const { return active_.has_value() || form_.has_value(); }
  // The player closes the ad (only once its close control is up). False when it is not.
  bool Close();
  // The player skips a rewarded video before its end: closed, no reward.
  bool Skip();
  // Ends the countdown now, as if watched to the end (tests).
  void FinishCountdown();
  bool consentFormShown() const { return form_.has_value(); }
  // The player answers the consent form. False when no form is shown.
  bool AnswerConsent(bool accept);
  std::vector<BannerState> Banners() const;
  std::vector<BannerState> VisibleBanners() const;

  // --- inspection
  // Loads asked of a network for a format in this run (banners count LoadAd calls).
  int requests(Network n, Format f) const;
  int initializations(Network n) const { return inits_[static_cast<int>(n)]; }
  size_t pending() const { return pending_.size(); }

  // --- time: once per frame on the main thread (the AdSandbox object calls it)
  void Tick(double realNow);
  double now() const { return now_; }

  // --- used by the sandbox networks
  struct ShowHooks {
    std::function<void()> onEnd;                // the countdown reached its end
    std::function<void(bool watched)> onClose;  // the ad left the screen
  };
  bool StartShow(Network n, Format f, std::string unit, bool testMode, ShowHooks hooks);
  // Decides one load: a scripted outcome, else the settings' rates.
  Outcome DecideLoad(Network n, Format f);
  void CountInit(Network n) { ++inits_[static_cast<int>(n)]; }
  // Runs `raise` `delay` seconds from now: on a worker thread, or on the main thread.
  void After(double delay, std::function<void()> raise);
  double latency(Network n) const { return settings_.Of(n).latencySeconds; }
  // Consent form: shown until answered; `answered(accept)` then runs on the main thread.
  void ShowConsentForm(std::function<void(bool accept)> answered);
  // Banners.
  int AddBanner(BannerState b);
  void SetBanner(int id, const std::function<void(BannerState&)>& change);
  void RemoveBanner(int id);

 private:
  Sandbox();
  void EnsureHost();
  void Finish(bool watched);

  struct Pending {
    double due;
    uint64_t order;
    std::function<void()> raise;
  };
  struct ActiveShow {
    Showing info;
    double startedAt = 0;
    ShowHooks hooks;
  };
  struct Form {
    std::function<void(bool)> answered;
    double shownAt = 0;
  };

  Settings settings_;
  std::map<std::pair<Network, Format>, Outcome> scripted_;
  std::map<std::pair<Network, Format>, ShowEnd> showEnds_;
  std::map<std::pair<Network, Format>, int> requests_;
  int inits_[3] = {0, 0, 0};
  std::vector<Pending> pending_;
  uint64_t order_ = 0;
  double now_ = 0;
  std::optional<Showing> showing_;
  std::optional<ActiveShow> active_;
  std::optional<Form> form_;
  std::map<int, BannerState> banners_;
  int nextBanner_ = 1;
  std::mt19937_64 rng_;
  const void* hostRuntime_ = nullptr;
  uint64_t hostId_ = 0;
};

// A fresh set of sandbox networks (what Networks::Reset installs).
Networks MakeNetworks();

}  // namespace ads::sandbox
