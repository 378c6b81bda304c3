/*
 * Plays the first level's fight without a display, a bot holding the controls, and checks that it
 * wins. PlayFirstLevel builds a seeded world, places the player and four enemies, then runs frames
 * until the enemies are dead, the player is, or 240 s of game time are over. The test prints the
 * outcome before checking it, so a lost fight still shows its numbers.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/kit/bot.h"
#include "tests/platform/kit/kit_fixture.h"

using kit::Vec3;

namespace {

struct Outcome {
  int killed = 0;
  float hitPoints = 0;
  double seconds = 0;
};

// The first level's shape: the player at marker 0, one hunter and three others in
// the zones the spawner picks for it (2, 3, 5, 5).
Outcome PlayFirstLevel(uint64_t seed) {
  kittest::World w(kittest::MapArena(), seed);
  kit::PlayerDef def;
  def.weapons = kit::DefaultWeapons();
  def.startWeapon = 1;
  def.input = std::make_shared<kit::BotInput>();
  def.followSprintHold = true;  // the level's job in the game
  auto& player = kit::MakePlayer(def, w.arena->playerPositions[0]);
  auto* p = player.GetComponent<kit::Player>();
  std::vector<kit::EnemyDamage*> enemies;
  const int zones[] = {2, 3, 5, 5};
  for (int i = 0; i < 4; ++i) {
    kit::EnemyDef d = i == 0 ? kit::HunterDef() : kit::SoldierDef();
    Vec3 at = kit::PointInZone(w.arena->spawnZones[static_cast<size_t>(zones[i])]);
    enemies.push_back(engine::Instantiate(kit::MakeEnemyTemplate(d), at).GetComponent<kit::EnemyDamage>());
  }
  int killed = 0;
  for (auto* e : enemies) e->died.Subscribe([&killed] { ++killed; });
  uint64_t frames = engine::headless::RunUntil(
      w.rt, [&] { return killed == 4 || p->HitPoints <= 0; }, 240.0);
  // Frames become seconds at 60 a second: 3600 frames are 60 s.
  return {killed, p->HitPoints, static_cast<double>(frames) / 60.0};
}

TEST(Skirmish, BotClearsTheFirstLevel) {
  Outcome o = PlayFirstLevel(20240611);
  std::printf("skirmish: %d killed, %.0f hit points left, %.1f s\n", o.killed, o.hitPoints, o.seconds);
  EXPECT_EQ(o.killed, 4);
  EXPECT_GT(o.hitPoints, 0.0f);
  EXPECT_LT(o.seconds, 240.0);
}

}  // namespace
