// The wave generator with plain enemy templates (an object with the kit's damage
// component) and authored points: waves, the restart trigger and the total.
#include "game/enemy_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/kit/kit.h"
#include "support/fresh_process.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

engine::Template Enemy(const std::string& name) {
  return engine::Template{name, [name]() -> engine::Object& {
                            auto& o = engine::CreateObject(name);
                            o.AddComponent<kit::EnemyDamage>();
                            return o;
                          }};
}

class WaveGenerator : public testing::Test {
 protected:
  void SetUp() override {
    test::ResetProcessState();
    Fresh();
  }
  // A new runtime, as a scene load of another level would give.
  void Fresh() {
    rt.reset();
    rt = std::make_unique<engine::Runtime>();
  }
  void Frame() { rt->Frame(1.0 / 60); }

  // `waves` waves of `points` points each; wave w's point i stands at x = 10 w + i,
  // turned by i quarter turns, and makes "W<w>".
  EnemyGenerator& Build(int32_t level, int waves = 3, int points = 4) {
    // Created once its level is handed over, as the scene does.
    auto& o = engine::CreateObject("EnemyGenerator");
    o.SetActive(false);
    auto& g = o.AddComponent<EnemyGenerator>();
    g.level = LevelContext{level};
    for (int w = 0; w < waves; ++w) {
      GenerationWave wave;
      wave.enemyPrefab = Enemy("W" + std::to_string(w));
      for (int i = 0; i < points; ++i) {
        auto& p = engine::CreateObject("Point" + std::to_string(w) + "_" + std::to_string(i));
        p.transform().localPosition =
            engine::Vec3(10.0f * static_cast<float>(w) + static_cast<float>(i), 0, 0);
        p.transform().localRotation =
            glm::angleAxis(glm::radians(90.0f * static_cast<float>(i)), engine::Vec3(0, 1, 0));
        wave.spawnPoints.push_back(p);
      }
      g.generationWaves.push_back(wave);
    }
    o.SetActive(true);
    return g;
  }
  std::vector<kit::EnemyDamage*> Alive() {
    std::vector<kit::EnemyDamage*> out;
    for (auto* d : rt->FindComponents<kit::EnemyDamage>())
      if (!d->dead) out.push_back(d);
    return out;
  }
  // Names of the live enemies, in creation order.
  std::vector<std::string> AliveNames() {
    std::vector<std::string> out;
    for (auto* d : Alive()) out.push_back(d->object().name());
    return out;
  }
  void KillAll() {
    for (auto* d : Alive()) d->ApplyDamage(d->hitPoints + 1.0f, engine::Vec3(0));
    Frame();
  }
  std::unique_ptr<engine::Runtime> rt;
};

TEST_F(WaveGenerator, TheTotalIsTheLevelPlusSevenStoppingAt2147483647) {
  // clang-format off
  const struct { int32_t level, total; } cases[] = {
      {1, 6}, {0, 7}, {2, 9}, {10, 17}, {-7, 0}, {-100, -93}, {kMin, kMin + 7},
      {kMax - 7, kMax}, {kMax - 6, kMax}, {kMax - 1, kMax}, {kMax, kMax},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(EnemyGenerator::TotalForLevel(c.level), c.total) << c.level;

  // The last level's waves come in full.
  Build(kMax);
  Frame();
  EXPECT_EQ(EnemyGenerator::enemiesShouldDie, kMax);
  EXPECT_EQ(Alive().size(), 4u);
  EXPECT_EQ(EnemyGenerator::_aliveEnemies, 4);
}

TEST_F(WaveGenerator, EachWaveFollowsTheLastOneAndTheTotalLimitsThem) {
  // clang-format off
  const struct { int32_t level; std::vector<size_t> perWave; } cases[] = {
      {1,  {4, 2, 0}},   // total 6: the second wave uses its first two points only
      {10, {4, 4, 4}},   // total 17: the waves end before the total
      {-2, {4, 1, 0}},   // total 5
  };
  // clang-format on
  for (const auto& c : cases) {
    Fresh();
    EnemyGenerator& g = Build(c.level);
    Frame();
    int32_t killed = 0;
    for (size_t w = 0; w < c.perWave.size(); ++w) {
      SCOPED_TRACE("level " + std::to_string(c.level) + " wave " + std::to_string(w));
      EXPECT_EQ(g._currentWaveIndex, static_cast<int32_t>(w));
      auto alive = Alive();
      ASSERT_EQ(alive.size(), c.perWave[w]);
      for (size_t i = 0; i < alive.size(); ++i) {
        // On the wave's points, in order, with their rotation.
        EXPECT_EQ(alive[i]->object().name(), "W" + std::to_string(w));
        EXPECT_EQ(alive[i]->transform().position(),
                  engine::Vec3(10.0f * static_cast<float>(w) + static_cast<float>(i), 0, 0));
        EXPECT_NEAR(glm::degrees(glm::angle(alive[i]->transform().rotation())), 90.0f * static_cast<float>(i),
                    0.01f);
      }
      EXPECT_EQ(EnemyGenerator::_aliveEnemies, static_cast<int32_t>(c.perWave[w]));
      if (alive.empty()) break;
      killed += static_cast<int32_t>(alive.size());
      KillAll();
      EXPECT_EQ(EnemyGenerator::_killedEnemies, killed);
    }
    if (c.perWave.back() > 0) {
      // The last wave's last death moves the index past the end; nothing more comes.
      EXPECT_EQ(g._currentWaveIndex, 3);
      Frame();
      EXPECT_TRUE(Alive().empty());
    }
  }
}

TEST_F(WaveGenerator, ThirteenOnTheCounterSpawnsTheCurrentWaveAgainWithinTheTotal) {
  EnemyGenerator& g = Build(1);  // total 6
  Frame();
  ASSERT_EQ(Alive().size(), 4u);
  g.waveIndexCounter = 12;
  Frame();
  EXPECT_EQ(Alive().size(), 4u) << "only 13 triggers";
  g.waveIndexCounter = 13;
  Frame();
  EXPECT_EQ(g.waveIndexCounter, 0);
  EXPECT_EQ(AliveNames(), (std::vector<std::string>{"W0", "W0", "W0", "W0", "W0", "W0"}))
      << "the second pass over wave 0 makes the 2 left of the total";
  EXPECT_EQ(g.enemiesGenerated, 6);
  EXPECT_EQ(g._currentWaveIndex, 0);
  KillAll();
  EXPECT_EQ(g._currentWaveIndex, 1);
  EXPECT_TRUE(Alive().empty()) << "the total is used up: wave 1 makes nobody";
}

TEST_F(WaveGenerator, ANewGeneratorStartsItsCountersFromZero) {
  Build(10);
  Frame();
  ASSERT_EQ(EnemyGenerator::_aliveEnemies, 4);
  Fresh();  // the level is left with enemies alive
  EnemyGenerator& g = Build(1);
  Frame();
  EXPECT_EQ(EnemyGenerator::_aliveEnemies, 4);
  EXPECT_EQ(EnemyGenerator::_killedEnemies, 0);
  KillAll();
  EXPECT_EQ(g._currentWaveIndex, 1) << "the next wave comes when this level's enemies are dead";
  EXPECT_EQ(Alive().size(), 2u);
}

}  // namespace
