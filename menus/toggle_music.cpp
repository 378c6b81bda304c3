/*
 * Keeps the music button's label and tint in step with the stored switch. VerifyColorBtn paints
 * them from the store on start and on enable, while a click calls the player and paints the new
 * state directly.
 */
#include "menus/toggle_music.h"

#include "common/music_controller.h"
#include "platform/engine/store.h"

namespace {
constexpr const char* kKey = "isMusicOff";
}

void ToggleMusic::Start() {
  engine::ui::ColorUtility::TryParseHtmlString("#263C16FF", myGreenColor);
  engine::ui::ColorUtility::TryParseHtmlString("#640000FF", myRedColor);
  VerifyColorBtn();
}

void ToggleMusic::OnEnable() {
  VerifyColorBtn();
}

void ToggleMusic::VerifyColorBtn() {
  bool off = engine::Settings::GetInt(kKey, 0) != 0;
  musicTxt->text = off ? "OFF" : "ON";
  MusicImg->color = off ? myRedColor : myGreenColor;
}

void ToggleMusic::toggleMusicCmd() {
  // The key is only read here; changing it is left to the player.
  if (engine::Settings::GetInt(kKey, 0) != 0) {
    MusicController::Music->MusicON();
    musicTxt->text = "ON";
    MusicImg->color = myGreenColor;
  } else {
    MusicController::Music->MusicOFF();
    musicTxt->text = "OFF";
    MusicImg->color = myRedColor;
  }
}
