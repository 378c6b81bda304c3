// The ad manager's duties that need no ad network: the remote start-game flag and the
// banner it hides for the rate-game popup.
#include "ads/monetization_manager.h"

#include <gtest/gtest.h>

#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/remote_config.h"
#include "support/temp_dir.h"

namespace {

class MonetizationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::DeploymentConfig::Install(engine::DeploymentConfig::Parse(nlohmann::json::object()));
    remote::RemoteConfig::ResetDefaultInstance();
    rate::RateGamePopup::Instance().Reset();
    rt = std::make_unique<engine::Runtime>();
  }
  void TearDown() override {
    rt.reset();
    rate::RateGamePopup::Instance().Reset();
    remote::RemoteConfig::ResetDefaultInstance();
    engine::DeploymentConfig::Reset();
    engine::Application::SetDataDir("");
  }
  MonetizationManager& Create() { return engine::CreateObject("Ads").AddComponent<MonetizationManager>(); }
  void Frame() { rt->Frame(1.0 / 60); }

  test::TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
};

TEST_F(MonetizationManagerTest, ReadsTheStartGameFlagOnItsFirstFrame) {
  for (bool on : {true, false}) {
    remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync({{"hasFirstInterAd", on}});
    rt.reset();
    rt = std::make_unique<engine::Runtime>();
    auto& ads = Create();
    ads.hasFirstInterAd = !on;
    Frame();
    EXPECT_EQ(ads.hasFirstInterAd, on);
    EXPECT_FALSE(ads.isFirstLoaded);
  }
}

TEST_F(MonetizationManagerTest, ADueRatePopupHidesTheInGameBannerFirst) {
  auto& ads = Create();
  Frame();
  ads.RequestInGameBanner();
  ads.ShowInGameBanner();
  ASSERT_TRUE(ads.inGameBannerView);
  auto& popup = rate::RateGamePopup::Instance();
  bool bannerGoneAtShow = false;
  popup.shown.Subscribe([&] { bannerGoneAtShow = !ads.inGameBannerView; });
  engine::PlayerPrefs::SetInt(rate::RateGamePopup::kLaunchesKey, 2);
  EXPECT_TRUE(popup.ShowIfDue());
  EXPECT_TRUE(bannerGoneAtShow);
}

}  // namespace
