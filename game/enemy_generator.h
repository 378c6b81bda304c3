#pragma once
// The wave generator: a second enemy spawner that plays authored waves one after
// another. Each wave is an enemy template and a list of fixed spawn points; the next
// wave starts as soon as every enemy alive has died. The enemy total is the level
// number plus 7 (6 on level 1), at most 2147483647. Its counters are its own: the level controller reads
// the EnemySpawner's, so a scene with this generator has no win test or kill count.
#include <cstdint>
#include <vector>

#include "game/level_context.h"
#include "platform/engine/object.h"
#include "platform/engine/template.h"

// One authored wave: the template made at every point, and the points in order (scene
// objects whose position and rotation the enemies take).
struct GenerationWave {
  engine::Template enemyPrefab;
  std::vector<engine::ObjectRef> spawnPoints;
};

class EnemyGenerator : public engine::Component {
 public:
  std::vector<GenerationWave> generationWaves;  // the authored waves, in order (scene)
  LevelContext level;                           // handed over by the scene before creation
  static int32_t enemiesShouldDie;              // the generator's enemy total
  // When it equals 13 on a frame, it goes back to 0 and the current wave is spawned
  // again. Nothing in the game sets it; the scene (or a tool) can.
  int32_t waveIndexCounter = 0;
  int32_t enemiesGenerated = 0;        // enemies made by completed passes over a wave's points
  static int32_t generatedInThisWave;  // enemies made in the pass in progress
  int32_t _currentWaveIndex = 0;       // index into generationWaves
  static int32_t _aliveEnemies;        // made and not yet dead
  static int32_t _killedEnemies;

  // A new generator starts its counters from 0.
  void OnCreate() override;
  // Computes the total from the level and spawns wave 0.
  void Start() override;
  // The waveIndexCounter trigger.
  void Update() override;

  // Spawns the current wave, limited by what is left of the total.
  void SpawnEnemiesNew();
  // Counts a death; starts the next wave when none is alive.
  void OnEnemyDied();

  // The total for level `n`: 6 for level 1, else n + 7, stopping at 2147483647.
  static int32_t TotalForLevel(int32_t n);
};
