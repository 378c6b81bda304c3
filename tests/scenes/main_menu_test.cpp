// The main menu scene: panels, the flags set by the level, the cash display, the
// level list, the start of a level and the store, rating and ad services it calls.
#include <gtest/gtest.h>

#include "game/game_controller.h"
#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/frame_loop.h"
#include "scenes/level_scene.h"
#include "scenes/menu_fixture.h"
#include "scenes/scenes.h"

using menus_test::MenuFixture;

namespace {

// Opens the main menu in a new MenuFixture, presses controls by their path and reads back active
// objects, texts, stored settings and service counters. Values the menu needs at start are stored
// through the fixture's lambda or set on static flags before OpenMenu; changes made afterwards
// show once a frame has run. Some tests go on into the level scene to check the hand-over. The
// parameterised suites repeat one flow for different flags or target stores, and the last test
// drives the look speed slider in the settings panel.
TEST(MainMenu, OpensOnTheMainPanelWithTheBalanceAndTheFreeCashLabel) {
  MenuFixture f([] { engine::Settings::SetInt("Cash", 1250); });
  // Opening the menu has to put the time scale back to 1, which is checked below.
  f.rt->SetTimeScale(0.0f);  // a paused level may leave it so
  f.OpenMenu();
  EXPECT_TRUE(f.Active("MenuCanvas"));
  EXPECT_FALSE(f.Active("LevelCanvas"));
  EXPECT_FALSE(f.Active("WeaponCanvas"));
  EXPECT_FALSE(f.Active("SettingsPanel"));
  EXPECT_FALSE(f.Active("LevelCanvas/StartButton"));
  EXPECT_TRUE(f.Active("TopBar/QuitButton"));
  EXPECT_FALSE(f.Active("TopBar/BackButton"));
  EXPECT_EQ(f.TextAt("TopBar/CashPanel/CashText"), "1250");
  EXPECT_EQ(f.TextAt("WeaponCanvas/FreeCashButton/Label"), "Get Free 50");
  EXPECT_EQ(f.rt->timeScale(), 1.0f);
  EXPECT_EQ(MusicController::Music->volume, 1.0f);
}

struct FlagCase {
  // The name becomes part of the test's name, so it may hold only letters and digits.
  const char* name;
  bool next, weapons;
  bool listOpen, shopOpen;
};

class MainMenuFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(MainMenuFlags, OpenWhatTheLevelAskedForAndAreClearedForTheNextVisit) {
  const FlagCase& c = GetParam();
  MenuFixture f;
  // The flags are static and stand for what a level leaves behind on its way to the menu, so they
  // must be set before OpenMenu reads them.
  MainMenuNew::isNextPressed = c.next;
  MainMenuNew::isWeaponPressed = c.weapons;
  f.OpenMenu();
  EXPECT_EQ(f.Active("LevelCanvas"), c.listOpen);
  EXPECT_EQ(f.Active("WeaponCanvas"), c.shopOpen);
  // The main panel shows exactly when neither the list nor the shop is open, and the back button
  // is its opposite.
  EXPECT_EQ(f.Active("MenuCanvas"), !c.listOpen && !c.shopOpen);
  EXPECT_EQ(f.Active("TopBar/BackButton"), c.listOpen || c.shopOpen);
  // A flag left set would open the same panel again on the second visit below.
  EXPECT_FALSE(MainMenuNew::isNextPressed);
  EXPECT_FALSE(MainMenuNew::isWeaponPressed);
  // The next visit (through "menu") shows the main panel.
  f.OpenMenu();
  EXPECT_TRUE(f.Active("MenuCanvas"));
  EXPECT_FALSE(f.Active("LevelCanvas"));
  EXPECT_FALSE(f.Active("WeaponCanvas"));
}

INSTANTIATE_TEST_SUITE_P(Flags, MainMenuFlags,
                         ::testing::Values(FlagCase{"None", false, false, false, false},
                                           FlagCase{"Next", true, false, true, false},
                                           FlagCase{"Weapons", false, true, false, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// With 25 levels won the next is 26. Pages hold 20 levels and count from 0, so it lies on page 1,
// which starts at 21, in the sixth slot. The seventh slot, level 27, is still locked.
TEST(MainMenu, NextFromAWonLevelOpensTheListOnThePageOfTheNextLevel) {
  MenuFixture f([] { engine::Settings::SetInt("LastLevelComplete", 25); });
  MainMenuNew::isNextPressed = true;
  f.OpenMenu();
  ASSERT_TRUE(f.Active("LevelCanvas"));
  EXPECT_EQ(f.TextAt("LevelCanvas/PageText"), "1");
  EXPECT_EQ(f.TextAt("LevelCanvas/Levels/Level01/Label"), "21");
  EXPECT_EQ(f.TextAt("LevelCanvas/Levels/Level06/Label"), "26");
  EXPECT_TRUE(f.At("LevelCanvas/Levels/Level06").GetComponent<engine::ui::Animator>()->enabled());
  EXPECT_FALSE(f.Active("LevelCanvas/Levels/Level06/Lock"));
  EXPECT_TRUE(f.Active("LevelCanvas/Levels/Level07/Lock"));
  EXPECT_TRUE(f.Press("LevelCanvas/Levels/Level06"));
  EXPECT_EQ(engine::Settings::GetInt("currentLevel", 0), 26);
  // Press reports false for the locked level, so a press that has no effect can be told from one
  // that works.
  EXPECT_FALSE(f.Press("LevelCanvas/Levels/Level07"));
}

TEST(MainMenu, CashDisplayFollowsTheStoreWithinOneFrame) {
  MenuFixture f;
  f.OpenMenu();
  // The store is written behind the menu's back, so the display can follow only by reading the
  // balance again during a frame.
  engine::Settings::SetInt("Cash", 75);  // e.g. a reward paid by the ad manager
  f.Frames(1);
  EXPECT_EQ(f.TextAt("TopBar/CashPanel/CashText"), "75");
  EXPECT_EQ(f.Menu().cash, 75);
}

TEST(MainMenu, PanelsOpenAndCloseFromTheirControls) {
  MenuFixture f;
  f.OpenMenu();
  EXPECT_TRUE(f.Press("MenuCanvas/PlayButton"));
  EXPECT_TRUE(f.Active("LevelCanvas"));
  EXPECT_FALSE(f.Active("MenuCanvas"));
  EXPECT_TRUE(f.Press("TopBar/BackButton"));
  EXPECT_TRUE(f.Active("MenuCanvas"));
  EXPECT_FALSE(f.Active("LevelCanvas"));
  EXPECT_TRUE(f.Press("TopBar/SettingsButton"));
  EXPECT_TRUE(f.Active("SettingsPanel"));
  EXPECT_TRUE(f.Press("SettingsPanel/Window/CloseButton"));
  EXPECT_FALSE(f.Active("SettingsPanel"));
  EXPECT_TRUE(f.Press("TopBar/QuitButton"));
  EXPECT_TRUE(f.Active("ExitPopup"));
  EXPECT_EQ(f.At("ExitPopup/Window").GetComponent<engine::ui::Animator>()->currentState, "RatePopupIn");
  EXPECT_TRUE(f.Press("ExitPopup/Window/NoButton"));
  EXPECT_FALSE(f.Active("ExitPopup"));
  // Closing the popup with No must leave the game running; the same path is then repeated with Yes
  // to see the request made.
  EXPECT_FALSE(f.rt->quitRequested());
  EXPECT_TRUE(f.Press("TopBar/QuitButton"));
  EXPECT_TRUE(f.Press("ExitPopup/Window/YesButton"));
  EXPECT_TRUE(f.rt->quitRequested());
}

// A browser tab cannot end itself: EXIT and QUIT stay hidden on every way to them.
TEST(MainMenu, WhereTheGameCannotQuitItsExitAndQuitButtonsStayHidden) {
  // The backend features are process-wide, so the destructor restores them even when an ASSERT
  // leaves the test early. The object is declared before the fixture, which means the menu is
  // built with quitting already off and is destroyed before the features are reset.
  struct NoQuit {
    NoQuit() {
      engine::BackendFeatures tab;
      tab.canQuit = false;
      engine::InstallBackendFeatures(tab);
    }
    ~NoQuit() { engine::ResetBackendFeatures(); }
  } noQuit;
  MenuFixture f;
  f.OpenMenu();
  EXPECT_FALSE(f.Active("TopBar/QuitButton"));
  EXPECT_TRUE(f.Press("MenuCanvas/PlayButton"));
  f.Frames(1);
  // Going back rebuilds the top bar's state, a second place where the quit button could be shown
  // again.
  EXPECT_TRUE(f.Press("TopBar/BackButton"));
  f.Frames(1);
  EXPECT_TRUE(f.Active("MenuCanvas"));
  EXPECT_FALSE(f.Active("TopBar/QuitButton"));

  f.rt->LoadScene(scenes::kLevel);
  f.Frames(2);
  ASSERT_NE(GameController::Instance(), nullptr);
  GameController::Instance()->pauseGame();
  // The menu button being active proves that the pause panel is open, so the hidden quit button is
  // not merely hidden along with its panel.
  EXPECT_TRUE(f.Active(scenes::level_paths::kPauseMenuButton));
  EXPECT_FALSE(f.Active(scenes::level_paths::kQuitButton));
}

TEST(MainMenu, ExitAttemptHidesTheCrossPromotionForTheRestOfTheVisit) {
  MenuFixture f;
  f.OpenMenu();
  // Both flags are set after the menu has opened, and the popup reacts to them in the next frame.
  AppStoreConfig::instance->_mustPromoteNewGame = true;
  AppStoreConfig::instance->requestIsDone = true;
  f.Frames(1);
  EXPECT_TRUE(f.Active("CrossPromo/Popup"));
  EXPECT_TRUE(f.Press("TopBar/QuitButton"));
  f.Frames(1);
  EXPECT_FALSE(f.Active("CrossPromo/Popup"));
  EXPECT_TRUE(f.Press("ExitPopup/Window/NoButton"));
  f.Frames(2);
  // Answering No does not clear isQuitting, and that is what keeps the promotion away for the rest
  // of the visit.
  EXPECT_TRUE(f.Menu().isQuitting);
  EXPECT_FALSE(f.Active("CrossPromo/Popup"));
}

TEST(MainMenu, MoreGamesSlidesTheCrossPromotionInAndItsCloseButtonOut) {
  MenuFixture f;
  f.OpenMenu();
  // The same button has two outcomes: the plain popup while there is nothing to promote, and the
  // sliding promotion once both flags below are set.
  EXPECT_TRUE(f.Press("MenuCanvas/MoreGamesButton"));  // no cross-promotion: the plain popup
  EXPECT_TRUE(f.Active("MoreGamesPopup"));
  EXPECT_EQ(remote::Analytics::SessionEvents(), std::vector<std::string>{"CALL_MoreBtn_Click"});
  EXPECT_TRUE(f.Press("MoreGamesPopup/Window/CloseButton"));
  AppStoreConfig::instance->_mustPromoteNewGame = true;
  AppStoreConfig::instance->requestIsDone = true;
  f.Frames(1);
  EXPECT_TRUE(f.Press("MenuCanvas/MoreGamesButton"));
  EXPECT_FALSE(f.Active("MoreGamesPopup"));
  auto& popup = f.At("CrossPromo/Popup");
  EXPECT_EQ(popup.transform().localPosition, engine::Vec3(0, 0, 0));
  EXPECT_TRUE(f.Active("CrossPromo/Popup/CloseButton"));
  EXPECT_TRUE(f.Press("CrossPromo/Popup/CloseButton"));
  // The popup stays active and is only moved: x 0 is slid in and x -370 is slid out. Its position
  // therefore tells the two states apart, while the close button is switched on and off.
  EXPECT_EQ(popup.transform().localPosition, engine::Vec3(-370, 0, 0));
  EXPECT_FALSE(f.Active("CrossPromo/Popup/CloseButton"));
}

TEST(MainMenu, ChosenLevelStartsBehindTheLoadingPanelTheFrameAfterTheLoadIsReady) {
  MenuFixture f;
  // A fixed load length makes the frame of the scene switch exact: the menu is still active after
  // 6 frames and the level is active after 7.
  f.rt->asyncLoadFrames = 6;
  f.OpenMenu();
  EXPECT_TRUE(f.Press("MenuCanvas/PlayButton"));
  EXPECT_TRUE(f.Press("LevelCanvas/Levels/Level01"));
  EXPECT_EQ(engine::Settings::GetInt("currentLevel", 0), 1);
  EXPECT_TRUE(f.Active("LevelCanvas/StartButton"));
  EXPECT_TRUE(f.Press("LevelCanvas/StartButton"));
  EXPECT_TRUE(f.Active("LoadingPanel"));
  EXPECT_FALSE(f.Active("LevelCanvas"));
  // The load reads 0.9 in the 6th frame; activation is allowed in that frame and the
  // switch happens at the end of the next one.
  f.Frames(6);
  EXPECT_EQ(f.rt->GetActiveScene().name, scenes::kMainMenu);
  f.Frames(1);
  EXPECT_EQ(f.rt->GetActiveScene().name, scenes::kLevel);
}

}  // namespace

namespace {

// The first interstitial of a level start: asked for unless the build targets Xiaomi
// or the remote flag is off; the load starts either way.
struct FirstAdCase {
  const char* name;
  AppStoreToPublish store;
  bool hasFirstInterAd;
  int requests;
};

class MainMenuFirstAd : public ::testing::TestWithParam<FirstAdCase> {};

TEST_P(MainMenuFirstAd, StartingALevelAsksForItOnlyWhenAllowed) {
  const FirstAdCase& c = GetParam();
  MenuFixture f;
  f.OpenMenu();
  auto& ads = *MonetizationManager::instance;
  ads.hasFirstInterAd = c.hasFirstInterAd;
  AppStoreConfig::instance->storeToPublish = c.store;
  // Requests are counted as a difference, so any made while the menu opened do not matter.
  int before = ads.interstitialRequests;
  f.Press("MenuCanvas/PlayButton");
  f.Press("LevelCanvas/Levels/Level01");
  f.Press("LevelCanvas/StartButton");
  EXPECT_EQ(ads.interstitialRequests - before, c.requests);
  // The first ad is marked as loaded only if it was asked for, so this must agree with the request
  // count.
  EXPECT_EQ(ads.isFirstLoaded(), c.requests > 0);
  EXPECT_EQ(ads.menuInterstitialRequests, 0);  // the paced level entry point, not the menu's
  // Ten frames leave room for the load to finish, as it has to do with or without an ad.
  f.Frames(10);
  EXPECT_EQ(f.rt->GetActiveScene().name, scenes::kLevel);
}

// The second case changes only the remote flag and the third only the store, so each shows that
// its condition alone stops the request.
INSTANTIATE_TEST_SUITE_P(Stores, MainMenuFirstAd,
                         ::testing::Values(FirstAdCase{"GooglePlay", AppStoreToPublish::GooglePlay, true, 1},
                                           FirstAdCase{"GooglePlayFlagOff", AppStoreToPublish::GooglePlay,
                                                       false, 0},
                                           FirstAdCase{"Xiaomi", AppStoreToPublish::Xiaomi, true, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

TEST(MainMenu, RateAndMoreGamesOpenTheTargetStoresPages) {
  // Launching is turned off so that the test opens no real page; the addresses are still recorded
  // in openedUrls.
  engine::Application::SetLaunchUrls(false);
  MenuFixture f;
  f.OpenMenu();
  auto& store = *AppStoreConfig::instance;
  store.storeToPublish = AppStoreToPublish::Xiaomi;
  EXPECT_TRUE(f.Press("MenuCanvas/RateButton"));
  // This has to stop the test when nothing was opened, since calling back() on an empty list is
  // undefined.
  ASSERT_FALSE(engine::Application::openedUrls().empty());
  EXPECT_EQ(engine::Application::openedUrls().back(),
            "mimarket://details?id=" + engine::Application::identifier() +
                "&back=true|false&ref=refstr&startDownload=true");
  EXPECT_EQ(remote::Analytics::SessionEvents(), std::vector<std::string>{"CALL_RateBtn_Pressed"});
  // Oppo's more-games page is the Google Play entry of the deployment settings.
  store.storeToPublish = AppStoreToPublish::Oppo;
  EXPECT_TRUE(f.Press("MenuCanvas/MoreGamesButton"));
  // The page opens from the popup's own button; the menu button before it only brings up the
  // popup.
  EXPECT_TRUE(f.Press("MoreGamesPopup/Window/OpenButton"));
  EXPECT_EQ(engine::Application::openedUrls().back(),
            engine::DeploymentConfig::Current().moreGamesLinks.at("GooglePlay"));
}

TEST(MainMenu, VideoAdAsksTheMenuEntryPointOfTheAdManager) {
  MenuFixture f;
  f.OpenMenu();
  auto& ads = *MonetizationManager::instance;
  // The call goes straight to the menu object. The two counters then show which entry point it
  // used, and the level's must stay at 0.
  f.Menu().ShowVideoAd();
  EXPECT_EQ(ads.menuInterstitialRequests, 1);
  EXPECT_EQ(ads.interstitialRequests, 0);
}

// The rate-game popup is asked at menu start unless the build targets Oppo; the popup
// itself decides whether it is due (here: the third launch, a due showing).
struct RateAtStartCase {
  const char* name;
  AppStoreToPublish store;
  bool asked;
};

class MainMenuRatePopup : public ::testing::TestWithParam<RateAtStartCase> {};

TEST_P(MainMenuRatePopup, IsAskedAtStartUnlessTheStoreIsOppo) {
  const RateAtStartCase& c = GetParam();
  // Two launches are stored before the menu opens, so counting this one makes the third, when a
  // showing is due. For Oppo the popup is not asked at all, so the count stays at 2 as well.
  MenuFixture f([] { engine::Settings::SetInt(rate::RateGamePopup::kLaunchesKey, 2); });
  AppStoreConfig::instance->storeToPublish = c.store;
  f.OpenMenu();
  auto& popup = rate::RateGamePopup::Instance();
  EXPECT_EQ(popup.timesShown, c.asked ? 1 : 0);
  EXPECT_EQ(engine::Settings::GetInt(rate::RateGamePopup::kLaunchesKey, 0), c.asked ? 3 : 2);
  // A second visit in the same run shows nothing more.
  f.OpenMenu();
  EXPECT_EQ(popup.timesShown, c.asked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, MainMenuRatePopup,
                         ::testing::Values(RateAtStartCase{"GooglePlay", AppStoreToPublish::GooglePlay, true},
                                           RateAtStartCase{"Oppo", AppStoreToPublish::Oppo, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A dragged value is rounded to one decimal and held within the range: 2.34 becomes 2.3, 99
// becomes the maximum 3.0 and 0 becomes the minimum 0.2. The label shows the stored value, not the
// dragged one.
TEST(SettingsPanel, LookSpeedSliderStoresTheSensitivityWithinItsRange) {
  menus_test::MenuFixture m;
  m.OpenMenu();
  ASSERT_TRUE(m.Press("TopBar/SettingsButton"));
  auto* slider = m.At("SettingsPanel/Window/LookSpeedSlider").GetComponent<engine::ui::Slider>();
  ASSERT_NE(slider, nullptr);
  struct Case {
    float dragged, stored;
    const char* shown;
  } cases[] = {
      {2.34f, 2.3f, "2.3"}, {99.0f, Prefs::kMaxSensitivity, "3.0"}, {0.0f, Prefs::kMinSensitivity, "0.2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dragged);
    slider->SetValue(c.dragged);
    m.Frames(1);
    // The fallback of -1 lies outside the range, so a value that was not stored fails the check.
    EXPECT_FLOAT_EQ(engine::Settings::GetFloat("AimSensitivity", -1), c.stored);
    EXPECT_EQ(m.TextAt("SettingsPanel/Window/LookSpeedValue"), c.shown);
  }
}

}  // namespace
