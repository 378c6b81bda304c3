// The rate-game popup plugin: its own display conditions, kept under its own keys,
// and its store page.
#include "platform/rate/rate_popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "support/log_capture.h"

using rate::RateGamePopup;

namespace {

// Plays out app launches against the one shared rate popup and checks when it shows, what it
// leaves in the settings store and which link it opens. Launch stands for one run: Reset clears
// the popup's per-run state, while the launch count and the last shown launch stay in the store,
// so a loop of Launch calls acts as a series of runs. SetUp swaps in a fresh memory store and puts
// the popup's fields back, since the instance carries over from test to test.
class RatePopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Application::SetLaunchUrls(false);
    engine::Log::SetEnabled(true);
    popup.Reset();
    popup.settings = {};
    popup.storePageUrl = {};
    popup.beforeShowIfDue = {};
  }
  void TearDown() override {
    popup.Reset();
    popup.storePageUrl = {};
    popup.beforeShowIfDue = {};
  }
  // One launch of the app in which the menu asks `asks` times; whether it was shown.
  bool Launch(int asks = 2) {
    popup.Reset();
    bool shown = false;
    // ShowIfDue stands left of the || so that it runs on each ask; the other way round, a first
    // true would skip the later asks and the once-per-launch check would prove nothing.
    for (int i = 0; i < asks; ++i) shown = popup.ShowIfDue() || shown;
    EXPECT_LE(popup.timesShown, 1) << "at most once per launch";
    return shown;
  }
  RateGamePopup& popup = RateGamePopup::Instance();
};

TEST_F(RatePopupTest, ShowsOnTheThirdLaunchThenEveryThirdLaunch) {
  std::vector<int> shownOn;
  for (int launch = 1; launch <= 10; ++launch)
    if (Launch()) shownOn.push_back(launch);
  EXPECT_EQ(shownOn, (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(engine::Settings::GetInt(RateGamePopup::kLaunchesKey), 10);
  EXPECT_EQ(engine::Settings::GetInt(RateGamePopup::kLastShownLaunchKey), 9);
}

TEST_F(RatePopupTest, SettingsChooseTheLaunches) {
  // First show on launch 1, then a gap of 2: launches 1, 3 and 5.
  popup.settings = {1, 2};
  std::vector<int> shownOn;
  for (int launch = 1; launch <= 5; ++launch)
    if (Launch()) shownOn.push_back(launch);
  EXPECT_EQ(shownOn, (std::vector<int>{1, 3, 5}));
}

TEST_F(RatePopupTest, NeverAgainOnceThePlayerChoseToRate) {
  // With 2 launches stored the next is the third, which would be due, so it is the never-show key
  // that holds it back.
  engine::Settings::SetInt(RateGamePopup::kLaunchesKey, 2);
  engine::Settings::SetInt(RateGamePopup::kNeverShowKey, 1);
  for (int launch = 3; launch <= 9; ++launch) EXPECT_FALSE(Launch()) << launch;
}

TEST_F(RatePopupTest, ForcedShowsIgnoreAndKeepTheConditions) {
  popup.ForceShow();
  EXPECT_TRUE(popup.visible);
  EXPECT_EQ(popup.timesForced, 1);
  EXPECT_FALSE(engine::Settings::HasKey(RateGamePopup::kLaunchesKey));
  EXPECT_FALSE(engine::Settings::HasKey(RateGamePopup::kLastShownLaunchKey));
}

TEST_F(RatePopupTest, DueShowRunsTheGamesHookFirst) {
  engine::Settings::SetInt(RateGamePopup::kLaunchesKey, 2);
  std::vector<std::string> order;
  popup.beforeShowIfDue = [&] { order.push_back(popup.visible ? "hook after show" : "hook"); };
  popup.shown.Subscribe([&] { order.push_back("shown"); });
  EXPECT_TRUE(popup.ShowIfDue());
  // This adds a second "shown" but no second "hook": a forced show does not run the hook.
  popup.ForceShow();  // the caller of a forced show hides the banner itself
  EXPECT_EQ(order, (std::vector<std::string>{"hook", "shown", "shown"}));
}

TEST_F(RatePopupTest, StorePageOpensTheGamesLinkAndLogsIt) {
  test::LogCapture log;
  // The list of opened links outlives a single test, so the check compares with its size at the
  // start.
  size_t opened = engine::Application::openedUrls().size();
  popup.OpenStorePage();
  EXPECT_TRUE(log.Has("[RateGamePopup] no store page to open"));
  EXPECT_EQ(engine::Application::openedUrls().size(), opened);
  popup.storePageUrl = [] { return std::string("market://details?id=com.example.app"); };
  popup.OpenStorePage();
  ASSERT_FALSE(engine::Application::openedUrls().empty());
  EXPECT_EQ(engine::Application::openedUrls().back(), "market://details?id=com.example.app");
  EXPECT_TRUE(log.Has("market://details?id=com.example.app"));
}

}  // namespace
