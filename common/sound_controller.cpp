#include "common/sound_controller.h"

#include "platform/engine/log.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/store.h"

engine::Ref<SoundController> SoundController::Sound;

void SoundController::OnCreate() {
  if (!engine::ClaimSingleInstance(Sound, *this)) return;  // a later copy, now gone
  if (!audiosource) {
    auto* own = object().GetComponent<engine::AudioSource>();
    audiosource = own ? own : &object().AddComponent<engine::AudioSource>();
  }
  // Otherwise the stored switch would only be applied once the settings screen opens,
  // and a player who turned sound off would hear every click after a restart.
  engine::AudioListener::SetVolume(engine::Settings::GetInt("isVolumeOff", 0) != 0 ? 0.0f : 1.0f);
}

void SoundController::Click() {
  ++clicks;
  if (SoundClips.empty() || !SoundClips.front()) {
    static bool said = false;
    if (!said) engine::Log::Write("SoundController: no click clip to play");
    said = true;
    return;
  }
  audiosource->PlayOneShot(SoundClips.front());
}

void SoundController::SoundON() {
  audiosource->mute = false;
  audiosource->Apply();
}

void SoundController::SoundOFF() {
  audiosource->mute = true;
  audiosource->Apply();
}

bool SoundController::isPlayingSound() const {
  return audiosource->isPlaying();
}

void SoundController::stopSound() {
  audiosource->Stop();
}
