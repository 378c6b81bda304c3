/*
 * Keeps the first instance as Sound across scene loads, destroys later ones, and counts clicks.
 */
#include "menus/sound_controller.h"

engine::Ref<SoundController> SoundController::Sound;

void SoundController::Awake() {
  if (!Sound) {
    Sound = this;
  } else if (Sound.get() != this) {
    engine::Destroy(&gameObject());
    return;
  }
  engine::DontDestroyOnLoad(gameObject());
}

void SoundController::Click() { ++clicks; }
