// The level controller in the real mission scene: end conditions, HUD, end panels,
// reward, panel actions.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ads/monetization_manager.h"
#include "common/sound_controller.h"
#include "game/level_fixture.h"
#include "game/level_rules.h"
#include "menus/main_menu_new.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/app.h"
#include "platform/engine/runtime.h"
#include "services/app_store_config.h"
#include "support/refusing_store.h"

namespace {

using namespace scenes::level_paths;

// Drives the controller through the scene's own objects: a test sets hit points, ammo or kills,
// runs frames, then reads panels, labels, stored cash and the enemy counters. Many of those values
// are static or live in the settings store, so tests that loop over cases put back what the next
// pass depends on.
class GameControllerTest : public LevelFixture {
 protected:
  // Registers an empty scene under the main menu's name, so actions that leave the level can be
  // checked by the active scene's name without building the menu.
  void SetUp() override {
    LevelFixture::SetUp();
    // Links are still recorded in openedUrls() with launching off, which is how the
    // cross-promotion test reads them back.
    engine::Application::SetLaunchUrls(false);
    // The menu scene itself is not under test here.
    rt.RegisterScene({scenes::kMainMenu, 1, [] {}});
  }
  // Level loaded, first frame run, enemies harmless.
  void Play(int32_t level) {
    Load(level);
    // The spawner makes its enemies on the first frame, so Harmless() has to come after it; before
    // it there would be no enemies to change.
    Frames(1);
    Harmless();
  }
  // Clears magazine and reserve alike, because rounds left in the reserve keep the level going. It
  // walks the whole weaponOrder, so the result does not hang on which weapon is equipped when the
  // frame runs.
  void EmptyEveryWeapon() {
    for (auto& w : player().weapons->weaponOrder) {
      auto* b = w->GetComponent<kit::WeaponBehavior>();
      b->bulletsLeft = 0;
      b->ammo = 0;
    }
  }
};

// The first row meets the three end conditions at once and must read as a death; the second drops
// the death, so empty weapons beat the win; the third leaves the win alone.
TEST_F(GameControllerTest, EndConditionsInOneFrameDeathBeatsAmmoBeatsWin) {
  struct Case {
    float hitPoints;
    bool emptyAmmo;
    const char* outcome;  // panel shown
    const char* text;
  } cases[] = {
      {0.5f, true, "GameOver", "YOU ARE DEAD"},
      {100.0f, true, "GameOver", "OUT OF AMMO"},
      {100.0f, false, "GameWin", ""},
  };
  for (const auto& c : cases) {
    // The store outlives a scene load, so the balance is reset for the exact comparison below: the
    // reward after a win, 0 after a loss.
    engine::Settings::SetInt("Cash", 0);
    Play(1);
    player().HitPoints = c.hitPoints;
    if (c.emptyAmmo) EmptyEveryWeapon();
    KillAll();  // the last enemy dies in the same frame
    Frames(1);
    EXPECT_TRUE(gc().isGameover);
    // The outcome is fixed on the frame above, but its panel waits about two seconds: still hidden
    // at 1.9, up at 2.1.
    Seconds(1.9);
    EXPECT_FALSE(shown("GameOver")) << c.text;
    EXPECT_FALSE(shown("GameWin")) << c.text;
    Seconds(0.2);
    EXPECT_TRUE(shown(c.outcome)) << c.text;
    EXPECT_EQ(text(kGameOverText).text, c.text);
    bool won = std::string(c.outcome) == "GameWin";
    EXPECT_EQ(shown("GameWin"), won) << c.text;
    EXPECT_EQ(cash(), won ? scenes::kWinReward : 0) << c.text;
    EXPECT_FALSE(shown("HUD"));
  }
}

// The loss threshold and the truncated label agree: 0.99 is lost and reads 0, while 1.0 plays on
// and reads 1. A player still in the game therefore does not see a health of 0. Rounding would
// break this, and would show 99.9 as 100.
TEST_F(GameControllerTest, DeathIsBelowOneHitPointAndTheHudTruncates) {
  struct Case {
    float hitPoints;
    bool lost;
    const char* shownText;
  } cases[] = {{0.5f, true, "0"}, {0.99f, true, "0"}, {1.0f, false, "1"}, {99.9f, false, "99"}};
  for (const auto& c : cases) {
    Play(1);
    player().HitPoints = c.hitPoints;
    Frames(1);
    EXPECT_EQ(gc().isGameover, c.lost) << c.hitPoints;
    EXPECT_EQ(text(kHealthText).text, c.shownText) << c.hitPoints;
    if (c.lost) {
      EXPECT_EQ(text(kGameOverText).text, "YOU ARE DEAD");
    }
  }
  Play(1);
  player().HitPoints = 20.0f;
  Frames(1);
  EXPECT_EQ(text(kHealthText).color, GameController::kRed);
}

// The HUD texts are remade only when their numbers change; one written over by
// something else still shows the numbers on the next frame.
TEST_F(GameControllerTest, TheHudShowsItsNumbersAgainAfterAnyOtherWrite) {
  Play(1);
  Seconds(0.5);
  const char* labels[] = {kHealthText, kAmmoText, kEnemiesText};
  std::vector<std::string> shown;
  // The expected texts come from the HUD itself, so the test does not depend on the weapon's
  // starting ammo; health alone is pinned to a known value.
  for (const char* l : labels) shown.push_back(text(l).text);
  EXPECT_EQ(shown[0], "100");
  for (size_t i = 0; i < shown.size(); ++i) {
    text(labels[i]).text = "stale";
    Frames(1);
    EXPECT_EQ(text(labels[i]).text, shown[i]) << labels[i];
  }
  // After the rewrites of unchanged numbers, a real change must still get through: 57.5 is cut to
  // 57.
  player().HitPoints = 57.5f;
  Frames(1);
  EXPECT_EQ(text(kHealthText).text, "57");
}

TEST_F(GameControllerTest, OutOfAmmoNeedsMagazineAndReserveEmpty) {
  Play(1);
  Seconds(0.5);  // the equipped weapon is up
  kit::WeaponBehavior& w = *player().weapons->ActiveWeapon();
  // An empty magazine with three rounds in reserve is no loss. The label gives the magazine first,
  // then the reserve, and the level ends once the second number is 0 too.
  w.bulletsLeft = 0;
  w.ammo = 3;
  Frames(1);
  EXPECT_FALSE(gc().isGameover);
  EXPECT_EQ(text(kAmmoText).text, "0 \\ 3");
  w.ammo = 0;
  Frames(1);
  EXPECT_TRUE(gc().isGameover);
  EXPECT_EQ(text(kGameOverText).text, "OUT OF AMMO");
  Seconds(2.1);
  EXPECT_TRUE(shown("GameOver"));
}

TEST_F(GameControllerTest, AmmoColourFollowsTheReserve) {
  // Spelled out as 255, 235, 4 so that the check below pins the controller's constant to a fixed
  // colour.
  const engine::Color yellow{1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};
  // The rows sit on both sides of each step: a reserve of 10 is red, 11 and 20 are yellow, 21 is
  // white. The magazine stays at 5 throughout, low enough to show that it does not set the colour.
  struct Case {
    int32_t reserve;
    engine::Color colour;
  } cases[] = {{10, GameController::kRed}, {11, yellow}, {20, yellow}, {21, GameController::kWhite}};
  EXPECT_EQ(GameController::kYellow, yellow);
  Play(1);
  Seconds(0.5);
  kit::WeaponBehavior& w = *player().weapons->ActiveWeapon();
  for (const auto& c : cases) {
    w.bulletsLeft = 5;
    w.ammo = c.reserve;
    Frames(1);
    EXPECT_EQ(text(kAmmoText).color, c.colour) << c.reserve;
    EXPECT_EQ(text(kAmmoText).text, "5 \\ " + std::to_string(c.reserve));
  }
}

TEST_F(GameControllerTest, WinPanelComesAfterTwoRealSecondsWhilePaused) {
  Play(1);
  KillAll();
  Frames(1);
  ASSERT_TRUE(gc().isGameover);
  // Pausing stops game time, so a wait counted in scaled seconds would not end. The panel still
  // arrives between 1.8 and 2.1 seconds, and its arrival leaves the time scale at 0.
  gc().pauseGame();
  EXPECT_EQ(rt.timeScale(), 0.0f);
  EXPECT_TRUE(shown("PausePanel"));
  Seconds(1.8);
  EXPECT_FALSE(shown("GameWin"));
  Seconds(0.3);
  EXPECT_TRUE(shown("GameWin"));
  EXPECT_EQ(rt.timeScale(), 0.0f);
  EXPECT_EQ(text(kEnemiesText).text, "4 \\ 4");
}

TEST_F(GameControllerTest, LevelCompleteRewardPopupAndEvents) {
  // Popup and event are decided separately: level 12 gives both, 26 the popup alone, 25 and 10200
  // the event alone, 10100 neither. Keep the levels rising, since LastLevelComplete holds the
  // highest win and the loop does not clear it.
  struct Case {
    int32_t level;
    bool popup;
    const char* event;  // "" for none
  } cases[] = {{12, true, "CALL_Level_12_Complete"},
               {25, false, "CALL_Level_25_Complete"},
               {26, true, ""},
               {10100, false, ""},
               {10200, false, "CALL_Level_10200_Complete"}};
  for (const auto& c : cases) {
    // Each pass starts again from 40, so one reward of 100 must give exactly 140 in the store and
    // on the panel.
    engine::Settings::SetInt("Cash", 40);
    // The popup is a single shared instance whose count carries over between passes, so it is
    // cleared to make 1 mean "forced by this win".
    rate::RateGamePopup::Instance().Reset();
    Play(c.level);
    // Cleared after the level has started, so that events logged while loading do not count.
    remote::Analytics::ClearSession();
    gc().LevelComplete();
    EXPECT_EQ(rate::RateGamePopup::Instance().timesForced, c.popup ? 1 : 0) << c.level;
    std::vector<std::string> events;
    if (*c.event) events.push_back(c.event);
    EXPECT_EQ(remote::Analytics::SessionEvents(), events) << c.level;
    EXPECT_EQ(engine::Settings::GetInt("LastLevelComplete"), c.level);
    EXPECT_EQ(text(kWinCash).text, "CASH REWARD\t\t\t100");
    EXPECT_EQ(cash(), 140);
    EXPECT_EQ(text(kTotalCash).text, "140");
    EXPECT_TRUE(shown("GameWin"));
    EXPECT_FALSE(shown("HUD"));
    // The forced popup hides the banner; otherwise it stays up on the panel.
    EXPECT_TRUE(MonetizationManager::instance->inGameBannerView()) << c.level;
    bool shownBanner = false;
    // True if at least one banner in the sandbox is visible, whichever one that is.
    for (auto& b : ads::sandbox::Sandbox::Get().Banners()) shownBanner = shownBanner || b.visible;
    EXPECT_EQ(shownBanner, !c.popup) << c.level;
  }
}

// The level is read once, when the scene is built: a later write to the store changes
// nothing, and a stored level below 1 is played, won and logged as level 1.
TEST_F(GameControllerTest, TheLevelIsReadOnceAndNeverBelowOne) {
  const struct {
    int32_t stored, played;
  } cases[] = {{7, 7}, {0, 1}, {-5, 1}, {std::numeric_limits<int32_t>::min(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("stored " + std::to_string(c.stored));
    // Without this the win at level 7 would stay as the highest, and the next row, played as level
    // 1, would read 7 back instead of 1.
    engine::Settings::DeleteAll();
    Play(c.stored);
    // Written after the scene is built; 99 must not turn up in the level, the enemy total, the
    // marker or the logged event.
    engine::Settings::SetInt("currentLevel", 99);
    EXPECT_EQ(gc().level.level, c.played);
    EXPECT_EQ(spawner().currentLevel, c.played);
    EXPECT_EQ(EnemySpawner::enemiesShouldDie, level_rules::EnemyTotal(c.played).total);
    EXPECT_EQ(GameController::positionIndex, level_rules::MarkerIndex(c.played));
    remote::Analytics::ClearSession();
    gc().LevelComplete();
    EXPECT_EQ(engine::Settings::GetInt("LastLevelComplete"), c.played);
    EXPECT_EQ(remote::Analytics::SessionEvents(),
              std::vector<std::string>{"CALL_Level_" + std::to_string(c.played) + "_Complete"});
  }
}

// The reward does not depend on progress: winning level 5 after level 9 still adds 100 to the 50,
// while the record stays at 9.
TEST_F(GameControllerTest, ReplayingALowerLevelPaysAndKeepsTheHighestWon) {
  engine::Settings::SetInt("LastLevelComplete", 9);
  engine::Settings::SetInt("Cash", 50);
  Play(5);
  gc().LevelComplete();
  EXPECT_EQ(engine::Settings::GetInt("LastLevelComplete"), 9);
  EXPECT_EQ(cash(), 150);
}

TEST_F(GameControllerTest, CashStopsAtTheIntegerLimit) {
  int32_t max = std::numeric_limits<int32_t>::max();
  // Ten below the limit, so adding the reward of 100 would overflow a 32-bit integer; the balance
  // has to stop at the maximum instead.
  engine::Settings::SetInt("Cash", max - 10);
  Play(1);
  gc().LevelComplete();
  EXPECT_EQ(cash(), max);
  EXPECT_EQ(text(kTotalCash).text, std::to_string(max));
}

using test::RefusingStore;

// The level won and its reward are one change: when the reward cannot be stored, the
// level is not recorded as won either, and the panel shows the balance the store kept.
TEST_F(GameControllerTest, AWinWhoseRewardCannotBeStoredRecordsNothing) {
  // Swapped in before the level loads, so the controller works against the store that refuses
  // cash. A win at level 4 would normally raise the record from 3, which makes an unchanged 3
  // meaningful.
  engine::SetCurrentStore(std::make_unique<RefusingStore>("Cash"));
  engine::Settings::SetInt("LastLevelComplete", 3);
  Play(4);
  gc().LevelComplete();
  EXPECT_EQ(engine::Settings::GetInt("LastLevelComplete"), 3);
  EXPECT_EQ(cash(), 0);
  EXPECT_EQ(text(kTotalCash).text, "0");
  EXPECT_TRUE(shown("GameWin"));
}

TEST_F(GameControllerTest, ForceWinGamePaysOnceAndNeverAfterALoss) {
  engine::Settings::SetInt("Cash", 0);
  Play(1);
  gc().ForceWinGame();
  // A second call before the panel appears must not queue another reward; the three extra seconds
  // further down give a late one time to show itself.
  gc().ForceWinGame();
  Seconds(2.1);
  EXPECT_TRUE(shown("GameWin"));
  Seconds(3.0);
  EXPECT_EQ(cash(), scenes::kWinReward);

  // The cash is not reset here, so the balance must still be the single reward from the first
  // half: once the loss is recorded, forcing a win changes neither panel nor cash.
  Play(1);
  player().HitPoints = 0.0f;
  Frames(1);
  gc().ForceWinGame();
  Seconds(3.0);
  EXPECT_TRUE(shown("GameOver"));
  EXPECT_FALSE(shown("GameWin"));
  EXPECT_EQ(cash(), scenes::kWinReward);
}

TEST_F(GameControllerTest, DestroyAllEnemiesStillLetsTheLevelBeWon) {
  Play(4);
  ASSERT_EQ(EnemySpawner::_aliveEnemies, 9);
  // Destroyed enemies go through the same counting as killed ones, so the alive count reaches 0
  // and the normal win follows, with its usual delay.
  gc().DestroyAllEnemies();
  Frames(1);
  EXPECT_EQ(EnemySpawner::_aliveEnemies, 0);
  EXPECT_EQ(EnemySpawner::_killedEnemies, 9);
  Seconds(2.1);
  EXPECT_TRUE(shown("GameWin"));
  EXPECT_EQ(text(kEnemiesText).text, "9 \\ 9");
}

TEST_F(GameControllerTest, SpawnerLimitRefusesTheEleventhEnemyOfLevel19) {
  Load(19);
  spawner().MaxObject = 10;  // scene value under test
  Frames(1);
  Harmless();
  EXPECT_EQ(gc().totalEnemies, 11);
  EXPECT_EQ(spawner().ObjectSpawnedCount(), 10);
  EXPECT_EQ(EnemySpawner::_aliveEnemies, 10);
  KillAll();
  Frames(1);
  Seconds(2.1);
  EXPECT_TRUE(shown("GameWin"));
  EXPECT_EQ(text(kEnemiesText).text, "10 \\ 11");
}

TEST_F(GameControllerTest, PauseAndResume) {
  Play(1);
  int clicks = SoundController::Sound->clicks;
  gc().pauseGame();
  EXPECT_EQ(rt.timeScale(), 0.0f);
  EXPECT_TRUE(shown("PausePanel"));
  EXPECT_FALSE(shown("HUD"));
  gc().resumeGame();
  EXPECT_EQ(rt.timeScale(), 1.0f);
  EXPECT_FALSE(shown("PausePanel"));
  EXPECT_TRUE(shown("HUD"));
  // One click for pausing and one for resuming, counted from the value at the start because the
  // sound controller may already have played some.
  EXPECT_EQ(SoundController::Sound->clicks, clicks + 2);
}

TEST_F(GameControllerTest, RestartResetsTheKillCountThenReloadsAfterADelay) {
  Play(1);
  KillAll();
  Frames(1);
  ASSERT_EQ(EnemySpawner::_killedEnemies, 4);
  // The reloaded scene has the same name, so this handle is what proves the rebuild: it reads none
  // once the old controller is destroyed.
  engine::Ref<GameController> old = gc();
  int ads = MonetizationManager::instance->interstitialRequests;
  gc().pauseGame();
  // Called while paused on purpose: restarting must also set time running again. The old scene is
  // still there after 0.3 seconds and gone by 0.5, with the loading screen up meanwhile.
  gc().Restart();
  EXPECT_EQ(EnemySpawner::_killedEnemies, 0);
  EXPECT_TRUE(shown(kLoading));
  EXPECT_EQ(rt.timeScale(), 1.0f);
  EXPECT_EQ(MonetizationManager::instance->interstitialRequests, ads + 1);
  EXPECT_FALSE(MainMenuNew::isNextPressed);
  Seconds(0.3);
  EXPECT_TRUE(old);
  Seconds(0.2);
  EXPECT_FALSE(old);  // a fresh scene
  EXPECT_EQ(rt.GetActiveScene().name, scenes::kLevel);
  // The new scene's enemies appear on its first frame, so the counters are read after it.
  Frames(1);
  EXPECT_EQ(EnemySpawner::_aliveEnemies, 4);
  EXPECT_EQ(text(kEnemiesText).text, "0 \\ 4");
}

TEST_F(GameControllerTest, LeavingForTheMenu) {
  // The starting flag is the opposite of the result where the action must change it: Next has to
  // set isNextPressed and Menu has to clear it. Going to the weapons panel requests no
  // interstitial.
  struct Case {
    void (GameController::*action)();
    bool nextBefore, nextPressed, weaponPressed;
    int interstitials;
  } cases[] = {{&GameController::Next, false, true, false, 1},
               {&GameController::Menu, true, false, false, 1},
               {&GameController::WeaponsPanel, false, false, true, 0}};
  for (const auto& c : cases) {
    MainMenuNew::isNextPressed = c.nextBefore;
    MainMenuNew::isWeaponPressed = false;
    Play(1);
    int ads = MonetizationManager::instance->interstitialRequests;
    // Stands in for leaving from a paused game; the menu must not inherit the stopped time.
    rt.SetTimeScale(0.0f);
    (gc().*c.action)();
    EXPECT_EQ(rt.timeScale(), 1.0f);
    EXPECT_EQ(MainMenuNew::isNextPressed, c.nextPressed);
    EXPECT_EQ(MainMenuNew::isWeaponPressed, c.weaponPressed);
    EXPECT_EQ(MonetizationManager::instance->interstitialRequests, ads + c.interstitials);
    EXPECT_EQ(rt.GetActiveScene().name, scenes::kMainMenu);
  }
  // These flags are static and would otherwise leak into tests that run later in the same process.
  MainMenuNew::isNextPressed = MainMenuNew::isWeaponPressed = false;
}

TEST_F(GameControllerTest, CrossPromotionEntries) {
  // The four rows cover every combination of the two flags: the entry needs both a game to promote
  // and a finished request.
  struct Case {
    bool mustPromote, requestDone, shownEntry;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    AppStoreConfig::instance->_mustPromoteNewGame = c.mustPromote;
    AppStoreConfig::instance->requestIsDone = c.requestDone;
    Play(1);
    gc().GameOver();
    EXPECT_EQ(shown(kGameOverCrossPromo), c.shownEntry);
    gc().LevelComplete();
    EXPECT_EQ(shown(kGameWinCrossPromo), c.shownEntry);
  }
  // Set after the last level was loaded, so the link must be read when the entry is pressed, not
  // when the scene is built.
  AppStoreConfig::instance->promotedNewGameLink = "https://example.com/promoted";
  remote::Analytics::ClearSession();
  int clicks = SoundController::Sound->clicks;
  gc().OpenCrossPromoGameUrl();
  EXPECT_EQ(remote::Analytics::SessionEvents(), std::vector<std::string>{"CALL_CP_EndGame_Ck"});
  EXPECT_EQ(engine::Application::openedUrls().back(), "https://example.com/promoted");
  EXPECT_EQ(SoundController::Sound->clicks, clicks + 1);
}

TEST_F(GameControllerTest, ButtonsAreWiredByPath) {
  Play(1);
  // Presses the button found at the path, as a tap would, so the test covers the wiring and not
  // just the controller's methods. A failed ASSERT inside the lambda leaves the lambda, not the
  // test.
  auto press = [&](const char* path) {
    auto* o = rt.FindByPath(path);
    ASSERT_NE(o, nullptr) << path;
    EXPECT_TRUE(o->GetComponent<engine::ui::Button>()->Press()) << path;
  };
  press(kPauseButton);
  EXPECT_TRUE(shown("PausePanel"));
  press(kResumeButton);
  EXPECT_FALSE(shown("PausePanel"));
  for (const char* path : {kHealthText, kAmmoText, kEnemiesText, kGameOverText, kWinCash, kTotalCash})
    EXPECT_NE(rt.FindByPath(path)->GetComponent<engine::ui::Text>(), nullptr) << path;
  for (const char* path :
       {kPauseRestartButton, kPauseMenuButton, kQuitButton, kGameOverRestartButton, kGameOverMenuButton,
        kGameOverWeaponsButton, kGameOverCrossPromo, kNextButton, kGameWinRestartButton, kGameWinMenuButton,
        kGameWinWeaponsButton, kGameWinCrossPromo, kMsgOkButton, kMsgWeaponsButton})
    EXPECT_NE(rt.FindByPath(path)->GetComponent<engine::ui::Button>(), nullptr) << path;
  // Wins the level and lets the two-second wait pass, so the next button is pressed from a
  // finished level.
  KillAll();
  Frames(1);
  Seconds(2.1);
  press(kNextButton);
  rt.Frame(1.0 / 60);
  EXPECT_EQ(rt.GetActiveScene().name, scenes::kMainMenu);
  MainMenuNew::isNextPressed = false;
}

}  // namespace
