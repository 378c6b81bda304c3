#pragma once
// Background-music player: one long-lived instance reached through MusicController::Music.
//
// Its source ignores the global listener volume, so the sound switch never silences the
// music; the music switch mutes this source only. Muting never stops the track: it keeps
// playing silently and is heard again from wherever it has got to.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/audio/audio.h"
#include "platform/engine/object.h"

class MusicController : public engine::Component {
 public:
  static engine::Ref<MusicController> Music;

  // Background tracks; only the first is played.
  std::vector<std::shared_ptr<engine::AudioClip>> MusicClips;
  // The music source. When the scene sets none, one is added on this object (looping).
  engine::Ref<engine::AudioSource> audiosource;
  // Music volume during a level, 0.1 to 0.5.
  float lowVolumeValue = 0.15f;
  // Key of the stored music switch (1 = music off).
  std::string isMusicOff = "isMusicOff";
  // The music source's volume as last set here (1 in the menu, lowVolumeValue in a level).
  float volume = 1.0f;

  void OnCreate() override;
  void Start() override;

  // Stores 0 under "isMusicOff" and unmutes the music source.
  void MusicON();
  // Stores 1 and mutes the music source.
  void MusicOFF();
  // Stored value non-zero -> MusicON(), else MusicOFF().
  void changeState();
  // Puts the first clip into the source and plays it from its beginning.
  void BG_menu();
  // Source volume = lowVolumeValue (the level).
  void lowVolume();
  // Source volume = 1 (the main menu).
  void fullVolume();
  // Older name of fullVolume().
  void normalVolume() { fullVolume(); }

 private:
  void SetSourceVolume(float v);
};
