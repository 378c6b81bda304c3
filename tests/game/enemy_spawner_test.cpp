// The enemy wave spawner: a small scene with plain templates for the spawn rules,
// the real mission scene for the hunt hand-over with the kit's enemies.
#include <cmath>
#include <functional>

#include "game/level_fixture.h"
#include "game/level_rules.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "support/fresh_process.h"

namespace {

// [SECTION] Spawn rules with plain templates (no kit enemies, no arena: the ground ray misses)

constexpr float kZoneX = 6.0f, kZoneZ = 4.0f;

engine::Template Plain(const char* name) {
  return engine::Template{name, [name]() -> engine::Object& { return engine::CreateObject(name); }};
}

// A spawner with 24 zones (zone i centred at x = 100 i, y 2) and two plain templates.
EnemySpawner& BuildSpawner(int32_t level, int32_t maxObject = 20, bool zones = true) {
  GameController::positionIndex = level_rules::MarkerIndex(level);
  // Created once its level is handed over, as the mission scene does.
  auto& o = engine::CreateObject("EnemySpawner");
  o.SetActive(false);
  auto& s = o.AddComponent<EnemySpawner>();
  s.level = LevelContext{level};
  for (int i = 0; zones && i < 24; ++i) {
    auto& z = engine::CreateObject("Zone" + std::to_string(i));
    z.AddComponent<SubEnemySpawner>();
    z.transform().localPosition = engine::Vec3(100.0f * static_cast<float>(i), 2.0f, 0.0f);
    z.transform().localScale = engine::Vec3(kZoneX, 1.0f, kZoneZ);
    s.SubSpawner.push_back(z);
  }
  s.ObjectSpawn = {Plain("Hunter"), Plain("Soldier")};
  s.MaxObject = maxObject;
  s.PlayerEnter = false;
  o.SetActive(true);
  return s;
}

TEST(SpawnRules, BatchOnTheFirstFrameHuntersFirstInTheFormulasZones) {
  for (int32_t level : {1, 4, 12, 20, 319}) {
    test::ResetProcessState();
    engine::Runtime rt;
    engine::Random::InitState(11);
    EnemySpawner& s = BuildSpawner(level);
    EXPECT_EQ(EnemySpawner::enemiesShouldDie, level_rules::EnemyTotal(level).total);
    rt.Frame(1.0 / 60);
    int32_t total = EnemySpawner::enemiesShouldDie;
    ASSERT_EQ(static_cast<int32_t>(s.spawnList.size()), total);
    EXPECT_EQ(EnemySpawner::_aliveEnemies, total);

    // Replay the draws: the quota (from level 6), then dx, then dz, for every spawn.
    engine::Random::InitState(11);
    int32_t hunters = 0, p = GameController::positionIndex;
    auto band = level_rules::HunterBand(level);
    for (int32_t a = 0; a < total; ++a) {
      float r = level_rules::QuotaIsDrawn(level) ? engine::Random::Range(band.from, band.to) : 0.0f;
      bool hunter = hunters < level_rules::HunterQuota(level, total, r);
      hunters += hunter;
      int32_t dx = engine::Random::Range(-3, 3);
      int32_t dz = engine::Random::Range(-2, 2);
      int32_t zone = level_rules::ZoneIndex(p, total, a, level);
      engine::Object& e = *s.spawnList[static_cast<size_t>(a)];
      EXPECT_EQ(e.name(), hunter ? "Hunter" : "Soldier") << level << " #" << a;
      EXPECT_EQ(e.transform().position(),
                engine::Vec3(100.0f * static_cast<float>(zone) + static_cast<float>(dx), 2.0f,
                             static_cast<float>(dz)))
          << level << " #" << a;
    }
    EXPECT_EQ(s.huntersCreated, hunters);
    EXPECT_EQ(s._aliveHunters, hunters);
    if (level == 1) {
      EXPECT_EQ(hunters, 1);
    }
    if (level == 4) {
      EXPECT_EQ(hunters, 2);
    }
  }
}

TEST(SpawnRules, RefusedSpawnsCreateAndCountNothingButKeepTheHunterCount) {
  test::ResetProcessState();
  engine::Runtime rt;
  EnemySpawner& s = BuildSpawner(4, /*maxObject=*/1);  // 9 enemies, quota 2
  rt.Frame(1.0 / 60);
  EXPECT_EQ(s.ObjectSpawnedCount(), 1);
  EXPECT_EQ(EnemySpawner::_aliveEnemies, 1);
  EXPECT_EQ(s._aliveHunters, 2);  // the refused second hunter still counted
  EXPECT_EQ(s.huntersCreated, 1);
  EXPECT_FALSE(s.Spawn());  // still refused
  engine::Destroy(s.spawnList[0]);
  EXPECT_EQ(s.ObjectSpawnedCount(), 0);  // destroyed objects do not count
  EXPECT_TRUE(s.Spawn());
  s.ObjectSpawn[1] = {};  // a missing template refuses too
  EXPECT_FALSE(s.Spawn());
}

TEST(SpawnRules, WithoutZonesEnemiesAppearInTheSpawnersOwnBox) {
  test::ResetProcessState();
  engine::Runtime rt;
  EnemySpawner& s = BuildSpawner(12, 20, /*zones=*/false);
  s.transform().localPosition = engine::Vec3(10, 3, -20);
  s.transform().localScale = engine::Vec3(8, 1, 1);  // kx 4, kz 0
  rt.Frame(1.0 / 60);
  ASSERT_EQ(s.spawnList.size(), 10u);
  for (auto& e : s.spawnList) {
    engine::Vec3 p = e->transform().position();
    EXPECT_GE(p.x, 6.0f);
    EXPECT_LE(p.x, 13.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, -20.0f);
  }
}

TEST(SpawnRules, LogLines) {
  test::ResetProcessState();
  engine::Runtime rt;
  std::vector<std::string> lines;
  int sink = engine::Log::AddSink([&](std::string_view l) { lines.emplace_back(l); });
  BuildSpawner(1);
  rt.Frame(1.0 / 60);
  engine::Log::RemoveSink(sink);
  std::vector<std::string> want = {"pureProductLevel: 0", "Enemies should die    4"};
  for (int32_t a = 0; a < 4; ++a) {
    want.push_back("HUNTERS___ = 1");
    want.push_back("S_______" + std::to_string(level_rules::ZoneIndex(0, 4, a, 1)));
    want.push_back("_aliveEnemies: " + std::to_string(a + 1));
  }
  EXPECT_EQ(lines, want);
}

// [SECTION] Deaths and the hunt hand-over, with the kit's enemies

class HuntHandOver : public LevelFixture {};

TEST_F(HuntHandOver, AtLeastOneTrackedSurvivorHunts) {
  struct Case {
    const char* name;
    std::function<void(EnemySpawner&)> arrange;  // before the death
    size_t trackedAfter;
    int hunterAfter;  // index into the tracked list after the death; -1: checked by `only`
    int only;         // the one tracked enemy hunting (index before the death), or -1
  } cases[] = {
      {"none hunting: the last survivor hunts", [](EnemySpawner&) {}, 8, 7, -1},
      {"someone hunting: nothing changes", [](EnemySpawner& s) { s.npcAIs[3]->huntPlayer = true; }, 8, -1, 3},
      {"wide ears dropped first", [](EnemySpawner& s) { s.npcAIs[8]->listenRange = 60.0f; }, 7, 6, -1},
  };
  for (const auto& c : cases) {
    Load(4);  // 9 enemies
    Frames(1);
    Harmless();
    EnemySpawner& s = spawner();
    ASSERT_EQ(s.npcAIs.size(), 9u) << c.name;
    for (auto& ai : s.npcAIs) ai->huntPlayer = false;
    c.arrange(s);
    auto before = s.npcAIs;
    // Enemy 0 dies through its damage component.
    before[0]->CharacterDamageComponent->ApplyDamage(1000.0f, {});
    EXPECT_EQ(EnemySpawner::_aliveEnemies, 8) << c.name;
    EXPECT_EQ(EnemySpawner::_killedEnemies, 1) << c.name;
    EXPECT_EQ(s.npcAIs.size(), c.trackedAfter) << c.name;
    int hunting = 0;
    for (auto& ai : s.npcAIs) hunting += ai->huntPlayer;
    EXPECT_EQ(hunting, 1) << c.name;
    if (c.hunterAfter >= 0) {
      EXPECT_TRUE(s.npcAIs[static_cast<size_t>(c.hunterAfter)]->huntPlayer) << c.name;
    }
    if (c.only >= 0) {
      EXPECT_TRUE(before[static_cast<size_t>(c.only)]->huntPlayer) << c.name;
    }
  }
}

TEST_F(HuntHandOver, EnemiesWhoseObjectsAreGoneAreDropped) {
  Load(4);
  Frames(1);
  Harmless();
  EnemySpawner& s = spawner();
  for (auto& ai : s.npcAIs) ai->huntPlayer = false;
  auto before = s.npcAIs;
  engine::Destroy(&before[8]->object());  // the newest enemy goes: it counts as a death
  EXPECT_EQ(EnemySpawner::_aliveEnemies, 8);
  ASSERT_EQ(s.npcAIs.size(), 8u);
  EXPECT_TRUE(s.npcAIs.back()->huntPlayer);
  EXPECT_EQ(s.npcAIs.back().get(), before[7].get());
  // A tracked enemy whose handle reads none by the next death is dropped too.
  s.npcAIs.insert(s.npcAIs.begin(), engine::Ref<kit::EnemyAI>{});
  s.npcAIs.back()->huntPlayer = false;
  before[0]->CharacterDamageComponent->ApplyDamage(1000.0f, {});
  EXPECT_EQ(s.npcAIs.size(), 7u);
  EXPECT_TRUE(s.npcAIs.back()->huntPlayer);
}

}  // namespace
