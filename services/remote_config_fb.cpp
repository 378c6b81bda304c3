#include "services/remote_config_fb.h"

#include <climits>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/wait_script.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/http.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"

namespace {

constexpr float kCleanUpDelay = 0.2f;
constexpr double kDependencyDelay = 0.4;
constexpr float kFallbackDelay = 6.0f;

std::string FetchTimeText(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &local);
  return buf;
}

// One default: the deployment's value when it has the right type, else `fallback`.
remote::Variant Pick(const nlohmann::json& deployed, const char* key, remote::Variant fallback) {
  auto it = deployed.find(key);
  if (it == deployed.end()) return fallback;
  switch (fallback.type()) {
    case remote::Variant::Type::Bool:
      if (it->is_boolean()) return it->get<bool>();
      break;
    case remote::Variant::Type::Int32:
      if (it->is_number_integer()) {
        auto v = it->get<int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      }
      break;
    case remote::Variant::Type::String:
      if (it->is_string()) return it->get<std::string>();
      break;
    default:
      break;
  }
  engine::Log::Write(std::string("Deployment default of \"") + key + "\" has the wrong type; using " +
                     fallback.ToText());
  return fallback;
}

// A link default: a deployment value only.
remote::Variant Link(const nlohmann::json& deployed, const char* key) {
  auto it = deployed.find(key);
  if (it != deployed.end() && it->is_string()) return it->get<std::string>();
  engine::Log::Write(std::string("Deployment settings give no \"remoteConfig.defaults.") + key + "\"");
  return std::string();
}

}  // namespace

remote::Defaults RemoteConfigFB::BuildDefaults(const nlohmann::json& deployed) {
  return {
      {"adMobOrUnityFactr", Pick(deployed, "adMobOrUnityFactr", int32_t{1})},
      {"hasFirstInterAd", Pick(deployed, "hasFirstInterAd", true)},
      {"maxCountToShowAdmob", Pick(deployed, "maxCountToShowAdmob", int32_t{45})},
      {"mustPromoteNewGame", Pick(deployed, "mustPromoteNewGame", false)},
      {"newGameToBePromotedLink", Link(deployed, "newGameToBePromotedLink")},
      {"jsonCrossURL", Link(deployed, "jsonCrossURL")},
      {"newGamePromotedName", Pick(deployed, "newGamePromotedName", "MORE GAMES")},
      {"hasCustomShareAppUrl", Pick(deployed, "hasCustomShareAppUrl", false)},
      {"customShareAppUrl", Link(deployed, "customShareAppUrl")},
  };
}

void RemoteConfigFB::OnCreate() {
  // The dependency check at 0.4 s registers the same defaults again before its fetch.
  remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync(
      BuildDefaults(*engine::DeploymentConfig::Current().remoteConfig.defaults));
}

void RemoteConfigFB::Start() {
  engine::Log::SetEnabled(false);
  engine::Time::SetTimeScale(1.0f);
  // The client is built here, on the main thread, from the deployment settings; the
  // worker-thread steps below only use it.
  remote::RemoteConfig::DefaultInstance();
  // The dependency check asks whether the HTTP library starts; opening it takes tens of
  // milliseconds, so it is opened on a worker now and the check is answered when due.
  engine::Workers::Run([] { (void)engine::Http::Available(); });
  WaitScript::WaitSecs(*this, kCleanUpDelay, [this] { CleanUp(); });
  engine::StartSequence(*this, DependencyCheck());
  WaitScript::WaitSecs(*this, kFallbackDelay, [this] { isFtchCompleetd = true; });
}

void RemoteConfigFB::CleanUp() {
  if (!engine::Settings::HasKey("AppWasCleaned")) {
    engine::Settings::DeleteKey("LastAdViewedTime");
    engine::Settings::SetInt("AppWasCleaned", 1);
    engine::Log::Write("**************** AppWasCleaned ****************");
  }
  if (!engine::Settings::HasKey("AppWasCleaned1")) {
    engine::Settings::DeleteKey("LastAdViewedTime");
    engine::Settings::SetInt("AppWasCleaned1", 1);
    engine::Log::Write("**************** AppWasCleaned 1 ****************");
  }
}

engine::Co RemoteConfigFB::DependencyCheck() {
  // Kept to its moment: the whole sequence before the menu starts from it.
  co_await engine::WaitUntilRealTime(engine::Runtime::Current().realtime() + kDependencyDelay);
  CheckDependencies();
}

void RemoteConfigFB::CheckDependencies() {
  engine::Ref<RemoteConfigFB> self(this);
  nlohmann::json deployed = *engine::DeploymentConfig::Current().remoteConfig.defaults;
  remote::App::CheckAndFixDependenciesAsync().ContinueWith(
      [self, deployed](remote::Task<remote::DependencyStatus> task) {
        // A worker thread: only the defaults are built and registered here. The handle
        // `self` is only copied; it is resolved on the main thread.
        auto status = task.Result();
        if (status == remote::DependencyStatus::Available) {
          (void)remote::App::DefaultInstance();
          auto defaults = BuildDefaults(deployed);
          remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync(defaults).ContinueWithOnMainThread(
              [self](remote::Task<void>) {
                if (auto* c = self.get()) c->FetchDataAsync();
              });
          engine::Log::Write("Remote config ready!");
        } else {
          engine::Log::Write(std::string("Could not resolve all Firebase dependencies: ") +
                             remote::ToString(status));
        }
      });
}

void RemoteConfigFB::FetchFireBase() {
  FetchDataAsync();
}

remote::Task<void> RemoteConfigFB::FetchDataAsync() {
  engine::Log::Write("Fetching data...");
  engine::Ref<RemoteConfigFB> self(this);
  return remote::RemoteConfig::DefaultInstance()->FetchAsync(0).ContinueWithOnMainThread(
      [self](remote::Task<void> fetchTask) {
        if (auto* c = self.get()) c->FetchComplete(fetchTask);
      });
}

void RemoteConfigFB::FetchComplete(remote::Task<void> fetchTask) {
  if (!fetchTask.IsCompleted()) {
    engine::Log::Write("Retrieval hasn't finished.");
    return;
  }
  isFtchCompleetd = true;
  auto rc = remote::RemoteConfig::DefaultInstance();
  auto info = rc->Info();
  if (info.lastFetchStatus == remote::LastFetchStatus::Success) {
    rc->ActivateAsync().ContinueWithOnMainThread([rc](remote::Task<bool>) {
      engine::Log::Write("Remote data loaded and ready for use. Last fetch time " +
                         FetchTimeText(rc->Info().fetchTime) + ".");
    });
  } else {
    std::string why = info.lastFetchError.empty() ? "no reason given" : info.lastFetchError;
    engine::Log::Write(std::string("FetchComplete was unsuccessful\nLastFetchStatus: ") +
                       remote::ToString(info.lastFetchStatus) + "\nReason: " + why);
    // The start-up has switched the game's log off by now, so a configured service that
    // fails (HTTP status, time-out, a body that is not a template) is also reported as a
    // diagnostic. Without an endpoint the defaults are the plan, not a failure.
    if (!engine::DeploymentConfig::Current().remoteConfig.endpoint.empty())
      engine::LogError("Remote config: the fetch failed, the defaults stay: " + why);
  }
}

void RemoteConfigFB::Update() {
  if (isFtchCompleetd) {
    isFtchCompleetd = false;
    menuLoadBegun_ = true;
    engine::StartSequence(*this, InitLoad("mainMenuScene"));
  }
}

engine::Co RemoteConfigFB::InitLoad(std::string sceneName) {
  // Each step is due a fixed time after the previous one was due, not after the frame it
  // ran in: a long frame (start-up work on a slow device) makes one step late but not
  // every step after it. A step already due runs in the same frame, and a paced front-end
  // runs a frame when one falls due.
  double due = engine::Runtime::Current().time();
  auto waitFor = [&due](float seconds) {
    due += seconds;
    return engine::WaitUntilGameTime(due);
  };
  co_await waitFor(0.25f);
  if (asyncOperation || loadTaken_) co_return;
  loadTaken_ = true;
  co_await waitFor(0.25f);
  asyncOperation = engine::Scenes::LoadSceneAsync(sceneName);
  asyncOperation->activationAllowed = false;
  co_await waitFor(0.25f);
  while (!asyncOperation->isDone()) {
    co_await waitFor(0.45f);
    // A held load reports exactly 0.9f once it has finished loading. One still loading
    // when the check is due (long frames started it late) is waited for frame by frame.
    while (asyncOperation->progress() < 0.9f && !asyncOperation->isDone()) co_await engine::NextFrame();
    if (asyncOperation->progress() == 0.9f) {
      engine::Log::Write("asyncOp.progress == 0.9f");
      co_await waitFor(0.8f);
      // The menu comes at the end of this frame, not after the next one.
      if (!engine::Scenes::ActivateLoadedScene(asyncOperation)) asyncOperation->activationAllowed = true;
      co_await engine::EndOfFrame();
    }
  }
}
