// Arena maps (assets/Maps/*.json): parsed, built, then asked what the kit asks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/engine/outside_input.h"
#include "platform/engine/random.h"
#include "platform/kit/arena.h"
#include "platform/kit/nav.h"

// Input that is not JSON returns early, and a map the arena refuses ends in ArenaError; both are
// normal outcomes, so another exception or a crash is what counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::JsonInput in = engine::ParseJsonInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!in) return 0;
  try {
    auto arena = kit::Arena::FromJson(in.value, "fuzz.json");
    kit::Arena::SetCurrent(arena);
    // The fixed seed makes random draws below repeat for the same input, so a finding can be
    // replayed.
    engine::Random::InitState(1);
    for (auto& p : arena->playerPositions) {
      float d;
      engine::Vec3 n;
      arena->Raycast(p + engine::Vec3(0, 1.6f, 0), engine::Vec3(0, 0, 1), 1000.0f, d, n);
      (void)kit::GroundHeight(arena.get(), p, 0.4f, 0.5f);
      (void)arena->nav().NearestWalkable(p);
    }
    for (auto& z : arena->spawnZones) (void)kit::PointInZone(z);
    kit::Arena::SetCurrent(nullptr);
  } catch (const kit::ArenaError&) {
  }
  return 0;
}
