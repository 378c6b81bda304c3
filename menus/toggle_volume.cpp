/*
 * Applies the stored sound switch to the listener volume and the button's look. VerifyColorBtn
 * derives both from the store, whereas toggleVolume stores the opposite value first and then
 * applies it.
 */
#include "menus/toggle_volume.h"

#include "platform/engine/audio/audio.h"
#include "platform/engine/store.h"

void ToggleVolume::Start() {
  engine::ui::ColorUtility::TryParseHtmlString("#263C16FF", myGreenColor);
  engine::ui::ColorUtility::TryParseHtmlString("#640000FF", myRedColor);
  // This sets the volume as well as the look, so a switch stored earlier takes effect when the
  // component starts.
  VerifyColorBtn();
}

void ToggleVolume::OnEnable() {
  VerifyColorBtn();
}

void ToggleVolume::VerifyColorBtn() {
  if (engine::Settings::GetInt(isVolumeOff, 0) != 0) {
    engine::AudioListener::SetVolume(0.0f);
    SoundTxt->text = "OFF";
    SoundImg->color = myRedColor;
  } else {
    engine::AudioListener::SetVolume(1.0f);
    SoundTxt->text = "ON";
    SoundImg->color = myGreenColor;
  }
}

void ToggleVolume::toggleVolume() {
  if (engine::Settings::GetInt(isVolumeOff, 0) == 1) {
    engine::Settings::SetInt(isVolumeOff, 0);
    engine::AudioListener::SetVolume(1.0f);
    SoundTxt->text = "ON";
    SoundImg->color = myGreenColor;
  } else {
    engine::Settings::SetInt(isVolumeOff, 1);
    engine::AudioListener::SetVolume(0.0f);
    SoundTxt->text = "OFF";
    SoundImg->color = myRedColor;
  }
}
