/*
 * Creates the level's enemies in one batch and keeps the counts of living and killed ones.
 * OnCreate resets the counters and computes the total, Start spawns that many, and Update adds
 * timed extras only when AutoSpawn is on. Each spawn picks a template by the hunter quota, then a
 * zone, then a random point dropped to the ground. Deaths come back through OnEnemyDied, which
 * updates the counts and lets DoNextHunter pass the hunt on.
 */
#include "game/enemy_spawner.h"

#include <glm/geometric.hpp>

#include "game/game_controller.h"
#include "game/level_rules.h"
#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"

using engine::Log;

int32_t EnemySpawner::enemiesShouldDie = 0;
int32_t EnemySpawner::_aliveEnemies = 0;
int32_t EnemySpawner::_killedEnemies = 0;

void EnemySpawner::OnCreate() {
  _aliveEnemies = 0;
  _killedEnemies = 0;
  _aliveHunters = 0;
  currentLevel = level.level;
  // GameController::Start copies this total for the HUD, so it has to be computed by then.
  enemiesShouldDie = CalcProduct(currentLevel);
}

void EnemySpawner::Start() {
  Log::Write("pureProductLevel: " + std::to_string(pureProductLevel));
  Log::Write("Enemies should die    " + std::to_string(enemiesShouldDie));
  // The whole batch is made in this one call, which lifts _aliveEnemies off 0, the value
  // GameController::Update takes as a win.
  Spawn(enemiesShouldDie);
  timetemp = engine::Time::time();
}

void EnemySpawner::Update() {
  OnActive = false;
  if (PlayerEnter) {
    // The spawner's x scale serves as a radius: one tagged object nearer than that to its centre
    // is enough.
    for (auto* p : engine::FindObjectsWithTag(PlayerTag))
      if (glm::distance(p->transform().position(), transform().position()) < transform().localScale.x)
        OnActive = true;
    if (!OnActive) return;
  } else {
    OnActive = true;
  }
  if (!AutoSpawn) return;
  if (engine::Time::time() > timetemp + TimeSpawn) {
    Spawn();
    timetemp = engine::Time::time();
  }
}

int32_t EnemySpawner::CalcProduct(int32_t num) {
  auto product = level_rules::EnemyTotal(num);
  // Levels 1 and 6 leave pureProductLevel as it was.
  if (num != 1 && num != 6) pureProductLevel = product.pureProduct;
  return product.total;
}

int32_t EnemySpawner::CalcHunters() {
  int32_t quota;
  // A random number is drawn only for levels that need one, so the others do not advance the
  // random sequence.
  if (level_rules::QuotaIsDrawn(currentLevel)) {
    auto band = level_rules::HunterBand(currentLevel);
    quota =
        level_rules::HunterQuota(currentLevel, enemiesShouldDie, engine::Random::Range(band.from, band.to));
  } else {
    quota = level_rules::HunterQuota(currentLevel, enemiesShouldDie, 0.0f);
  }
  Log::Write("HUNTERS___ = " + std::to_string(quota));
  return quota;
}

std::vector<engine::ObjectRef> EnemySpawner::Spawn(int32_t number) {
  std::vector<engine::ObjectRef> out;
  // A failed spawn still adds an empty ref, so the list has number entries, or none when number is
  // 0 or negative.
  for (int32_t n = 0; n < number; ++n) out.push_back(Spawn());
  return out;
}

engine::ObjectRef EnemySpawner::Spawn() {
  int32_t c = ObjectSpawnedCount();
  int32_t q = CalcHunters();
  // The place in the quota is taken before the checks below, so an attempt that then fails uses it
  // up too. With a steady quota of 2, the first two calls pick template 0 and later ones template
  // 1.
  if (_aliveHunters < q) {
    indexSpawn = 0;
    ++_aliveHunters;
  } else {
    indexSpawn = 1;
  }
  bool missing = indexSpawn >= static_cast<int32_t>(ObjectSpawn.size()) || !ObjectSpawn[indexSpawn];
  // c was counted before this spawn: with MaxObject at 10 and ten objects existing, the next
  // attempt returns an empty ref.
  if (missing || c >= MaxObject) return {};

  engine::Object* zone = &object();
  if (!SubSpawner.empty()) {
    int32_t i =
        level_rules::ZoneIndex(GameController::positionIndex, enemiesShouldDie, _aliveEnemies, currentLevel);
    Log::Write("S_______" + std::to_string(i));
    zone = SubSpawner[static_cast<size_t>(i)].get();
  }
  engine::Vec3 point = zone->transform().position();
  engine::Vec3 scale = zone->transform().localScale;
  // Half the zone's size, cut to whole units: a scale of 9 gives k = 4 and offsets from -4 to 3.
  int32_t kx = engine::TruncToInt(scale.x * 0.5f);
  int32_t kz = engine::TruncToInt(scale.z * 0.5f);
  // Integer offsets from -k up to k - 1 (0 when k is 0); x is drawn before z.
  point.x += static_cast<float>(engine::Random::Range(-kx, kx));
  point.z += static_cast<float>(engine::Random::Range(-kz, kz));
  point = DetectGround(point);

  engine::Object& enemy = engine::Instantiate(ObjectSpawn[indexSpawn], point, engine::Quat(1, 0, 0, 0));
  engine::ObjectRef ref = enemy;
  if (auto* damage = enemy.GetComponentInChildren<kit::EnemyDamage>(true)) {
    engine::Ref<EnemySpawner> self = this;
    // The spawner may go before its enemies on a scene switch: the handle then reads none.
    damage->died.Subscribe([self] {
      if (auto* s = self.get()) s->OnEnemyDied();
    });
  }
  if (auto* ai = enemy.GetComponentInChildren<kit::EnemyAI>(true)) npcAIs.push_back(ai);
  ++_aliveEnemies;
  Log::Write("_aliveEnemies: " + std::to_string(_aliveEnemies));
  if (indexSpawn == 0) ++huntersCreated;
  if (ref) spawnList.push_back(ref);
  return ref;
}

void EnemySpawner::OnEnemyDied() {
  --_aliveEnemies;
  ++_killedEnemies;
  Log::Write("_aliveEnemies: " + std::to_string(_aliveEnemies));
  Log::Write("_killedEnemies" + std::to_string(_killedEnemies));
  DoNextHunter();
}

void EnemySpawner::DoNextHunter() {
  if (npcAIs.empty()) return;
  // Runs backwards because erasing entry k shifts only the entries after it, which have been
  // checked already.
  for (size_t k = npcAIs.size(); k-- > 0;) {
    kit::EnemyAI* ai = npcAIs[k].get();
    // An enemy whose object is gone (or going) can no longer hunt: it is dropped like a dead one.
    kit::EnemyDamage* damage = ai ? ai->CharacterDamageComponent.get() : nullptr;
    bool gone = !ai || ai->object().destroyPending() || !damage;
    // gone must come first: it is true whenever ai or damage is null, so the later tests never
    // read through a null pointer.
    if (gone || damage->hitPoints <= 0.0f || ai->listenRange > 55.0f) {
      npcAIs.erase(npcAIs.begin() + static_cast<std::ptrdiff_t>(k));
      Log::Write("*************** i: " + std::to_string(k));
    }
  }
  if (npcAIs.empty()) return;
  for (auto& ai : npcAIs)
    if (ai->huntPlayer) return;
  // Reached only when no tracked enemy is hunting. New enemies are appended, so this picks the
  // latest one still tracked.
  npcAIs.back()->huntPlayer = true;
}

int32_t EnemySpawner::ObjectSpawnedCount() const {
  int32_t n = 0;
  // Refs that read empty are not counted, which frees places under MaxObject although spawnList
  // itself never shrinks.
  for (const auto& o : spawnList)
    if (o) ++n;
  return n;
}

engine::Vec3 EnemySpawner::DetectGround(engine::Vec3 position) const {
  kit::RaycastHit hit;
  // With no kWorld surface within 1000 units below, the point is returned unchanged and the enemy
  // starts at the zone's own height.
  if (kit::Physics::Raycast(position, engine::Vec3(0, -1, 0), 1000.0f, hit, kit::kWorld)) return hit.point;
  return position;
}
