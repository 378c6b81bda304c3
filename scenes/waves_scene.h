#pragma once
// "waves": a test scene for the wave generator, which no shipped scene carries. The
// mission arena with the player at start marker 0 and an EnemyGenerator with four
// authored waves on spawn-zone centres:
//   wave 0  4 soldiers   zones 2, 3, 5, 7
//   wave 1  3 hunters    zones 9, 10, 11
//   wave 2  6 soldiers   zones 12-17
//   wave 3  8 hunters    zones 16-23
// Objects: Arena, Player, EnemyGenerator, WavePoints/Wave<k>/Point<i>, WaveHUD/WaveText.
// Registered by `tarvion-sim play --scene waves` only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace scenes {

inline constexpr const char* kWaves = "waves";
inline constexpr int kWavesBuildIndex = 100;

void BuildWavesScene();
void RegisterWavesScene(engine::Runtime& rt);

enum class WavesMode { Bot, KillAll };

struct WaveSpawned {
  int32_t wave = 0;
  int32_t spawned = 0;  // enemies its pass made
  double at = 0;        // simulated seconds
};

struct WavesRunResult {
  int32_t level = 0;
  int32_t total = 0;  // EnemyGenerator::enemiesShouldDie
  // "cleared" (every wave played), "spent" (the total is used up and every enemy is
  // dead, waves left over), "lost" (the player died), "timeout"
  std::string outcome;
  std::vector<WaveSpawned> waves;
  int32_t killed = 0;
  int32_t alive = 0;
  int32_t generated = 0;
  double simSeconds = 0;
  uint64_t frames = 0;
};

// Stores `level` as "currentLevel", loads the scene and plays it at 1/60 s frames until
// an outcome or `maxSeconds`. The runtime, a store and the long-lived objects must exist.
WavesRunResult RunWaves(engine::Runtime& rt, int32_t level, WavesMode mode, double maxSeconds);

}  // namespace scenes
