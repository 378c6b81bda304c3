#pragma once
// The level a mission scene plays: read from the store once, when the scene is built,
// and handed to the components that play it (the enemy spawner, the wave generator and
// the level controller), so none of them reads "currentLevel" again.
//
//   const LevelContext level = LevelContext::Read();
//   spawner.level = level;  generator.level = level;  controller.level = level;
//
// Levels run from 1 to 2147483647, the end of the level list.
#include <cstdint>
#include <limits>

struct LevelContext {
  static constexpr int32_t kFirstLevel = 1;
  static constexpr int32_t kLastLevel = std::numeric_limits<int32_t>::max();

  int32_t level = kFirstLevel;

  // The stored "currentLevel". A value below 1 (no level chosen, or a damaged store)
  // plays level 1, and the log says so.
  static LevelContext Read();
  // `stored` brought into 1 .. 2147483647.
  static LevelContext Of(int32_t stored);
};
