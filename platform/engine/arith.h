#pragma once
// 32-bit wrapping and saturating integer helpers. Game formulas that were designed
// around two's-complement wrap go through these, so nothing relies on signed overflow.
#include <cstdint>
#include <limits>

namespace engine {

constexpr int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// |a| with INT32_MIN mapping to itself, as two's-complement hardware does.
constexpr int32_t WrapAbs(int32_t a) {
  return a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a;
}
// Truncating remainder (sign of the dividend); INT32_MIN rem -1 is 0 instead of a trap,
// and a zero divisor gives 0 instead of undefined behaviour.
constexpr int32_t TruncRem(int32_t a, int32_t b) {
  if (b == -1 || b == 0) return 0;
  return a % b;
}

constexpr int32_t SatAdd(int32_t a, int32_t b) {
  int64_t r = static_cast<int64_t>(a) + b;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}
constexpr int32_t SatSub(int32_t a, int32_t b) {
  int64_t r = static_cast<int64_t>(a) - b;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Float to int32 truncating toward zero; NaN gives 0 and out-of-range values clamp.
constexpr int32_t TruncToInt(float v) {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace engine
