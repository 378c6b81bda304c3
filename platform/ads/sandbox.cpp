/*
 * Simulates three ad networks and a consent form inside the process. The network classes decide an
 * outcome for each request and pass the answer to Sandbox::After, which queues it with a due time.
 * Sandbox::Tick moves the clock, ends countdowns, answers the consent form and raises what is due,
 * so no answer arrives unless Tick keeps being called. The classes share one Sandbox, which holds
 * the settings, random generator, queue and banners, and its StartShow refuses an ad while another
 * ad or a form is up. Networks::Current hands out the installed set and builds the sandbox one
 * when a slot is empty.
 */
#include "platform/ads/sandbox.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/ads/sandbox_screen.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/outside_input.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"

#ifndef TARVION_SOURCE_CONFIG
// Used only when the build does not define the folder; being relative, it is then resolved against
// the working directory.
#define TARVION_SOURCE_CONFIG "config"
#endif

namespace ads {

// [SECTION] Names

namespace unity {
const char* Name(InitializationError e) {
  switch (e) {
    case InitializationError::INTERNAL_ERROR:
      return "INTERNAL_ERROR";
    case InitializationError::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case InitializationError::AD_BLOCKER_DETECTED:
      return "AD_BLOCKER_DETECTED";
    // Values not listed above still give printable text, so callers need no null check. The two
    // overloads below do the same.
    default:
      return "UNKNOWN";
  }
}
const char* Name(LoadError e) {
  switch (e) {
    case LoadError::INITIALIZE_FAILED:
      return "INITIALIZE_FAILED";
    case LoadError::INTERNAL_ERROR:
      return "INTERNAL_ERROR";
    case LoadError::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case LoadError::NO_FILL:
      return "NO_FILL";
    case LoadError::TIMEOUT:
      return "TIMEOUT";
    default:
      return "UNKNOWN";
  }
}
const char* Name(ShowError e) {
  switch (e) {
    case ShowError::NOT_INITIALIZED:
      return "NOT_INITIALIZED";
    case ShowError::NOT_READY:
      return "NOT_READY";
    case ShowError::VIDEO_PLAYER_ERROR:
      return "VIDEO_PLAYER_ERROR";
    case ShowError::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case ShowError::NO_CONNECTION:
      return "NO_CONNECTION";
    case ShowError::ALREADY_SHOWING:
      return "ALREADY_SHOWING";
    case ShowError::INTERNAL_ERROR:
      return "INTERNAL_ERROR";
    case ShowError::TIMEOUT:
      return "TIMEOUT";
    default:
      return "UNKNOWN";
  }
}
// Returns a std::string, unlike the overloads above, because a value outside the enumerators is
// printed as its number, which has to be built at run time.
std::string Name(ShowCompletionState s) {
  switch (s) {
    case ShowCompletionState::SKIPPED:
      return "SKIPPED";
    case ShowCompletionState::COMPLETED:
      return "COMPLETED";
    case ShowCompletionState::UNKNOWN:
      return "UNKNOWN";
  }
  return std::to_string(static_cast<int>(s));
}
}  // namespace unity

namespace sandbox {

// These strings are also the keys NetworkNamed accepts in the settings. The last branch takes
// whatever is left, so a network added to the enum would read as "unity" until it gets its own
// case here and a place in NetworkNamed's list.
const char* Name(Network n) {
  return n == Network::AdMob ? "admob" : n == Network::AppLovin ? "applovin" : "unity";
}
const char* Name(Format f) {
  return f == Format::Interstitial ? "interstitial" : f == Format::Rewarded ? "rewarded" : "banner";
}
// clang-format off
namespace {
// One table serves both directions, Name and ConsentNamed, so a value added here can be printed
// and parsed without the two drifting apart.
constexpr std::pair<Consent, const char*> kConsentNames[] = {
    {Consent::Ok, "ok"},                           {Consent::Error, "error"},
    {Consent::RequiredAsk, "required-ask"},        {Consent::RequiredAccept, "required-accept"},
    {Consent::RequiredDecline, "required-decline"}, {Consent::FormError, "form-error"},
};
}  // namespace
// clang-format on
const char* Name(Consent c) {
  for (auto& [v, n] : kConsentNames)
    if (v == c) return n;
  // Reached only for a value that has no row in the table.
  return "ok";
}
// Compares with Name's own output, so the spelling lives in one place. The match is exact and
// case-sensitive; anything else gives nullopt, which Settings::Apply turns into an error.
std::optional<Network> NetworkNamed(const std::string& s) {
  for (Network n : {Network::AdMob, Network::AppLovin, Network::Unity})
    if (s == Name(n)) return n;
  return std::nullopt;
}
std::optional<Format> FormatNamed(const std::string& s) {
  for (Format f : {Format::Interstitial, Format::Rewarded, Format::Banner})
    if (s == Name(f)) return f;
  return std::nullopt;
}
// Nullopt means the word is not known; it is kept apart from Outcome::Error, which is a valid
// scripted result.
std::optional<Outcome> OutcomeNamed(const std::string& s) {
  if (s == "fill") return Outcome::Fill;
  if (s == "nofill") return Outcome::NoFill;
  if (s == "error") return Outcome::Error;
  return std::nullopt;
}
std::optional<ShowEnd> ShowEndNamed(const std::string& s) {
  if (s == "normal") return ShowEnd::Normal;
  if (s == "twice") return ShowEnd::Twice;
  if (s == "skipped") return ShowEnd::Skipped;
  if (s == "unknown") return ShowEnd::Unknown;
  if (s == "fail") return ShowEnd::Fail;
  return std::nullopt;
}
// Tells whether a network can report the given ending. Skipped and Unknown exist only as Unity
// completion states; the AdMob and AppLovin shows below look only for Fail and Twice and would
// treat them as a normal end.
bool Raises(Network n, ShowEnd e) {
  return n == Network::Unity || (e != ShowEnd::Skipped && e != ShowEnd::Unknown);
}
std::optional<Consent> ConsentNamed(const std::string& s) {
  for (auto& [v, n] : kConsentNames)
    if (s == n) return v;
  return std::nullopt;
}

// [SECTION] Settings

namespace {

// Reads an optional number. A missing key keeps the current value, while a key that is present
// with another type, null included, throws.
double Number(const nlohmann::json& doc, const char* key, double lo, double hi, double current) {
  auto it = doc.find(key);
  if (it == doc.end()) return current;
  if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" must be a number");
  double v = it->get<double>();
  // Written as a negated range test so that NaN is refused too: every comparison with NaN is
  // false, and testing v < lo || v > hi would let it through.
  if (!(v >= lo && v <= hi))
    throw std::invalid_argument(std::string("\"") + key + "\" must be between " + std::to_string(lo) +
                                " and " + std::to_string(hi));
  return v;
}

// Values absent from the block come from base. Apply passes the same object as n and base, so an
// absent key leaves that network as it was.
void ApplyNetwork(const nlohmann::json& doc, NetworkSettings& n, const NetworkSettings& base) {
  if (!doc.is_object()) throw std::invalid_argument("a network's settings must be an object");
  n.latencySeconds = Number(doc, "latencySeconds", 0, 600, base.latencySeconds);
  n.fillRate = Number(doc, "fillRate", 0, 1, base.fillRate);
  n.errorRate = Number(doc, "errorRate", 0, 1, base.errorRate);
  if (auto it = doc.find("init"); it != doc.end()) {
    // The type is tested first, so a number or a boolean gets the same message as a wrong word.
    if (!it->is_string() || (*it != "ok" && *it != "fail"))
      throw std::invalid_argument("\"init\" must be \"ok\" or \"fail\"");
    n.initFails = *it == "fail";
  }
}

}  // namespace

// Fields are written as the document is read, and a bad value throws std::invalid_argument with
// the earlier ones already changed. Callers therefore apply to a copy and keep it only on success.
// Unknown top-level keys are ignored, but an unknown network name throws.
void Settings::Apply(const nlohmann::json& doc) {
  if (!doc.is_object()) throw std::invalid_argument("the settings must be a JSON object");
  // Shared values first; a network's own block then refines them.
  NetworkSettings shared = admob;
  // These three reads check the shared values before any network is touched. The AdMob value is
  // just the fallback for an absent key and is not copied to the others, because the loop below
  // copies only keys the document contains.
  shared.latencySeconds = Number(doc, "latencySeconds", 0, 600, admob.latencySeconds);
  shared.fillRate = Number(doc, "fillRate", 0, 1, admob.fillRate);
  shared.errorRate = Number(doc, "errorRate", 0, 1, admob.errorRate);
  for (Network n : {Network::AdMob, Network::AppLovin, Network::Unity}) {
    NetworkSettings& s = Of(n);
    // Without the contains test, a document lacking the key would overwrite each network's own
    // value with AdMob's.
    if (doc.contains("latencySeconds")) s.latencySeconds = shared.latencySeconds;
    if (doc.contains("fillRate")) s.fillRate = shared.fillRate;
    if (doc.contains("errorRate")) s.errorRate = shared.errorRate;
  }
  if (auto it = doc.find("networks"); it != doc.end()) {
    if (!it->is_object()) throw std::invalid_argument("\"networks\" must be an object");
    for (auto& [name, value] : it->items()) {
      auto n = NetworkNamed(name);
      if (!n) throw std::invalid_argument("\"networks\" has an unknown network \"" + name + "\"");
      // Runs after the shared values, so the block wins. With fillRate 0.5 at the top and fillRate
      // 1 under "unity", AdMob and AppLovin end at 0.5 and Unity at 1.
      ApplyNetwork(value, Of(*n), Of(*n));
    }
  }
  if (auto it = doc.find("callbacks"); it != doc.end()) {
    if (!it->is_string() || (*it != "worker" && *it != "main"))
      throw std::invalid_argument("\"callbacks\" must be \"worker\" or \"main\"");
    callbacksOnWorkers = *it == "worker";
  }
  interstitialSeconds = Number(doc, "interstitialSeconds", 0, 600, interstitialSeconds);
  rewardedSeconds = Number(doc, "rewardedSeconds", 0, 600, rewardedSeconds);
  if (auto it = doc.find("rewardOrder"); it != doc.end()) {
    if (!it->is_string() || (*it != "before-close" && *it != "after-close"))
      throw std::invalid_argument("\"rewardOrder\" must be \"before-close\" or \"after-close\"");
    rewardAfterClose = *it == "after-close";
  }
  if (auto it = doc.find("consent"); it != doc.end()) {
    if (!it->is_object()) throw std::invalid_argument("\"consent\" must be an object");
    // The outcome is optional inside "consent", so a document may change formSeconds alone. When
    // present it must be a string from the consent table.
    if (auto o = it->find("outcome"); o != it->end()) {
      auto c = o->is_string() ? ConsentNamed(o->get<std::string>()) : std::nullopt;
      if (!c)
        throw std::invalid_argument(
            "\"consent.outcome\" must be ok, error, required-ask, required-accept, required-decline or "
            "form-error");
      consent = *c;
    }
    consentFormSeconds = Number(*it, "formSeconds", 0, 600, consentFormSeconds);
  }
  // The upper bound is 2^53 - 1, so each whole number in the range is held exactly while it passes
  // through a double. A fraction is cut off by the cast.
  seed = static_cast<uint64_t>(Number(doc, "seed", 0, 9007199254740991.0, static_cast<double>(seed)));
}

// Layers two sources over the defaults: the settings file first, then the deployment's block,
// which wins where both name a key. Neither can make this throw through a bad value; a layer that
// fails is logged and dropped whole.
Settings Settings::FromSources() {
  Settings s;
  const char* env = std::getenv("TARVION_AD_SANDBOX");
  // An empty variable counts as unset, so the default path is used.
  std::string path = env && *env ? env : std::string(TARVION_SOURCE_CONFIG) + "/ad-sandbox.json";
  // Outside input like any settings file: a regular file (a FIFO or a device is refused
  // without waiting on it), at most 1 MiB, nested at most 64 deep. No file is no change.
  std::string why;
  auto text = engine::ReadRegularFile(path, engine::kMaxSettingsFileBytes, &why);
  if (!text) {
    // A missing file is normal and stays silent. This depends on the ending of the reader's
    // message: if that wording changes, each start without a file would write a log line.
    if (!why.ends_with(": not found")) engine::Log::Write("Ad sandbox settings skipped: " + why);
  } else if (engine::JsonInput in = engine::ParseJsonInput(*text); !in) {
    engine::Log::Write("Ad sandbox settings skipped: " + path + ": " + in.error);
  } else {
    // Applied to a copy because Apply may throw halfway; s then still holds the values from before
    // the file.
    try {
      Settings fromFile = s;
      fromFile.Apply(in.value);
      s = fromFile;
    } catch (const std::exception& e) {
      engine::Log::Write("Ad sandbox settings skipped: " + path + ": " + e.what());
    }
  }
  try {
    // Starts from the file's result rather than the defaults, so keys the deployment leaves out
    // keep what the file set.
    Settings deployed = s;
    deployed.Apply(*engine::DeploymentConfig::Current().ads.sandbox);
    s = deployed;
  } catch (const std::exception& e) {
    engine::Log::Write(std::string("Deployment settings \"ads.sandbox\" skipped: ") + e.what());
  }
  return s;
}

// [SECTION] The sandbox core

Sandbox& Sandbox::Get() {
  static Sandbox* s = new Sandbox();  // lives for the process; workers may still hold closures at exit
  return *s;
}

// The generator is seeded from settings_, so settings_ must stay declared before rng_ in the
// class: members are initialised in declaration order, whatever this list says.
Sandbox::Sandbox() : settings_(Settings::FromSources()), rng_(settings_.seed) {}

// Returns to a fresh state under the new settings: scripts, counters, queued answers, the screen
// and the banners go, and the generator restarts from the seed, so the same sequence of loads
// gives the same outcomes. Closures are dropped without being called. nextBanner_ is left alone,
// so a view from before the reset cannot hit a newer banner with its old id.
void Sandbox::Reset(Settings settings) {
  settings_ = std::move(settings);
  scripted_.clear();
  showEnds_.clear();
  requests_.clear();
  for (int& i : inits_) i = 0;
  pending_.clear();
  showing_.reset();
  active_.reset();
  form_.reset();
  banners_.clear();
  rng_.seed(settings_.seed);
}

// Ties the queue and the screen to the current engine runtime. Scripts, counters, settings and the
// generator are kept when the runtime is replaced; only Reset clears those.
void Sandbox::EnsureHost() {
  if (engine::Runtime::Exists() && !SandboxHost::Live()) {
    // A new world: whatever the old one had pending or on screen went with it.
    pending_.clear();
    showing_.reset();
    active_.reset();
    form_.reset();
    banners_.clear();
    // The clock is taken from the new runtime before anything is queued. Otherwise due times would
    // be counted from the old runtime's clock and could fall far too early or too late.
    now_ = engine::Runtime::Current().realtime();
    SandboxHost::Create();
  }
}

// Queues an answer; raise is not called from here, even with a delay of 0. EnsureHost has to come
// first, since it may clear the queue and would take the new entry with it. The growing order
// number settles ties between equal due times.
void Sandbox::After(double delay, std::function<void()> raise) {
  EnsureHost();
  pending_.push_back({now_ + std::max(0.0, delay), ++order_, std::move(raise)});
}

// Uses find rather than operator[], which would insert an entry and is not available on a const
// map.
int Sandbox::requests(Network n, Format f) const {
  auto it = requests_.find({n, f});
  return it == requests_.end() ? 0 : it->second;
}

// Each load counts as a request, scripted or not. A scripted outcome returns before the generator
// is used, so it does not shift the random sequence.
Outcome Sandbox::DecideLoad(Network n, Format f) {
  ++requests_[{n, f}];
  if (auto it = scripted_.find({n, f}); it != scripted_.end()) return it->second;
  const NetworkSettings& s = settings_.Of(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (u(rng_) < s.fillRate) return Outcome::Fill;
  // errorRate applies only to loads that did not fill. With fillRate 0.8 and errorRate 0.5, about
  // 80% fill, 10% end in an error and 10% in no fill.
  return u(rng_) < s.errorRate ? Outcome::Error : Outcome::NoFill;
}

// Order matters here: the countdown and the form come before the queue, so an answer they add with
// a delay of 0 is raised in this same tick.
void Sandbox::Tick(double realNow) {
  now_ = realNow;
  if (active_) {
    auto& a = *active_;
    a.info.elapsed = std::min(a.info.length, now_ - a.startedAt);
    // The ended flag makes onEnd run once per show. The small tolerance stops rounding in the
    // subtraction from holding the end back by a frame.
    if (!a.info.ended && now_ - a.startedAt >= a.info.length - 1e-9) {
      a.info.ended = true;
      if (a.hooks.onEnd) a.hooks.onEnd();
    }
    // showing_ is a copy for readers and is refreshed on each tick; changing it does not affect
    // the show itself.
    showing_ = a.info;
  }
  // Only the accept and decline outcomes answer by themselves. With formSeconds at 2, a form shown
  // at 40 is answered by the first tick at 42 or later. With RequiredAsk the form waits for a call
  // to AnswerConsent.
  if (form_ &&
      (settings_.consent == Consent::RequiredAccept || settings_.consent == Consent::RequiredDecline) &&
      now_ - form_->shownAt >= settings_.consentFormSeconds - 1e-9)
    AnswerConsent(settings_.consent == Consent::RequiredAccept);

  // Due answers in the order they were asked for.
  std::vector<Pending> due;
  // Entries not yet due move to the front and keep their order; the due ones gather at the end and
  // are cut off. They leave pending_ before any is raised, so a callback that calls After does not
  // disturb the list being walked, and its new entry waits for a later tick.
  auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                     [&](const Pending& p) { return p.due > now_ + 1e-9; });
  due.assign(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
  pending_.erase(split, pending_.end());
  // Due time comes first and the order of asking breaks ties: an answer due at 10.0 precedes one
  // due at 10.2 even if it was asked for later, which happens when latencies differ.
  std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  if (due.empty()) return;
  if (settings_.callbacksOnWorkers) {
    // One task per frame keeps the callbacks of one frame in order, as one SDK thread would.
    auto batch = std::make_shared<std::vector<Pending>>(std::move(due));
    // The closure shares the batch through a pointer, so copying the task does not copy the
    // callbacks, and the batch lives until the task is finished.
    engine::Workers::Run([batch] {
      for (auto& p : *batch) p.raise();
    });
  } else {
    // Here the callbacks run inside Tick, on the thread that called it.
    for (auto& p : due) p.raise();
  }
}

// Puts a full-screen ad up and starts its countdown. It returns false while an ad or a consent
// form is up, and the hooks are then dropped without being called.
bool Sandbox::StartShow(Network n, Format f, std::string unit, bool testMode, ShowHooks hooks) {
  // Must precede the test below: a show left from an earlier runtime would otherwise still block
  // this one.
  EnsureHost();
  if (active_ || form_) return false;
  ActiveShow a;
  a.info.network = n;
  a.info.format = f;
  a.info.unit = std::move(unit);
  a.info.testMode = testMode;
  a.info.length = f == Format::Rewarded ? settings_.rewardedSeconds : settings_.interstitialSeconds;
  a.startedAt = now_;
  a.hooks = std::move(hooks);
  active_ = std::move(a);
  showing_ = active_->info;
  return true;
}

// Needs an active show; Close and Skip check that. The hooks are moved out and the screen is
// cleared before onClose runs, so the callback already finds the screen free.
void Sandbox::Finish(bool watched) {
  auto hooks = std::move(active_->hooks);
  active_.reset();
  showing_.reset();
  if (hooks.onClose) hooks.onClose(watched);
}

// Moves the start back instead of setting the ended flag, so the end takes the normal path through
// Tick and onEnd still runs. At time 100 with a length of 30 the start becomes 70 and the elapsed
// time 30. Other answers that are due are raised by the same call.
void Sandbox::FinishCountdown() {
  if (!active_) return;
  active_->startedAt = now_ - active_->info.length;
  Tick(now_);
}

// Works only after the countdown has ended, so onClose gets true only for a show that ran its full
// length.
bool Sandbox::Close() {
  if (!active_ || !active_->info.ended) return false;
  Finish(true);
  return true;
}

// Leaves early and passes false to onClose. As onEnd has not run for a show still counting down,
// no reward comes from it.
bool Sandbox::Skip() {
  if (!active_ || !active_->info.skippable()) return false;
  Finish(false);
  return true;
}

void Sandbox::ShowConsentForm(std::function<void(bool)> answered) {
  EnsureHost();
  form_ = Form{std::move(answered), now_};
}

// Returns false when no form is up. The form is removed before its callback runs, so a second
// answer cannot reach the same callback.
bool Sandbox::AnswerConsent(bool accept) {
  if (!form_) return false;
  auto answered = std::move(form_->answered);
  form_.reset();
  if (answered) answered(accept);
  return true;
}

int Sandbox::AddBanner(BannerState b) {
  EnsureHost();
  int id = nextBanner_++;
  banners_[id] = std::move(b);
  return id;
}
// An unknown id is ignored. Load answers rely on this, as they may arrive after their banner was
// removed.
void Sandbox::SetBanner(int id, const std::function<void(BannerState&)>& change) {
  if (auto it = banners_.find(id); it != banners_.end()) change(it->second);
}
void Sandbox::RemoveBanner(int id) {
  banners_.erase(id);
}

std::vector<BannerState> Sandbox::Banners() const {
  std::vector<BannerState> out;
  for (auto& [id, b] : banners_) out.push_back(b);
  return out;
}
// A banner counts as visible only when it was both shown and filled; Show and LoadAd may come in
// either order.
std::vector<BannerState> Sandbox::VisibleBanners() const {
  std::vector<BannerState> out;
  for (auto& [id, b] : banners_)
    if (b.visible && b.loaded) out.push_back(b);
  return out;
}

// [SECTION] Google Mobile Ads

namespace {

AdError NoFillError() {
  return {3, "No fill."};
}
AdError InternalError() {
  return {0, "Internal error."};
}

// Carries the whole show sequence for AdMob's interstitial and rewarded ads; the derived classes
// only choose the flag and the reward callback. One object is good for one show.
template <class Base>
class SandboxFullScreen : public Base {
 public:
  SandboxFullScreen(std::string unit, bool rewarded) : unit_(std::move(unit)), rewarded_(rewarded) {}
  // Says only that this ad is still unused. Present may yet refuse it when the screen is busy.
  bool CanShowAd() const override { return !*destroyed_ && !used_; }
  void Destroy() override { *destroyed_ = true; }
  std::string GetResponseInfo() const override {
    return "{ \"adapter\": \"sandbox\", \"adUnitId\": \"" + unit_ + "\" }";
  }

 protected:
  void Present(std::function<void(const admob::Reward&)> onReward) {
    auto& sb = Sandbox::Get();
    // The handlers as they stand now: raised later on another thread, they must not
    // read this object's members while the main thread may change them.
    auto opened = this->OnAdFullScreenContentOpened;
    auto impression = this->OnAdImpressionRecorded;
    auto paid = this->OnAdPaid;
    auto closed = this->OnAdFullScreenContentClosed;
    auto failed = this->OnAdFullScreenContentFailed;
    // A refusal is reported through the failure handler, never by return value. Destroyed is
    // tested before used, so an ad that is both reports the first. A busy screen does not use the
    // ad up, and it can be shown again later.
    if (*destroyed_ || used_ || sb.screenBusy()) {
      AdError e = *destroyed_ ? AdError{1, "The ad was destroyed."}
                  : used_     ? AdError{2, "The ad has already been shown."}
                              : AdError{4, "Another full-screen ad or form is showing."};
      sb.After(0, [failed, e] {
        if (failed) failed(e);
      });
      return;
    }
    // Set before the scripted ending is looked up, so a show that fails also uses up the ad.
    used_ = true;
    const ShowEnd end = sb.ShowEndOf(Network::AdMob, rewarded_ ? Format::Rewarded : Format::Interstitial);
    if (end == ShowEnd::Fail) {
      sb.After(0.05, [failed] {
        if (failed) failed(AdError{0, "The ad failed to show full screen content."});
      });
      return;
    }
    const int times = end == ShowEnd::Twice ? 2 : 1;
    bool afterClose = sb.settings().rewardAfterClose;
    // Shared by the two hooks: onEnd sets it and onClose reads it, so an ad left before its end
    // gives no reward in either order.
    auto earned = std::make_shared<bool>(false);
    auto reward = [onReward, times] {
      for (int i = 0; i < times; ++i)
        if (onReward) onReward({"coins", 1});
    };
    Sandbox::ShowHooks hooks;
    // With the reward before the close, it is queued here with no delay and raised in the same
    // tick that ends the countdown. The order setting was copied when the show began, so a later
    // change does not affect this ad.
    hooks.onEnd = [&sb, reward, earned, afterClose, rewarded = rewarded_] {
      if (!rewarded) return;
      *earned = true;
      if (!afterClose) sb.After(0, reward);
    };
    hooks.onClose = [&sb, closed, reward, earned, afterClose, times](bool) {
      sb.After(0.05, [closed, times] {
        for (int i = 0; i < times; ++i)
          if (closed) closed();
      });
      // Has the same delay as the close event queued just above, so the order number decides and
      // the reward comes second. Swapping the two calls would reverse them.
      if (*earned && afterClose) sb.After(0.05, reward);
    };
    sb.StartShow(Network::AdMob, rewarded_ ? Format::Rewarded : Format::Interstitial, unit_, false,
                 std::move(hooks));
    sb.After(0.05, [opened, impression, paid] {
      if (opened) opened();
      if (impression) impression();
      if (paid) paid({1500, "USD"});
    });
  }

 private:
  std::string unit_;
  bool rewarded_;
  bool used_ = false;
  std::shared_ptr<bool> destroyed_ = std::make_shared<bool>(false);
};

class SandboxInterstitial : public SandboxFullScreen<admob::InterstitialAd> {
 public:
  explicit SandboxInterstitial(std::string unit) : SandboxFullScreen(std::move(unit), false) {}
  // No reward callback is needed: the rewarded flag is false, so onEnd returns before it gets to
  // the reward.
  void Show() override { Present({}); }
};

class SandboxRewarded : public SandboxFullScreen<admob::RewardedAd> {
 public:
  explicit SandboxRewarded(std::string unit) : SandboxFullScreen(std::move(unit), true) {}
  void Show(std::function<void(const admob::Reward&)> onUserEarnedReward) override {
    Present(std::move(onUserEarnedReward));
  }
};

// The view keeps only an id; its state lives in the Sandbox. An id of 0 marks a destroyed view and
// turns its methods into no-ops, so AddBanner must never hand out 0.
class SandboxBanner : public admob::BannerView {
 public:
  SandboxBanner(const std::string& unit, admob::AdSize size) {
    BannerState b;
    b.unit = unit;
    b.size = size;
    id_ = Sandbox::Get().AddBanner(b);
  }
  ~SandboxBanner() override { Destroy(); }
  void LoadAd(const admob::AdRequest&) override {
    if (!id_) return;
    auto& sb = Sandbox::Get();
    Outcome o = sb.DecideLoad(Network::AdMob, Format::Banner);
    int id = id_;
    // The banner fills on the main thread's next ticks: no handler is raised.
    sb.After(sb.latency(Network::AdMob), [id, o] {
      // The queued answer may run on a worker, so the change to the banner table is posted to the
      // main thread. A load that does not fill sets loaded to false, which also takes away an
      // earlier fill.
      engine::MainThread::Post(
          [id, o] { Sandbox::Get().SetBanner(id, [o](BannerState& b) { b.loaded = o == Outcome::Fill; }); });
    });
  }
  void Show() override {
    if (id_) Sandbox::Get().SetBanner(id_, [](BannerState& b) { b.visible = true; });
  }
  void Hide() override {
    if (id_) Sandbox::Get().SetBanner(id_, [](BannerState& b) { b.visible = false; });
  }
  // May be called again, as the destructor does after an explicit call: the id is already 0 by
  // then.
  void Destroy() override {
    if (id_) Sandbox::Get().RemoveBanner(id_);
    id_ = 0;
  }

 private:
  int id_ = 0;
};

class SandboxMobileAds : public admob::MobileAds {
 public:
  void Initialize(std::function<void()> onInitialized) override {
    auto& sb = Sandbox::Get();
    // Counted before the failure test, so an attempt that never reports back is still counted.
    sb.CountInit(Network::AdMob);
    if (sb.settings().admob.initFails) return;  // the SDK never reports back
    sb.After(sb.latency(Network::AdMob), [onInitialized] {
      if (onInitialized) onInitialized();
    });
  }
  void LoadInterstitial(const std::string& unit, const admob::AdRequest&,
                        admob::LoadCallback<admob::InterstitialAd> done) override {
    Load<SandboxInterstitial, admob::InterstitialAd>(unit, Format::Interstitial, std::move(done));
  }
  void LoadRewarded(const std::string& unit, const admob::AdRequest&,
                    admob::LoadCallback<admob::RewardedAd> done) override {
    Load<SandboxRewarded, admob::RewardedAd>(unit, Format::Rewarded, std::move(done));
  }
  std::shared_ptr<admob::BannerView> CreateBanner(const std::string& unit, admob::AdSize size,
                                                  admob::AdPosition) override {
    return std::make_shared<SandboxBanner>(unit, size);
  }

 private:
  // The outcome is decided and the ad built at the call; only the delivery waits for the latency.
  // Later changes to scripts or rates do not touch a load already under way.
  template <class Ad, class Base>
  void Load(const std::string& unit, Format f, admob::LoadCallback<Base> done) {
    auto& sb = Sandbox::Get();
    Outcome o = sb.DecideLoad(Network::AdMob, f);
    std::shared_ptr<Base> ad;
    if (o == Outcome::Fill) ad = std::make_shared<Ad>(unit);
    sb.After(sb.latency(Network::AdMob), [done, ad, o] {
      if (!done) return;
      // The callback gets either an ad and no error, or a null ad and an error, never both.
      if (o == Outcome::Fill)
        done(ad, std::nullopt);
      else
        done(nullptr, o == Outcome::NoFill ? NoFillError() : InternalError());
    });
  }
};

// [SECTION] Consent

class SandboxConsent : public ump::ConsentInformation {
 public:
  // Only reports whether the update worked; it neither shows a form nor changes CanRequestAds.
  // Consent calls use AdMob's latency, having none of their own.
  void Update(const ump::ConsentRequestParameters&,
              std::function<void(std::optional<AdError>)> done) override {
    auto& sb = Sandbox::Get();
    Consent c = sb.settings().consent;
    sb.After(sb.latency(Network::AdMob), [done, c] {
      if (!done) return;
      if (c == Consent::Error)
        done(AdError{2, "Consent information update failed: the consent server could not be reached."});
      else
        done(std::nullopt);
    });
  }
  // Settles whether ads may be requested, and shows a form only when consent is required and no
  // answer is kept. With FormError the permission stays as it was and nothing is stored.
  void LoadAndShowConsentFormIfRequired(std::function<void(std::optional<AdError>)> done) override {
    auto& sb = Sandbox::Get();
    Consent c = sb.settings().consent;
    double latency = sb.latency(Network::AdMob);
    if (c == Consent::Ok || c == Consent::Error) {
      *canRequest_ = c == Consent::Ok;
      // Not required here: nothing to keep (an earlier region's status is left as it was).
      sb.After(latency, [done] {
        if (done) done(std::nullopt);
      });
      return;
    }
    if (c == Consent::FormError) {
      sb.After(latency, [done] {
        if (done) done(AdError{1, "The consent form could not be loaded."});
      });
      return;
    }
    // Consent is required here. As the real service, the answer is kept with the app's
    // data: once given (a decline is an answer too) the form is not shown again.
    if (engine::Settings::GetString(kStatusKey, "") != "required")
      engine::Settings::SetString(kStatusKey, "required");
    // The default of -1 means no answer is kept; any value other than 0 or 1 also leads to the
    // form.
    if (int answer = engine::Settings::GetInt(kAnswerKey, -1); answer == 0 || answer == 1) {
      *canRequest_ = answer == 1;
      sb.After(latency, [done] {
        if (done) done(std::nullopt);
      });
      return;
    }
    AskWithForm(std::move(done));
  }
  bool PrivacyOptionsRequired() const override {
    return engine::Settings::GetString(kStatusKey, "") == "required";
  }
  // Skips the check for a kept answer, so the user can change an earlier choice; the new answer
  // replaces the old one.
  void ShowPrivacyOptionsForm(std::function<void(std::optional<AdError>)> done) override {
    AskWithForm(std::move(done));
  }
  bool CanRequestAds() const override { return *canRequest_; }

 private:
  static constexpr const char* kStatusKey = "ConsentStatus";  // "required" once it was asked for
  static constexpr const char* kAnswerKey = "ConsentAnswer";  // 1 consented, 0 declined
  void AskWithForm(std::function<void(std::optional<AdError>)> done) {
    auto can = canRequest_;
    // Runs inside AnswerConsent, so the permission and the stored answer are in place before done
    // is raised. done goes through the queue and thus follows the callbacks setting like other
    // answers.
    Sandbox::Get().ShowConsentForm([done, can](bool accept) {
      *can = accept;
      engine::Settings::SetInt(kAnswerKey, accept ? 1 : 0);
      Sandbox::Get().After(0, [done] {
        if (done) done(std::nullopt);
      });
    });
  }
  // Shared with the form's answer, which may come after this object is replaced.
  std::shared_ptr<std::atomic<bool>> canRequest_ = std::make_shared<std::atomic<bool>>(false);
};

// [SECTION] AppLovin MAX

class SandboxMax : public max::MaxSdk {
 public:
  // The key must be set before InitializeSdk, which without one ends silently, just as with a
  // failing init.
  void SetSdkKey(const std::string& key) override { keySet_ = !key.empty(); }
  void SetUserId(const std::string&) override {}
  void InitializeSdk() override {
    auto& sb = Sandbox::Get();
    sb.CountInit(Network::AppLovin);
    if (sb.settings().applovin.initFails || !keySet_) return;  // never reports back
    auto handler = OnSdkInitializedEvent;
    auto initialized = initialized_;
    sb.After(sb.latency(Network::AppLovin), [handler, initialized] {
      *initialized = true;
      if (handler) handler({true});
    });
  }
  void LoadInterstitial(const std::string& unit) override {
    auto& sb = Sandbox::Get();
    Outcome o = sb.DecideLoad(Network::AppLovin, Format::Interstitial);
    // The handlers are copied at the call, so those assigned afterwards are not seen by this load.
    // A queued event also never reads the member while it is being changed.
    auto ev = Interstitial;
    auto ready = ready_;
    sb.After(sb.latency(Network::AppLovin), [ev, ready, unit, o] {
      // Readiness is set before the event is raised, so a handler may show the ad at once. A
      // failed load leaves the flag alone, and an ad that loaded earlier stays ready.
      if (o == Outcome::Fill) {
        *ready = true;
        if (ev.OnAdLoadedEvent) ev.OnAdLoadedEvent(unit, {unit, "Sandbox"});
      } else if (ev.OnAdLoadFailedEvent) {
        ev.OnAdLoadFailedEvent(unit, o == Outcome::NoFill ? max::ErrorInfo{204, "No Fill"}
                                                          : max::ErrorInfo{-1, "Unspecified Error"});
      }
    });
  }
  bool IsInterstitialReady(const std::string&) const override { return *initialized_ && *ready_; }
  void ShowInterstitial(const std::string& unit) override {
    auto& sb = Sandbox::Get();
    auto ev = Interstitial;
    // A show refused here leaves the ready flag as it was, so a busy screen does not cost the ad.
    // Past this point the flag is cleared, even if the show then fails.
    if (!IsInterstitialReady(unit) || sb.screenBusy()) {
      sb.After(0, [ev, unit] {
        if (ev.OnAdDisplayFailedEvent)
          ev.OnAdDisplayFailedEvent(unit, {-23, "Ad display failed"}, {unit, "Sandbox"});
      });
      return;
    }
    *ready_ = false;
    const ShowEnd end = sb.ShowEndOf(Network::AppLovin, Format::Interstitial);
    if (end == ShowEnd::Fail) {
      sb.After(0.05, [ev, unit] {
        if (ev.OnAdDisplayFailedEvent)
          ev.OnAdDisplayFailedEvent(unit, {-4205, "Ad display failed: the ad could not be shown"},
                                    {unit, "Sandbox"});
      });
      return;
    }
    const int times = end == ShowEnd::Twice ? 2 : 1;
    Sandbox::ShowHooks hooks;
    // Closing by Close or Skip gives the same event, so the watched flag is not used. The Twice
    // ending repeats the hidden event.
    hooks.onClose = [&sb, ev, unit, times](bool) {
      sb.After(0.05, [ev, unit, times] {
        for (int i = 0; i < times; ++i)
          if (ev.OnAdHiddenEvent) ev.OnAdHiddenEvent(unit, {unit, "Sandbox"});
      });
    };
    sb.StartShow(Network::AppLovin, Format::Interstitial, unit, false, std::move(hooks));
    sb.After(0.05, [ev, unit] {
      if (ev.OnAdDisplayedEvent) ev.OnAdDisplayedEvent(unit, {unit, "Sandbox"});
    });
  }

 private:
  bool keySet_ = false;
  // Read on worker threads by raised events and on the main thread by IsInterstitialReady.
  std::shared_ptr<std::atomic<bool>> initialized_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> ready_ = std::make_shared<std::atomic<bool>>(false);
};

// [SECTION] Unity Ads

class SandboxUnity : public unity::Advertisement {
 public:
  void Initialize(const std::string& gameId, bool testMode,
                  std::shared_ptr<unity::InitializationListener> listener) override {
    auto& sb = Sandbox::Get();
    sb.CountInit(Network::Unity);
    testMode_ = testMode;
    // An empty game id fails like a scripted failure. Unlike the two networks above, Unity reports
    // the failure to its listener.
    bool fails = sb.settings().unity.initFails || gameId.empty();
    auto initialized = initialized_;
    sb.After(sb.latency(Network::Unity), [listener, fails, initialized] {
      if (!listener) return;
      if (fails) {
        listener->OnInitializationFailed(unity::InitializationError::INTERNAL_ERROR,
                                         "Unity Ads could not reach its configuration server.");
      } else {
        *initialized = true;
        listener->OnInitializationComplete();
      }
    });
  }
  void Load(const std::string& placement, std::shared_ptr<unity::LoadListener> listener) override {
    auto& sb = Sandbox::Get();
    // initialized_ turns true when the queued answer is raised, not when Initialize is called, so
    // a load made in between fails here. It returns before DecideLoad and is not counted as a
    // request.
    if (!*initialized_) {
      sb.After(0, [listener, placement] {
        if (listener)
          listener->OnUnityAdsFailedToLoad(placement, unity::LoadError::INITIALIZE_FAILED,
                                           "Unity Ads is not initialized.");
      });
      return;
    }
    Outcome o = sb.DecideLoad(Network::Unity, FormatOf(placement));
    // Each fill adds an entry and each accepted show removes one, so a placement filled twice can
    // be shown twice.
    if (o == Outcome::Fill) loaded_.push_back(placement);
    sb.After(sb.latency(Network::Unity), [listener, placement, o] {
      if (!listener) return;
      if (o == Outcome::Fill)
        listener->OnUnityAdsAdLoaded(placement);
      else if (o == Outcome::NoFill)
        listener->OnUnityAdsFailedToLoad(placement, unity::LoadError::NO_FILL,
                                         "No fill for placement " + placement);
      else
        listener->OnUnityAdsFailedToLoad(placement, unity::LoadError::INTERNAL_ERROR,
                                         "Internal error while loading " + placement);
    });
  }
  void Show(const std::string& placement, std::shared_ptr<unity::ShowListener> listener) override {
    auto& sb = Sandbox::Get();
    auto it = std::find(loaded_.begin(), loaded_.end(), placement);
    // Returns void, so the checks below can report and leave in one statement. The first check
    // that applies decides the error: not initialised, then busy, then not ready.
    auto fail = [&](unity::ShowError e, std::string message) {
      sb.After(0, [listener, placement, e, message] {
        if (listener) listener->OnUnityAdsShowFailure(placement, e, message);
      });
    };
    if (!*initialized_) return fail(unity::ShowError::NOT_INITIALIZED, "Unity Ads is not initialized.");
    if (sb.screenBusy()) return fail(unity::ShowError::ALREADY_SHOWING, "Another ad or form is showing.");
    if (it == loaded_.end())
      return fail(unity::ShowError::NOT_READY, "Placement " + placement + " is not ready.");
    // Taken out before the ending is known, so a failed playback uses up the load, while the
    // refusals above keep it.
    loaded_.erase(it);
    const ShowEnd end = sb.ShowEndOf(Network::Unity, FormatOf(placement));
    if (end == ShowEnd::Fail)
      return fail(unity::ShowError::VIDEO_PLAYER_ERROR, "The video player failed to play " + placement + ".");
    Sandbox::ShowHooks hooks;
    hooks.onClose = [&sb, listener, placement, end](bool watched) {
      using State = unity::ShowCompletionState;
      // A scripted Skipped or Unknown wins over what happened on screen. Otherwise Close, which
      // passes true, gives COMPLETED and Skip gives SKIPPED; with Twice, that same state is
      // reported two times.
      State state = end == ShowEnd::Skipped   ? State::SKIPPED
                    : end == ShowEnd::Unknown ? State::UNKNOWN
                    : watched                 ? State::COMPLETED
                                              : State::SKIPPED;
      const int times = end == ShowEnd::Twice ? 2 : 1;
      sb.After(0.05, [listener, placement, state, times] {
        for (int i = 0; i < times; ++i)
          if (listener) listener->OnUnityAdsShowComplete(placement, state);
      });
    };
    sb.StartShow(Network::Unity, FormatOf(placement), placement, testMode_, std::move(hooks));
    sb.After(0.05, [listener, placement] {
      if (listener) listener->OnUnityAdsShowStart(placement);
    });
  }

 private:
  // The deployment names which placement is the interstitial one; the others are videos.
  static Format FormatOf(const std::string& placement) {
    // The format chosen here sets the countdown length and is the key for request counts and
    // scripted outcomes, so an unknown placement behaves as a rewarded one.
    return placement == engine::DeploymentConfig::Current().ads.unity.placementIdInter ? Format::Interstitial
                                                                                       : Format::Rewarded;
  }
  bool testMode_ = false;
  std::shared_ptr<std::atomic<bool>> initialized_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> loaded_;
};

}  // namespace

// Each call gives new objects that are not yet initialised. A consent answer kept in the engine
// settings is still found by the new consent object.
Networks MakeNetworks() {
  Networks n;
  n.admob = std::make_shared<SandboxMobileAds>();
  n.consent = std::make_shared<SandboxConsent>();
  n.max = std::make_shared<SandboxMax>();
  n.unity = std::make_shared<SandboxUnity>();
  return n;
}

}  // namespace sandbox

// [SECTION] The installed networks

namespace {
// The function-local static is built on first use, so it does not depend on the initialisation
// order of other globals.
Networks& Installed() {
  static Networks n;
  return n;
}
}  // namespace

// One empty slot replaces all four, including those that were set. Since the result is a reference
// to the shared set, a later Install or Reset changes what the caller sees through it.
Networks& Networks::Current() {
  auto& n = Installed();
  if (!n.admob || !n.consent || !n.max || !n.unity) n = sandbox::MakeNetworks();
  return n;
}

// Fill all four slots: with one left empty, the next call to Current would discard the whole set.
void Networks::Install(Networks networks) {
  Installed() = std::move(networks);
}

// Reads the settings sources again, clears the shared sandbox and replaces any installed set with
// new sandbox networks. The stored consent status and answer are not cleared here.
void Networks::Reset() {
  sandbox::Sandbox::Get().Reset(sandbox::Settings::FromSources());
  Installed() = sandbox::MakeNetworks();
}

}  // namespace ads
