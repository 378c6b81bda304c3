#pragma once
// The real mission scene, loaded headless with a memory store, for the level's tests.
// The briefing is marked as seen unless a test asks for it, and enemies can be made
// harmless so a test's timing never depends on their aim.
#include <gtest/gtest.h>

#include <string>

#include "game/enemy_spawner.h"
#include "game/game_controller.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/assets.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/kit/kit.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"
#include "scenes/bootstrap.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"
#include "support/fresh_process.h"

class LevelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetProcessState({.seed = 7});
    scenes::RegisterAll(rt);
    scenes::CreateLongLivedObjects();
  }
  void TearDown() override { engine::Assets::ClearCache(); }

  // Loads the scene for `level` (objects created and awake; no frame run yet).
  void Load(int32_t level, bool briefingSeen = true) {
    engine::Settings::SetInt("currentLevel", level);
    if (briefingSeen) engine::Settings::SetInt("shownMsg2", 1);
    rt.LoadScene(scenes::kLevel);
  }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) rt.Frame(1.0 / 60);
  }
  void Seconds(double s) { engine::headless::Advance(rt, s); }
  // No enemy can hurt the player (enemies exist from the first frame).
  void Harmless() {
    for (auto* ai : kit::EnemyAI::All()) ai->damagePerShot = 0.0f;
  }

  GameController& gc() { return *GameController::Instance(); }
  EnemySpawner& spawner() { return *engine::FindComponent<EnemySpawner>(); }
  kit::Player& player() { return *kit::Player::Main(); }
  kit::WeaponBehavior& kitWeapon(const std::string& name) { return *gc().GetWeaponBehavior(name); }
  engine::ui::Text& text(const char* path) { return *rt.FindByPath(path)->GetComponent<engine::ui::Text>(); }
  bool shown(const char* path) { return rt.FindByPath(path)->activeInTree(); }
  int32_t cash() { return Prefs::Instance()->CurrentCash(); }
  // Every live enemy killed through its damage component.
  void KillAll() {
    for (auto* ai : kit::EnemyAI::All())
      if (auto* d = ai->CharacterDamageComponent.get(); d && !d->dead) d->ApplyDamage(d->hitPoints + 1, {});
  }

  engine::Runtime rt;
};
