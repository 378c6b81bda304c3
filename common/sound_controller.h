#pragma once
// Sound-effect player: one long-lived instance reached through SoundController::Sound.
// Its first clip is the button click that nearly every button handler plays.
#include <memory>
#include <vector>

#include "platform/engine/audio/audio.h"
#include "platform/engine/object.h"

class SoundController : public engine::Component {
 public:
  static engine::Ref<SoundController> Sound;

  // Sound effects; the first is the button click.
  std::vector<std::shared_ptr<engine::AudioClip>> SoundClips;
  // The effects source. When the scene sets none, one is added on this object.
  engine::Ref<engine::AudioSource> audiosource;
  int clicks = 0;  // clicks played this run (inspection)

  // Registers the instance and applies the stored sound switch ("isVolumeOff" non-zero
  // = global volume 0), so a restart with sound off is silent from the first frame.
  void OnCreate() override;

  // Plays the first clip once, as a one-shot that may overlap earlier ones.
  void Click();
  void SoundON();   // unmutes the effects source
  void SoundOFF();  // mutes the effects source
  bool isPlayingSound() const;
  void stopSound();
};
