#pragma once
// Background-music player: one long-lived instance reached through MusicController::Music.
// (Audio playback is completed by the audio work; the level only needs lowVolume.)
#include "platform/engine/runtime.h"

class MusicController : public engine::Component {
 public:
  static engine::Ref<MusicController> Music;
  float lowVolumeValue = 0.15f;
  float volume = 1.0f;
  void Awake() override;
  // Music volume during a level.
  void lowVolume();
  void normalVolume();
};
