/*
 * Keeps the first player as Music across scene loads, destroys later ones, and switches between
 * two volume levels.
 */
#include "menus/music_controller.h"

engine::Ref<MusicController> MusicController::Music;

void MusicController::Awake() {
  if (!Music) {
    Music = this;
  } else if (Music.get() != this) {
    engine::Destroy(&gameObject());
    return;
  }
  engine::DontDestroyOnLoad(gameObject());
}

void MusicController::lowVolume() { volume = lowVolumeValue; }
void MusicController::normalVolume() { volume = 1.0f; }
