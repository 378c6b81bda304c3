#include "scenes/bootstrap.h"

#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "engagement/rate_game_popup_extensions.h"
#include "engagement/rate_manager.h"
#include "game/game_sounds.h"
#include "game/message_canvas.h"
#include "menus/level_scene.h"
#include "menus/level_selection.h"
#include "menus/main_menu_new.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/http.h"
#include "platform/engine/runtime.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "platform/remote/analytics_uploader.h"
#include "platform/remote/remote_config.h"
#include "platform/share/share.h"
#include "progress/prefs.h"
#include "progress/store_notice.h"
#include "scenes/menu_ui.h"
#include "services/app_store_config.h"

namespace scenes {
namespace {
using namespace menu_ui;

// A thin strip along the bottom edge, over every other canvas; hidden while the
// store keeps what the player does.
void BuildStoreNotice() {
  auto& root = Canvas("StoreNotice", 1000);
  auto& notice = root.AddComponent<StoreNotice>();
  auto& bar = Panel("Bar", root, kBottom, {0, 20}, {1240, 32}, Hex("#5A1E18E6"), 8.0f);
  auto& text = Label("Text", bar.object(), "", kCenter, {0, 0}, {1220, 28},
                     {17, Hex("#FFE2B0FF"), ui::TextAlign::Center, true});
  notice.bar = bar.object();
  notice.label = text;
  bar.object().SetActive(false);
}

// The popup the ad manager creates after a shop reward: made in the scene that is
// active then, so it goes with that scene; its OK (or its going) ends the reward.
engine::Template CoinsPopup(int32_t coins) {
  return {
      "CoinsMsgPopup", [coins]() -> engine::Object& {
        auto& root = Canvas("CoinsMsgPopup", 60);
        Backdrop(root);
        auto& window = Panel("Window", root, kCenter, {0, 0}, {620, 380}, palette::kPanel, 22.0f).object();
        Label("Title", window, "CONGRATULATIONS!", kCenter, {0, 110}, {560, 70},
              {48, palette::kAccent, ui::TextAlign::Center, true});
        Label("Description", window, "You got " + std::to_string(coins) + " free cash", kCenter, {0, 20},
              {560, 60}, {32, palette::kText, ui::TextAlign::Center, false});
        auto& popup = root.AddComponent<MsgCanvasPopup>();
        popup.MsgPopup = root;
        engine::Ref<MsgCanvasPopup> ref = popup;
        MakeButton("OKButton", window, "OK", kCenter, {0, -110}, {240, 84}, palette::kGreen,
                   [ref] { ref->OkPressed(); });
        return root;
      }};
}
}  // namespace

void CreateLongLivedObjects() {
  if (!Prefs::Instance()) {
    auto& o = engine::CreateObject("Prefs");
    // Set before OnCreate has any reader: the value only matters on reads.
    o.AddComponent<Prefs>().defaultSensi = kDefaultAimSensitivity;
  }
  // The clips are made on first play, so runs without a sound device never generate them.
  if (!MusicController::Music) {
    auto& music = engine::CreateObject("MusicController").AddComponent<MusicController>();
    music.MusicClips = {GameSounds::MenuMusic()};
  }
  if (!SoundController::Sound) {
    auto& sound = engine::CreateObject("SoundController").AddComponent<SoundController>();
    sound.SoundClips = {GameSounds::Click()};
  }
  if (!MonetizationManager::instance) {
    auto& ads = engine::CreateObject("MonetizationManager").AddComponent<MonetizationManager>();
    ads.SetCoinsPopup(CoinsPopup(ads.rewardedCoins()));
  }
  if (!AppStoreConfig::instance) engine::CreateObject("AppStoreConfig").AddComponent<AppStoreConfig>();
  // Sends the queued analytics events to the collector of the deployment settings.
  if (!remote::AnalyticsUploaderHost::instance)
    engine::CreateObject("Analytics").AddComponent<remote::AnalyticsUploaderHost>();
  InstallRateGamePopupExtensions();
  if (!StoreNotice::instance) BuildStoreNotice();
}

void ResetProcessState() {
  engine::Http::AbortTransfers();
  engine::Workers::WaitIdle();
  engine::MainThread::Reset();
  remote::RemoteConfig::ResetDefaultInstance();
  remote::Analytics::Close();
  remote::Analytics::ClearSession();
  rate::RateGamePopup::Instance().Reset();
  share::ResetRecord();
  RateManager::showRateUsAfter = 0;
  ads::Networks::Reset();
  MainMenuNew::isNextPressed = false;
  MainMenuNew::isWeaponPressed = false;
  LevelSelection::selectedLvlIdx = 0;
  LevelScene::OnTxtsUpgraded.Clear();
  // A launch paces at the game's rate until the player's choice is read.
  engine::Application::SetTargetFrameRate(30);
  engine::Application::SetHighFrameRate(false);
}

}  // namespace scenes
