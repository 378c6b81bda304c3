#pragma once
// One seedable generator for the whole game, so a seed replays a level exactly.
#include <cstdint>

namespace engine {

class Random {
 public:
  static void InitState(uint64_t seed);
  // Uniform float in [min, max]: both ends can come out.
  static float Range(float min, float max);
  // Uniform integer in [min, max); returns min when max <= min.
  static int32_t Range(int32_t min, int32_t max);
  // Uniform float in [0, 1].
  static float Value();
};

}  // namespace engine
