// The game's own rate-us popup across runs: never in the first launch's run, once in a
// later run 1.5 s after the menu starts, never after the player chose to rate.
#include <gtest/gtest.h>

#include <vector>

#include "engagement/engagement_fixture.h"
#include "engagement/rate_us_handler.h"

namespace {

using engagement_test::Launches;

// One stored starting state and the popup's expected appearances, listed by run and then by menu
// visit.
struct CounterCase {
  const char* name;
  int firstGame;  // stored "IsFirstGame"; -1 = absent (fresh install)
  int counter;    // stored "RateUsCounter"
  int rateDone;   // stored "IsRateDone"
  // For each run, whether each menu visit of that run shows the popup.
  std::vector<std::vector<bool>> runs;
};

// The launches fixture is a plain test fixture, so the parameter comes in through the separate
// interface class.
class RateUsCounter : public Launches, public ::testing::WithParamInterface<CounterCase> {};

// The count starts at 0 in each run and goes up with each menu visit; the popup shows on the visit
// where it equals the stored counter. With 1 stored, that is the second visit. A fresh install is
// held back only on its very first visit, so a stored 0 first matches in the second run.
TEST_P(RateUsCounter, ShowsWhenTheStoredCounterMeetsThisRunsCount) {
  const auto& c = GetParam();
  // A negative value leaves the key absent, which is not the same as storing 0: absent means the
  // game was never played.
  if (c.firstGame >= 0) engine::Settings::SetInt("IsFirstGame", c.firstGame);
  engine::Settings::SetInt("RateUsCounter", c.counter);
  engine::Settings::SetInt("IsRateDone", c.rateDone);
  for (size_t run = 0; run < c.runs.size(); ++run) {
    Launch();
    for (size_t visit = 0; visit < c.runs[run].size(); ++visit) {
      OpenMenu();
      // With the frame run by OpenMenu, the first check falls at about 1.42 s and the second at
      // about 1.62 s, on either side of the delay.
      Seconds(1.4);
      EXPECT_FALSE(Find("RateUsCanvas")) << "run " << run + 1 << " visit " << visit + 1 << ": before 1.5 s";
      Seconds(0.2);
      EXPECT_EQ(Find("RateUsCanvas") != nullptr, c.runs[run][visit])
          << "run " << run + 1 << " visit " << visit + 1;
      // Removed by hand, so the next visit starts without a popup and its result is its own.
      if (auto* popup = Find("RateUsCanvas")) engine::Destroy(popup);
    }
  }
  if (c.firstGame < 0) {
    // The default of 1 makes a key that was never written fail here too.
    EXPECT_EQ(engine::Settings::GetInt("IsFirstGame", 1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RateUsCounter,
    ::testing::Values(CounterCase{"FreshInstall", -1, 0, 0, {{false, false}, {true, false}, {true}}},
                      CounterCase{"FreshInstallWithCounterAtOne", -1, 1, 0, {{false, true, false}, {false}}},
                      CounterCase{"CounterNeverReached", 0, 5, 0, {{false, false}, {false}}},
                      CounterCase{"AlreadyRated", 0, 0, 1, {{false}, {false}}},
                      CounterCase{"ANonOneFirstGameCountsAsPlayedBefore", 2, 0, 0, {{true, false}}}),
    [](const auto& i) { return std::string(i.param.name); });

class RateUsButtons : public Launches {
 protected:
  // A second run, with the popup on screen.
  void ShowPopup(const char* store) {
    // Marks the game as played before. No counter is stored, and that acts like 0, so the popup is
    // due on the first menu visit.
    engine::Settings::SetInt("IsFirstGame", 0);
    Launch([store](engine::DeploymentConfig& c) {
      // The store is held both as a name and as its index in StoreNames, so the two are set
      // together.
      c.targetStore = store;
      for (size_t i = 0; i < engine::StoreNames().size(); ++i)
        if (engine::StoreNames()[i] == store) c.targetStoreValue = static_cast<int>(i);
    });
    OpenMenu();
    Seconds(1.6);
    ASSERT_TRUE(Find("RateUsCanvas"));
  }
};

TEST_F(RateUsButtons, RateNowOpensTheTargetStoresRatingPageAndEndsTheFeature) {
  ShowPopup("Amazon");
  // The reference is good only while the canvas exists, so the out-animation is checked before the
  // frames that remove it.
  auto& anim = *Find("RateUsCanvas/Window")->GetComponent<engine::ui::Animator>();
  EXPECT_EQ(anim.played, (std::vector<std::string>{"RatePopupIn"}));
  ASSERT_TRUE(Press("RateUsCanvas/Window/RateNowButton"));
  EXPECT_EQ(Opened(),
            (std::vector<std::string>{"http://www.amazon.com/gp/mas/dl/android?p=com.tarvion.game"}));
  EXPECT_EQ(engine::Settings::GetInt("IsRateDone", 0), 1);
  EXPECT_EQ(anim.currentState, "RatePopupOut");
  Seconds(0.4);  // the out-animation ends, then the canvas goes
  EXPECT_FALSE(Find("RateUsCanvas"));
  EXPECT_FALSE(RateUsHandler::Instance());

  // The new launch keeps the store, so the saved IsRateDone alone must hold the popup back.
  Launch();
  OpenMenu();
  Seconds(2);
  EXPECT_FALSE(Find("RateUsCanvas"));
}

TEST_F(RateUsButtons, LaterHidesItAndStoresNothing) {
  ShowPopup("GooglePlay");
  // Taken once the popup is up, so keys written while showing it don't count against the button.
  auto before = engine::CurrentStore().All();
  ASSERT_TRUE(Press("RateUsCanvas/Window/LaterButton"));
  Seconds(0.4);
  EXPECT_FALSE(Find("RateUsCanvas"));
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(engine::CurrentStore().All().size(), before.size());
  EXPECT_EQ(engine::Settings::GetInt("IsRateDone", 0), 0);
}

}  // namespace
