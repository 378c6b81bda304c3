#pragma once
// The game's sounds, synthesised in code and kept for the rest of the run. Each clip is
// made the first time it is played on an open device (or by Prepare), so a run without
// sound, or a scene built many times, costs nothing.
//
//   music.MusicClips = {GameSounds::MenuMusic()};
//   sound.SoundClips = {GameSounds::Click()};
//
// Effects are mono, 44.1 kHz; the menu music is stereo and loops sample-exactly.
#include <memory>
#include <string>

#include "platform/engine/audio/audio.h"

enum class WeaponSound { Pistol, SMG, Shotgun, Rifle, Marksman, LMG };
inline constexpr int kWeaponSoundCount = 6;

class GameSounds {
 public:
  static constexpr int kRate = 44100;
  // Menu music: 100 beats a minute, 8 bars of 4 beats, exactly 846720 frames (19.2 s).
  static constexpr int kMusicBeatFrames = 26460;
  static constexpr int kMusicBars = 8;
  static constexpr int kMusicFrames = kMusicBeatFrames * 4 * kMusicBars;

  static std::shared_ptr<engine::AudioClip> MenuMusic();
  static std::shared_ptr<engine::AudioClip> Click();
  static std::shared_ptr<engine::AudioClip> Shot(WeaponSound weapon);
  static std::shared_ptr<engine::AudioClip> EnemyShot();
  static std::shared_ptr<engine::AudioClip> Reload();
  // One shell pushed into a tube magazine.
  static std::shared_ptr<engine::AudioClip> ReloadShell();
  static std::shared_ptr<engine::AudioClip> Empty();
  // 0: chip of stone, 1: with a ricochet.
  static std::shared_ptr<engine::AudioClip> ImpactWorld(int variant);
  static std::shared_ptr<engine::AudioClip> ImpactFlesh();
  static std::shared_ptr<engine::AudioClip> PlayerHit();
  static std::shared_ptr<engine::AudioClip> EnemyDeath();
  static constexpr int kFootstepVariants = 4;
  static std::shared_ptr<engine::AudioClip> Footstep(int variant);
  static std::shared_ptr<engine::AudioClip> WinStinger();
  static std::shared_ptr<engine::AudioClip> LossStinger();

  // Makes every sound now (a loading screen can call it); later calls cost nothing.
  // About 100 ms in an optimised build, 70 of them for the music.
  static void Prepare();
  // Uncached generation, for benchmarks and the asset tool.
  static std::shared_ptr<engine::AudioClip> GenerateMenuMusic();
  static std::shared_ptr<engine::AudioClip> GenerateEffect(const std::string& name);
  // Names GenerateEffect knows, e.g. "click", "shot_pistol", "footstep_2".
  static const char* const* EffectNames(int& count);
};

// Name keywords first ("pistol", "smg", "shotgun", "lmg", "sniper"...), then the weapon's
// handling (pellets, fire rate, magazine) decide which shot sound a kit weapon gets.
WeaponSound ClassifyWeapon(const std::string& name, int projectiles, float fireRate, bool automatic,
                           int bulletsPerClip);
