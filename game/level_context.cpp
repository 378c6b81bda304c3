/*
 * Reads the stored level number and raises anything below 1 to 1, logging when it had to.
 */
#include "game/level_context.h"

#include <string>

#include "platform/engine/log.h"
#include "platform/engine/store.h"

LevelContext LevelContext::Of(int32_t stored) {
  return LevelContext{stored < kFirstLevel ? kFirstLevel : stored};
}

LevelContext LevelContext::Read() {
  // A missing key reads as 0, so it is logged too.
  int32_t stored = engine::Settings::GetInt("currentLevel", 0);
  if (stored < kFirstLevel)
    engine::Log::Write("Stored level " + std::to_string(stored) + " is below 1: playing level 1");
  return Of(stored);
}
