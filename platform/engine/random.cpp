#include "platform/engine/random.h"

#include <random>

namespace engine {
namespace {
std::mt19937_64& Gen() {
  static std::mt19937_64 gen(0x7A2B10C5ULL);
  return gen;
}
}  // namespace

void Random::InitState(uint64_t seed) {
  Gen().seed(seed);
}

float Random::Value() {
  // 24 random bits over 2^24 - 1 steps: 0 and 1 are both reachable exactly.
  uint32_t bits = static_cast<uint32_t>(Gen()() >> 40);
  return static_cast<float>(bits) / static_cast<float>((1u << 24) - 1u);
}

float Random::Range(float min, float max) {
  float t = Value();
  if (t >= 1.0f) return max;
  if (t <= 0.0f) return min;
  return min + (max - min) * t;
}

int32_t Random::Range(int32_t min, int32_t max) {
  if (max <= min) return min;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  std::uniform_int_distribution<uint64_t> dist(0, span - 1);
  return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(dist(Gen())));
}

}  // namespace engine
