#pragma once
// The enemy wave spawner: the level's enemy total follows from the level number,
// and the whole batch is created on the spawner's first frame in zones chosen from
// the player's start marker. A quota, redrawn for every spawn, makes the first
// enemies of the batch hunters. The static counters feed the level controller's HUD
// and win test; every death hands the hunt to a surviving tracked enemy.
#include <cstdint>
#include <string>
#include <vector>

#include "game/level_context.h"
#include "platform/engine/object.h"
#include "platform/engine/template.h"
#include "platform/kit/kit.h"

// Marks a spawn zone object; no behaviour.
class SubEnemySpawner : public engine::Component {};

class EnemySpawner : public engine::Component {
 public:
  static int32_t enemiesShouldDie;  // the level's enemy total, computed at creation

  LevelContext level;  // handed over by the mission scene before creation

  bool AutoSpawn = false;                         // timed extra spawns (scene)
  std::vector<engine::Template> ObjectSpawn;      // [0] the hunter template, [1] the other enemy
  std::vector<engine::ObjectRef> SubSpawner;      // the 24 spawn zones (position + local scale x/z)
  std::vector<engine::Ref<kit::EnemyAI>> npcAIs;  // enemies tracked for the hunt hand-over
  float TimeSpawn = 3.0f;                         // game seconds between automatic spawns
  int32_t MaxObject = 10;                         // most objects of this spawner existing at once
  std::string PlayerTag = "Player";
  bool PlayerEnter = true;  // automatic spawning only while a player is near
  float timetemp = 0.0f;
  int32_t indexSpawn = 0;
  std::vector<engine::ObjectRef> spawnList;  // every object this spawner created
  bool OnActive = false;
  int32_t pureProductLevel = 0;
  int32_t _aliveHunters = 0;      // spawns that took the hunter template; never decreases
  int32_t currentLevel = 0;       // level.level, from creation on
  static int32_t _aliveEnemies;   // created and not yet dead
  static int32_t _killedEnemies;  // killed in this level

  // Inspection (tools, tests): enemies actually created from the hunter template.
  int32_t huntersCreated = 0;

  void OnCreate() override;
  void Start() override;
  void Update() override;

  int32_t CalcProduct(int32_t num);
  int32_t CalcHunters();
  std::vector<engine::ObjectRef> Spawn(int32_t number);
  engine::ObjectRef Spawn();
  void OnEnemyDied();
  void DoNextHunter();
  int32_t ObjectSpawnedCount() const;
  engine::Vec3 DetectGround(engine::Vec3 position) const;
};
