/*
 * Runs the game's one music source and its stored on/off switch. OnCreate has to claim the
 * instance and settle the source first, because the other methods rely on audiosource being set.
 * The stored integer, not the mute flag, decides which way changeState flips.
 */
#include "common/music_controller.h"

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/store.h"

engine::Ref<MusicController> MusicController::Music;

void MusicController::OnCreate() {
  if (!engine::ClaimSingleInstance(Music, *this)) return;  // a later copy, now gone
  if (!audiosource) {
    auto* own = object().GetComponent<engine::AudioSource>();
    if (!own) {
      own = &object().AddComponent<engine::AudioSource>();
      own->loop = true;
    }
    audiosource = own;
  }
  audiosource->ignoreListenerVolume = true;
  audiosource->Apply();
}

void MusicController::Start() {
  // With nothing stored the key reads as 0, so a first run starts with music on.
  if (engine::Settings::GetInt(isMusicOff, 0) != 0) {
    MusicOFF();
  } else {
    MusicON();
  }
}

void MusicController::MusicON() {
  engine::Settings::SetInt(isMusicOff, 0);
  audiosource->mute = false;
  audiosource->Apply();
}

void MusicController::MusicOFF() {
  engine::Settings::SetInt(isMusicOff, 1);
  audiosource->mute = true;
  audiosource->Apply();
}

void MusicController::changeState() {
  if (engine::Settings::GetInt(isMusicOff, 0) != 0) {
    MusicON();
  } else {
    MusicOFF();
  }
}

void MusicController::BG_menu() {
  if (MusicClips.empty() || !MusicClips.front()) {
    engine::Log::Write("MusicController: no music clip to play");
    return;
  }
  audiosource->clip = MusicClips.front();
  audiosource->Play();
}

void MusicController::lowVolume() {
  // The default 0.15 passes as it is, while 0.8 would play at 0.5 and 0 at 0.1.
  SetSourceVolume(std::clamp(lowVolumeValue, 0.1f, 0.5f));
}

void MusicController::fullVolume() {
  SetSourceVolume(1.0f);
}

void MusicController::SetSourceVolume(float v) {
  volume = v;
  audiosource->volume = v;
  audiosource->Apply();
}
