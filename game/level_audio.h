#pragma once
// The mission scene's sounds. Placed on any object of "Level_SPAWN", it finds the kit
// player and listens to the kit's events:
//   - the player's weapons: a shot sound per weapon kind (2D), reload (a magazine, or a
//     shell at a time), the empty click, and where the bullets land (3D impacts);
//   - enemies (found as they appear): their shots and misses (3D), their deaths (3D);
//   - the player being hit (2D), and footsteps from the walker's distance and landings;
//   - the win and loss stingers when the level controller's win or loss panel shows.
// It puts an AudioListener on the player's camera when the scene has none.
//
// Every sound goes through the global listener volume, so the sound switch silences
// them all. Pitch variations use their own generator, never engine::Random, so a seeded
// level replays the same with or without sound.
#include <cstdint>
#include <memory>
#include <vector>

#include "game/game_sounds.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/object.h"
#include "platform/kit/kit.h"

class LevelAudio : public engine::Component {
 public:
  // The player's own sounds and the stingers (2D). Added on this object when unset.
  engine::Ref<engine::AudioSource> source;
  float playerShotVolume = 0.85f;
  float enemyShotVolume = 1.0f;
  float impactVolume = 0.55f;
  float footstepVolume = 0.3f;
  float hitVolume = 0.9f;
  float deathVolume = 0.9f;
  float handlingVolume = 0.7f;  // reload, shells, the empty click
  float stingerVolume = 1.0f;
  // Metres walked per footstep (walking, sprinting).
  float stepDistance = 1.9f;
  float sprintStepDistance = 2.6f;

  void OnCreate() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // The individual sounds, also callable directly (benchmarks, tools).
  void PlayPlayerShot(WeaponSound kind);
  void PlayEnemyShot(engine::Vec3 from, bool hunter);
  void PlayImpact(engine::Vec3 point, bool flesh);
  void PlayPlayerHit();
  void PlayEnemyDeath(engine::Vec3 at);
  void PlayFootstep(float volumeScale = 1.0f);
  void PlayWin();
  void PlayLoss();

  // What has been played (inspection, tests).
  struct Counts {
    int playerShots = 0, enemyShots = 0, impacts = 0, reloads = 0, shells = 0, empties = 0;
    int playerHits = 0, enemyDeaths = 0, footsteps = 0, wins = 0, losses = 0;
  };
  const Counts& counts() const { return counts_; }
  // The shot sound given to a kit weapon (by its object name, then its handling).
  static WeaponSound SoundFor(const kit::WeaponBehavior& weapon);

 private:
  struct WeaponHook {
    engine::Ref<kit::WeaponBehavior> weapon;
    uint64_t fired = 0, reload = 0, reloadDone = 0, dry = 0, impact = 0;
  };
  struct EnemyHook {
    const kit::EnemyAI* key = nullptr;
    engine::Ref<kit::EnemyAI> ai;
    engine::Ref<kit::EnemyDamage> damage;
    uint64_t shot = 0, died = 0;
  };
  void HookPlayer(kit::Player& p);
  void UnhookPlayer();
  void HookEnemies();
  void EnsureListener();
  void Footsteps();
  void Stingers();
  void WarmUp();
  float Vary(float amount);

  engine::Ref<kit::Player> player_;
  uint64_t damagedToken_ = 0;
  std::vector<WeaponHook> weapons_;
  std::vector<EnemyHook> enemies_;
  float lastDistance_ = 0.0f;
  float nextStepAt_ = 0.0f;
  float lastLand_ = -100.0f;
  int stepVariant_ = 0;
  float lastHitSound_ = -100.0f;
  uint64_t impactFrame_ = 0;
  int impactsThisFrame_ = 0;
  bool winShown_ = false, lossShown_ = false;
  size_t warmed_ = 0;
  uint32_t rng_ = 0x2545F491u;
  Counts counts_;
};
