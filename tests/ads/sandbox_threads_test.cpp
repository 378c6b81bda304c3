// The sandbox raises its callbacks on worker threads, as the real SDKs do; the ad manager
// hands every one of them to the main thread. Run under ThreadSanitizer (TSAN=1 ./test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ads/ads_fixture.h"

namespace {

using test::AdsFixture;
namespace sb = ads::sandbox;

// Records on which thread the Unity Ads callbacks arrive.
class ThreadRecorder : public ads::unity::InitializationListener, public ads::unity::LoadListener {
 public:
  void OnInitializationComplete() override { Note(); }
  void OnInitializationFailed(ads::unity::InitializationError, const std::string&) override { Note(); }
  void OnUnityAdsAdLoaded(const std::string&) override { Note(); }
  void OnUnityAdsFailedToLoad(const std::string&, ads::unity::LoadError, const std::string&) override {
    Note();
  }
  std::atomic<int> onMain{0}, offMain{0};

 private:
  void Note() { (engine::MainThread::IsMainThread() ? onMain : offMain)++; }
};

TEST_F(AdsFixture, SandboxCallbacksArriveOnWorkersAndTheManagerTakesThemOnTheMainThread) {
  if (engine::Workers::SingleThreaded())
    GTEST_SKIP() << "no worker threads in this build (single-threaded WebAssembly): every callback "
                    "arrives on the main thread by design";
  auto recorder = std::make_shared<ThreadRecorder>();
  auto& unity = *ads::Networks::Current().unity;
  Frame();
  unity.Initialize("1234567", true, recorder);
  Seconds(0.5);
  unity.Load("Android_Interstitial", recorder);
  Seconds(0.5);
  EXPECT_EQ(recorder->offMain.load(), 2);
  EXPECT_EQ(recorder->onMain.load(), 0);

  // The whole manager over worker callbacks: start-up, an interstitial per network, both
  // rewarded offers, banners. ThreadSanitizer reports any state touched off the main thread.
  Remote(0, 1);
  auto& m = Started();
  for (int i = 0; i < 4; ++i) {
    m.ShowInGamentersticialAd();
    ASSERT_TRUE(box().showing());
    WatchAndClose();
  }
  m.ShowRewardVideoShop();
  WatchAndClose();
  m.CoinsPopupClosed();
  m.ShowRewardedVideoTwoTimes();
  WatchAndClose();
  m.RequestInGameBanner();
  m.ShowInGameBanner();
  Seconds(0.5);
  EXPECT_EQ(box().VisibleBanners().size(), 1u);
  EXPECT_EQ(engine::Settings::GetInt("TimesRewarded", 0), 1);
  EXPECT_TRUE(m.isEndLevelRewarded());
}

}  // namespace
