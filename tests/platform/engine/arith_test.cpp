// 32-bit wrapping and saturating helpers.
#include "platform/engine/arith.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "platform/engine/bit_cast.h"

using namespace engine;

// Signed overflow is not allowed in a constant expression, so this compiles only if WrapAdd wraps
// without overflowing an int.
static_assert(WrapAdd(INT_MAX, 1) == INT_MIN, "usable in constant expressions");
static_assert(BitCast<uint32_t>(1.0f) == 0x3f800000u && BitCast<float>(0xc0000000u) == -2.0f);

// The float bits the store keeps must come back exactly, signs and NaN payloads included.
TEST(Arith, BitCastKeepsEveryFloatBit) {
  for (uint32_t bits : {0x00000000u, 0x80000000u, 0x00000001u, 0x7f800000u, 0xff800000u, 0x7fc12345u,
                        0x7f7fffffu, 0x3eaaaaabu}) {
    // The comparison is made on bits because as floats a NaN never equals itself and -0 equals 0,
    // which would hide a lost sign.
    EXPECT_EQ(BitCast<uint32_t>(BitCast<float>(bits)), bits) << std::hex << bits;
  }
  EXPECT_TRUE(std::signbit(BitCast<float>(0x80000000u)));
  EXPECT_TRUE(std::isnan(BitCast<float>(0x7fc12345u)));
}

TEST(Arith, IntegerHelpers) {
  struct Case {
    const char* what;
    int32_t got, want;
  };
  // Wrapping keeps the low 32 bits: 65536 * 65536 is 2^32 and leaves 0, and INT_MAX * 2 is 2^32 -
  // 2, which reads as -2. INT_MIN has no positive counterpart, so its wrapped absolute value is
  // itself. A remainder takes the sign of the dividend, and INT_MIN by -1 needs its own answer
  // because the plain operator overflows.
  const Case cases[] = {
      {"WrapAdd(MAX,1)", WrapAdd(INT_MAX, 1), INT_MIN},
      {"WrapAdd(MIN,-1)", WrapAdd(INT_MIN, -1), INT_MAX},
      {"WrapSub(MIN,1)", WrapSub(INT_MIN, 1), INT_MAX},
      {"WrapSub(0,MIN)", WrapSub(0, INT_MIN), INT_MIN},
      {"WrapMul(65536,65536)", WrapMul(65536, 65536), 0},
      {"WrapMul(MAX,2)", WrapMul(INT_MAX, 2), -2},
      {"WrapMul(MIN,-1)", WrapMul(INT_MIN, -1), INT_MIN},
      {"WrapMul(-3,7)", WrapMul(-3, 7), -21},
      {"WrapAbs(MIN)", WrapAbs(INT_MIN), INT_MIN},
      {"WrapAbs(-5)", WrapAbs(-5), 5},
      {"SatAdd(MAX,1)", SatAdd(INT_MAX, 1), INT_MAX},
      {"SatAdd(MIN,-1)", SatAdd(INT_MIN, -1), INT_MIN},
      {"SatAdd(MAX,MIN)", SatAdd(INT_MAX, INT_MIN), -1},
      {"SatSub(MIN,1)", SatSub(INT_MIN, 1), INT_MIN},
      {"SatSub(MAX,-1)", SatSub(INT_MAX, -1), INT_MAX},
      {"SatSub(0,MIN)", SatSub(0, INT_MIN), INT_MAX},
      {"TruncRem(MIN,-1)", TruncRem(INT_MIN, -1), 0},
      {"TruncRem(-7,3)", TruncRem(-7, 3), -1},
      {"TruncRem(7,-3)", TruncRem(7, -3), 1},
      {"TruncRem(MIN,3)", TruncRem(INT_MIN, 3), -2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A plain cast of NaN or an out-of-range float is undefined in C++, so these inputs need fixed
// answers. Just below 2^31 floats are 128 apart, which makes 2147483520 the last value that
// converts unchanged.
TEST(Arith, TruncToIntTruncatesTowardZeroAndClampsTheRest) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int32_t want;
  };
  const Case cases[] = {
      {std::nanf(""), 0},
      {-std::nanf(""), 0},
      {inf, INT_MAX},
      {-inf, INT_MIN},
      {2.9f, 2},
      {-2.9f, -2},
      {-0.0f, 0},
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, INT_MAX},
      {-2147483648.0f, INT_MIN},
      {-3e9f, INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncToInt(c.in), c.want) << c.in;
}
