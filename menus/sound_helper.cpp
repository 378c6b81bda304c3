#include "menus/sound_helper.h"

#include "menus/sound_controller.h"

void SoundHelper::PlayClickSound() {
  SoundController::Sound->Click();
}
