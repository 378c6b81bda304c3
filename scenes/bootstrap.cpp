#include "scenes/bootstrap.h"

#include "ads/monetization_manager.h"
#include "menus/music_controller.h"
#include "menus/sound_controller.h"
#include "platform/engine/runtime.h"
#include "progress/prefs.h"
#include "services/app_store_config.h"

namespace scenes {

void CreateLongLivedObjects() {
  if (!Prefs::Instance()) {
    auto& o = engine::CreateObject("Prefs");
    // Set before Awake has any reader: the value only matters on reads.
    o.AddComponent<Prefs>().defaultSensi = kDefaultAimSensitivity;
  }
  if (!MusicController::Music) engine::CreateObject("MusicController").AddComponent<MusicController>();
  if (!SoundController::Sound) engine::CreateObject("SoundController").AddComponent<SoundController>();
  if (!MonetizationManager::instance)
    engine::CreateObject("MonetizationManager").AddComponent<MonetizationManager>();
  if (!AppStoreConfig::instance) engine::CreateObject("AppStoreConfig").AddComponent<AppStoreConfig>();
}

}  // namespace scenes
