// The start-up scene (build index 0): what the player sees at launch while the
// remote configuration is fetched, and where the long-lived single objects are made.
//
// Root objects:
//   Prefs, MusicController, SoundController, MonetizationManager, AppStoreConfig
//                      the long-lived single objects (scenes::CreateLongLivedObjects);
//                      they survive every scene load, and a later copy destroys itself
//   RemoteConfig       RemoteConfigFB: defaults, fetch, then loads "mainMenuScene"
//   TimesManager       retention-day and streak events from "First_Open_Date"
//   Splash     [0]     title, "LOADING" and a sweeping activity bar
//
// The menu loader (LoadingManager) is not placed here: RemoteConfigFB already loads
// the menu, and a second loader would load it twice. Nor is the start-up menu
// component (LoadingMenuManager): it caps the frame rate at 30 for the whole run,
// which the desktop front-end would honour.
#include <cmath>

#include "engagement/times_manager.h"
#include "platform/engine/runtime.h"
#include "scenes/bootstrap.h"
#include "scenes/menu_ui.h"
#include "scenes/scenes.h"
#include "services/remote_config_fb.h"

namespace scenes {
namespace {

using namespace menu_ui;

// The splash's activity bar: a short block sweeping along its track in real time
// (the start-up waits run in real time too).
class SplashSweep : public engine::Component {
 public:
  engine::Ref<ui::RectTransform> block;
  float trackWidth = 600.0f;
  float blockWidth = 140.0f;
  void Update() override {
    if (!block) return;
    float t = engine::Time::realtime();
    float phase = 0.5f + 0.5f * std::sin(t * 2.4f);
    float x = (phase - 0.5f) * (trackWidth - blockWidth);
    block->Place({0.5f, 0.5f}, {x, 0}, {blockWidth, 14});
  }
};

void BuildSplash() {
  auto& c = Canvas("Splash", 0);
  Fill("Backdrop", c).AddComponent<ui::Image>().color = palette::kNight;
  auto& band = Panel("Band", c, kCenter, {0, 60}, {1600, 260}, Hex("#26323FFF"), 0.0f);
  band.opacity = 0.6f;
  Label("Title", c, "TARVION", kCenter, {0, 90}, {900, 120},
        {104, palette::kText, ui::TextAlign::Center, true});
  Label("Subtitle", c, "SPECIAL OPERATIONS", kCenter, {0, 10}, {900, 44},
        {30, palette::kAccent, ui::TextAlign::Center, true});
  auto& track = Panel("LoadingBar", c, kCenter, {0, -120}, {600, 14}, Hex("#0E1217FF"), 7.0f);
  auto& block = Panel("Block", track.object(), kCenter, {0, 0}, {140, 14}, palette::kAccent, 7.0f);
  auto& sweep = track.object().AddComponent<SplashSweep>();
  sweep.block = block.object().GetComponent<ui::RectTransform>();
  Label("Text", c, "LOADING", kCenter, {0, -160}, {600, 40},
        {26, palette::kTextDim, ui::TextAlign::Center, true});
  Label("Notice", c, "Tarvion is a game. Play responsibly and take breaks.", kBottom, {0, 36}, {1000, 30},
        {18, palette::kTextDim});
}

}  // namespace

void BuildStartupScene() {
  CheckWeaponCatalogue();
  CreateLongLivedObjects();
  engine::CreateObject("RemoteConfig").AddComponent<RemoteConfigFB>();
  // Retention events, once per launch.
  engine::CreateObject("TimesManager").AddComponent<TimesManager>();
  BuildSplash();
}

}  // namespace scenes
