/*
 * Spawns authored waves one at a time and moves on when the count of living enemies falls to 0.
 * Start computes the total and spawns the first wave. Each enemy's died event then reaches
 * OnEnemyDied, which advances the wave index and calls SpawnEnemiesNew again. The total caps the
 * number made over all waves together.
 */
#include "game/enemy_generator.h"

#include <string>

#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/kit/kit.h"

using engine::Log;

int32_t EnemyGenerator::enemiesShouldDie = 0;
int32_t EnemyGenerator::generatedInThisWave = 0;
int32_t EnemyGenerator::_aliveEnemies = 0;
int32_t EnemyGenerator::_killedEnemies = 0;

int32_t EnemyGenerator::TotalForLevel(int32_t n) {
  return n == 1 ? 6 : engine::SatAdd(n, 7);
}

void EnemyGenerator::OnCreate() {
  // Counts left over from an earlier level would keep "no enemy alive" from ever
  // holding, and the next waves would never come.
  enemiesShouldDie = 0;
  generatedInThisWave = 0;
  _aliveEnemies = 0;
  _killedEnemies = 0;
}

void EnemyGenerator::Start() {
  enemiesShouldDie = TotalForLevel(level.level);
  Log::Write("Enemies should die    " + std::to_string(enemiesShouldDie));
  SpawnEnemiesNew();
}

void EnemyGenerator::Update() {
  if (waveIndexCounter == 13) {
    waveIndexCounter = 0;
    SpawnEnemiesNew();
  }
}

void EnemyGenerator::SpawnEnemiesNew() {
  // Past the last wave this returns without spawning, so the chain of waves ends here.
  if (_currentWaveIndex < 0 || static_cast<size_t>(_currentWaveIndex) >= generationWaves.size()) return;
  // Copied: a death during a spawn (an enemy made dead) may start the next wave.
  const GenerationWave wave = generationWaves[static_cast<size_t>(_currentWaveIndex)];
  const size_t points = wave.spawnPoints.size();
  for (size_t i = 0; i < points; ++i) {
    // enemiesGenerated is raised at the end of a pass, so the place i + 1 is what gets compared
    // with the remainder. With a total of 10, 8 already made and 4 points, left is 2 and only
    // points 0 and 1 spawn.
    const int64_t left = engine::WrapSub(enemiesShouldDie, enemiesGenerated);
    if (left >= static_cast<int64_t>(i) + 1) {
      const engine::Object* point = wave.spawnPoints[i].get();
      if (!wave.enemyPrefab || !point) {
        Log::Write("EnemyGenerator: wave " + std::to_string(_currentWaveIndex) + " point " +
                   std::to_string(i) + (point ? " has no enemy template" : " is gone") +
                   "; nothing made there");
      } else {
        engine::Object& enemy = engine::Instantiate(wave.enemyPrefab, point->transform().position(),
                                                    point->transform().rotation());
        if (auto* damage = enemy.GetComponentInChildren<kit::EnemyDamage>(true)) {
          // The handler captures a Ref, which can read null once the generator is gone, where a
          // bare this would dangle.
          engine::Ref<EnemyGenerator> self = this;
          damage->died.Subscribe([self] {
            if (auto* g = self.get()) g->OnEnemyDied();
          });
        }
        generatedInThisWave = engine::WrapAdd(generatedInThisWave, 1);
        _aliveEnemies = engine::WrapAdd(_aliveEnemies, 1);
      }
    }
    // The pass is booked on the last point even if that point made nothing.
    if (i + 1 == points) {
      enemiesGenerated = engine::WrapAdd(enemiesGenerated, generatedInThisWave);
      generatedInThisWave = 0;
    }
  }
}

void EnemyGenerator::OnEnemyDied() {
  _aliveEnemies = engine::WrapSub(_aliveEnemies, 1);
  _killedEnemies = engine::WrapAdd(_killedEnemies, 1);
  if (_aliveEnemies == 0) {
    _currentWaveIndex = engine::WrapAdd(_currentWaveIndex, 1);
    SpawnEnemiesNew();
  }
}
