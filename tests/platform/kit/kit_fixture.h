#pragma once
// Small worlds for the kit's tests: a runtime, an arena made current, a seeded generator.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/kit/arena.h"
#include "platform/kit/kit.h"

namespace kittest {

// A 40 x 40 m floor with its top at y = 0, a wall across x = 5 (from z -10 to 10,
// 3 m high, 1 m thick), a 1.2 m crate at (-5, 0, -5) and a 0.4 m step at (0, 0, 8).
inline std::shared_ptr<kit::Arena> TestArena() {
  auto doc = nlohmann::json::parse(R"({
    "$type": "Arena", "name": "test",
    "materials": {"ground": {"color": [0.4, 0.4, 0.4]}},
    "boxes": [
      {"name": "floor", "center": [0, -0.5, 0], "size": [40, 1, 40], "material": "ground"},
      {"name": "wall",  "center": [5.5, 1.5, 0], "size": [1, 3, 20], "material": "wall"},
      {"name": "crate", "center": [-5, 0.6, -5], "size": [1.2, 1.2, 1.2], "material": "wood"},
      {"name": "step",  "center": [0, 0.2, 8], "size": [4, 0.4, 2], "material": "concrete"}
    ]})");
  return kit::Arena::FromJson(doc, "test.json");
}

inline std::shared_ptr<kit::Arena> MapArena() {
  return kit::Arena::Load("Maps/arena");
}

struct World {
  engine::Runtime rt;
  std::shared_ptr<kit::Arena> arena;
  explicit World(std::shared_ptr<kit::Arena> a = TestArena(), uint64_t seed = 7) : arena(std::move(a)) {
    kit::Arena::SetCurrent(arena);
    engine::Random::InitState(seed);
  }
  ~World() { kit::Arena::SetCurrent(nullptr); }
  void Run(double seconds) { engine::headless::Advance(rt, seconds); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt.Frame(1.0 / 60.0);
  }
};

// Records what the active weapon reports to the level.
struct AmmoLink : kit::LevelLink {
  int32_t bullets = -1, ammo = -1;
  int reports = 0;
  void ReportAmmo(int32_t b, int32_t a) override {
    bullets = b;
    ammo = a;
    ++reports;
  }
};

inline kit::WeaponDef TestGun(std::string name, int32_t clip, int32_t ammo) {
  kit::WeaponDef w;
  w.name = std::move(name);
  w.bulletsPerClip = clip;
  w.ammo = ammo;
  w.fireRate = 0.1f;
  w.reloadTime = 1.0f;
  w.automatic = true;
  w.shotSpread = 0.0f;
  return w;
}

}  // namespace kittest
