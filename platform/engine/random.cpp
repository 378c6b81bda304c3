#include "platform/engine/random.h"

#include <random>

namespace engine {
namespace {
// std::mt19937_64's output is fixed by the standard, so a seed gives the same bits with every
// standard library. The standard distributions are not: libstdc++ and libc++ turn the same bits
// into different numbers. Every mapping from bits to values below is therefore our own.
std::mt19937_64& Gen() {
  static std::mt19937_64 gen(0x7A2B10C5ULL);
  return gen;
}

uint32_t Next32() {
  return static_cast<uint32_t>(Gen()() >> 32);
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
  // Lemire's multiply-and-reject: the high half of a 32-bit draw times the span is uniform on
  // [0, span) once the few draws whose low half falls below 2^32 mod span are thrown away.
  // span is at most 2^32 - 1, so the product fits in 64 bits.
  const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
  uint64_t m = static_cast<uint64_t>(Next32()) * span;
  uint32_t low = static_cast<uint32_t>(m);
  if (low < span) {
    const uint32_t threshold = (0u - span) % span;
    while (low < threshold) {
      m = static_cast<uint64_t>(Next32()) * span;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<int32_t>(min + static_cast<int64_t>(m >> 32));
}

}  // namespace engine
