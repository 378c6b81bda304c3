/*
 * Passes a bound button's click on to the shared sound player.
 */
#include "menus/sound_helper.h"

#include "common/sound_controller.h"

void SoundHelper::PlayClickSound() {
  SoundController::Sound->Click();
}
