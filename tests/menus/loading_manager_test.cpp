// The menu loader: background load with held activation, progress bar steps, and
// never a switch before 2 + 1 + 1 = 4 s of game time.
#include "menus/loading_manager.h"

#include <gtest/gtest.h>

#include "platform/engine/app.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"

using namespace engine;

namespace {

struct LoaderRun {
  // The -1 defaults mean "not seen yet". RunLoader tests for them to take each sample once, and a
  // run that never reaches the menu returns with switchedAt still -1.
  double switchedAt = -1.0;       // game time of the first frame in the menu
  float barBeforeSwitch = -1.0f;  // the bar in the last frame of the loader scene
  float barAt3_5s = -1.0f;
};

LoaderRun RunLoader(int loadFrames) {
  Runtime rt;
  rt.asyncLoadFrames = loadFrames;
  // The handle turns false when the loader scene goes and its slider with it, so each read of the
  // bar tests it first.
  Ref<ui::Slider> bar;
  rt.RegisterScene({"Boot", 0, [&] {
                      auto& screen = CreateObject("LoadingScreen");
                      screen.SetActive(false);
                      auto& slider = CreateObject("ProgressBar", &screen).AddComponent<ui::Slider>();
                      bar = slider;
                      auto& m = CreateObject("LoadingManager").AddComponent<LoadingManager>();
                      m.loadingScreenObj = screen;
                      m.slider = slider;
                    }});
  rt.RegisterScene({"mainMenuScene", 1, [] { CreateObject("Menu"); }});
  rt.LoadScene("Boot");
  LoaderRun run;
  // At 60 frames a second this allows 30 s of game time, so a loader that never switches fails the
  // test instead of hanging it.
  for (int i = 0; i < 60 * 30 && run.switchedAt < 0; ++i) {
    // Read before the frame is run: the frame that switches scenes also destroys the bar, so the
    // value must be taken beforehand.
    if (bar) run.barBeforeSwitch = bar->value;
    rt.Frame(1.0 / 60);
    if (rt.time() >= 3.5 && run.barAt3_5s < 0 && bar) run.barAt3_5s = bar->value;
    if (rt.GetActiveScene().name == "mainMenuScene") run.switchedAt = rt.time();
  }
  return run;
}

TEST(LoadingManager, NeverSwitchesBeforeFourSecondsHowEverFastTheLoad) {
  // 1 frame: ready at once; 6: the default; 150 frames (2.5 s): still loading at the first poll.
  for (int frames : {1, 6, 150}) {
    SCOPED_TRACE(frames);
    LoaderRun run = RunLoader(frames);
    // Stops here if the menu was never reached, since the remaining checks would then only compare
    // the -1 defaults.
    ASSERT_GT(run.switchedAt, 0.0);
    EXPECT_GE(run.switchedAt, 4.0);
    EXPECT_FLOAT_EQ(run.barBeforeSwitch, 1.0f);
  }
}

TEST(LoadingManager, ReadyLoadSwitchesJustAfterFourSecondsWithTheBarFullForTheLastSecond) {
  LoaderRun run = RunLoader(1);
  // The 0.2 s of slack is 12 frames, room for waits that end on the frame after their time is up.
  EXPECT_LT(run.switchedAt, 4.2);
  EXPECT_FLOAT_EQ(run.barAt3_5s, 1.0f);
}

TEST(LoadingManager, SlowLoadShowsItsProgressAndSwitchesAfterItEnds) {
  LoaderRun run = RunLoader(300);  // 5 s to load
  // 300 frames at 60 a second are 5 s, and the full bar is still shown for 1 s after that. At 3.5
  // s only 210 frames have passed, so the bar must be part way.
  EXPECT_GE(run.switchedAt, 5.0 + 1.0);
  EXPECT_GT(run.barAt3_5s, 0.0f);
  EXPECT_LT(run.barAt3_5s, 0.9f);
}

TEST(LoadingManager, ShowsTheScreenAndKeepsTheDeviceAwake) {
  Runtime rt;
  // Starts from another value, so the check below can pass only if the manager sets the timeout.
  Application::SetSleepTimeout(0);
  ObjectRef screen;
  rt.RegisterScene({"Boot", 0, [&] {
                      auto& s = CreateObject("LoadingScreen");
                      s.SetActive(false);
                      screen = s;
                      CreateObject("LoadingManager").AddComponent<LoadingManager>().loadingScreenObj = s;
                    }});
  rt.RegisterScene({"mainMenuScene", 1, [] {}});
  rt.LoadScene("Boot");
  rt.Frame(1.0 / 60);
  EXPECT_TRUE(screen->activeFlag());
  EXPECT_EQ(Application::sleepTimeout(), LoadingManager::kNeverSleep);
}

TEST(LoadingMenuManager, CapsTheFrameRateAndOpensItsPopupWithItsAnimation) {
  Runtime rt;
  Application::SetTargetFrameRate(60);
  auto& popup = CreateObject("CrossPromo");
  popup.SetActive(false);
  auto& anim = CreateObject("Window", &popup).AddComponent<ui::Animator>();
  auto& m = CreateObject("StartMenu").AddComponent<LoadingMenuManager>();
  // No frame has run yet, so the cap must already be applied when the component is added.
  EXPECT_EQ(Application::targetFrameRate(), 30);
  m.crossPromoPopUp = popup;
  m.OpenCrossPromo();
  EXPECT_TRUE(popup.activeFlag());
  // The animator sits on a child of the popup, and the manager is given only the popup object.
  EXPECT_EQ(anim.currentState, "RatePopupIn");
}

}  // namespace
