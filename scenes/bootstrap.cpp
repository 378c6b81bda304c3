#include "scenes/bootstrap.h"

#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "engagement/rate_game_popup_extensions.h"
#include "game/game_sounds.h"
#include "platform/engine/runtime.h"
#include "platform/remote/analytics_uploader.h"
#include "progress/prefs.h"
#include "services/app_store_config.h"

namespace scenes {

void CreateLongLivedObjects() {
  if (!Prefs::Instance()) {
    auto& o = engine::CreateObject("Prefs");
    // Set before Awake has any reader: the value only matters on reads.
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
  if (!MonetizationManager::instance)
    engine::CreateObject("MonetizationManager").AddComponent<MonetizationManager>();
  if (!AppStoreConfig::instance) engine::CreateObject("AppStoreConfig").AddComponent<AppStoreConfig>();
  // Sends the queued analytics events to the collector of the deployment settings.
  if (!remote::AnalyticsUploaderHost::instance)
    engine::CreateObject("Analytics").AddComponent<remote::AnalyticsUploaderHost>();
  InstallRateGamePopupExtensions();
}

}  // namespace scenes
