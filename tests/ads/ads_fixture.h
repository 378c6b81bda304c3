#pragma once
// A world with the ad manager on the sandbox networks: short latencies, callbacks on
// worker threads, a manual wall clock, and remote defaults set per test.
#include <gtest/gtest.h>

#include <memory>

#include "ads/monetization_manager.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/wall_clock.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "progress/prefs.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace test {

namespace sb = ads::sandbox;

class AdsFixture : public ::testing::Test {
 protected:
  // 2024-06-15 12:00:00 UTC; the manual clock's zone is UTC.
  static constexpr double kNoon = 1718452800.0;

  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    test::ResetProcessState();
    engine::DeploymentConfig::Install(engine::DeploymentConfig::FromSources());
    engine::WallClock::SetManual(kNoon);
    auto& s = sb::Sandbox::Get().mutableSettings();
    for (auto n : {sb::Network::AdMob, sb::Network::AppLovin, sb::Network::Unity})
      s.Of(n).latencySeconds = 0.1;
    s.consent = sb::Consent::Ok;
    s.callbacksOnWorkers = true;
    Remote(45, 1);
    rt = std::make_unique<engine::Runtime>();
  }
  void TearDown() override {
    rt.reset();
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
    engine::WallClock::Reset();
    rate::RateGamePopup::Instance().Reset();
    remote::RemoteConfig::ResetDefaultInstance();
    engine::DeploymentConfig::Reset();
    engine::Application::SetDataDir("");
  }

  static void Remote(int32_t gap, int32_t factor) {
    remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync(
        {{"maxCountToShowAdmob", gap}, {"adMobOrUnityFactr", factor}, {"hasFirstInterAd", true}});
  }
  MonetizationManager& Create() {
    engine::CreateObject("Prefs").AddComponent<Prefs>();
    return engine::CreateObject("MonetizationManager").AddComponent<MonetizationManager>();
  }
  // Creates the manager and runs its start-up until every network has loaded.
  MonetizationManager& Started() {
    auto& m = Create();
    Seconds(3.0);
    return m;
  }
  // One frame; the sandbox's worker-thread callbacks of that frame finish within it.
  void Frame() {
    engine::WallClock::Advance(1.0 / 60);
    rt->Frame(1.0 / 60);
    engine::Workers::WaitIdle();
  }
  void Seconds(double s) {
    for (int i = 0, n = static_cast<int>(s * 60 + 0.5); i < n; ++i) Frame();
  }
  sb::Sandbox& box() { return sb::Sandbox::Get(); }
  // Only `n` fills rewarded videos, so each offer shows that network's.
  void OnlyRewardedFrom(sb::Network n) {
    box().Script(n == sb::Network::Unity ? sb::Network::AdMob : sb::Network::Unity, sb::Format::Rewarded,
                 sb::Outcome::NoFill);
  }
  // Plays the ad on the screen to its end, closes it and lets the networks reload.
  void WatchAndClose() {
    box().FinishCountdown();
    Frame();
    ASSERT_TRUE(box().Close());
    Seconds(1.0);
  }
  std::string ShowingName() const {
    const auto& s = sb::Sandbox::Get().showing();
    return s ? sb::Name(s->network) : "none";
  }

  TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
};

}  // namespace test
