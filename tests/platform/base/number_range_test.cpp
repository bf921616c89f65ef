/*
 * Checks whether a floating value fits an integer type and what it is clamped to if not. Both
 * answers go by the value truncated toward zero, so the accepted range reaches almost one past
 * each end. A plain cast is undefined outside that range and for NaN.
 */
#include "platform/base/number_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Clamps to 0 rather than to either end, as NaN compares neither below nor above them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberRangeTest, IntFromDouble) {
  struct Case {
    const char* name;
    double value;
    bool fits;
    int clamped;
  };
  // For int, 2147483647.75 truncates to the largest value and fits, while 2147483648.0 does not.
  // The smallest int is written as -2147483647 - 1 because 2147483648 is too large for an int
  // literal.
  const Case cases[] = {
      {"zero", 0.0, true, 0},
      {"fraction truncates toward zero", 2.9, true, 2},
      {"negative fraction truncates toward zero", -2.9, true, -2},
      {"largest int", 2147483647.0, true, 2147483647},
      {"just below the next whole number", 2147483647.75, true, 2147483647},
      {"one past the largest", 2147483648.0, false, 2147483647},
      {"an EXIF resolution of 3.6e9", 3.6e9, false, 2147483647},
      {"smallest int", -2147483648.0, true, -2147483647 - 1},
      {"a fraction below the smallest truncates into range", -2147483648.5, true, -2147483647 - 1},
      {"one below the smallest", -2147483649.0, false, -2147483647 - 1},
      {"huge", 1e300, false, 2147483647},
      {"huge negative", -1e300, false, -2147483647 - 1},
      {"infinity", kInf, false, 2147483647},
      {"negative infinity", -kInf, false, -2147483647 - 1},
      {"not a number", kNaN, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endo::FitsInteger<int>(c.value), c.fits) << c.name;
    EXPECT_EQ(endo::ClampToInteger<int>(c.value), c.clamped) << c.name;
  }
}

TEST(NumberRangeTest, OtherTypes) {
  // Unsigned: a negative fraction truncates to 0, -1 does not fit.
  EXPECT_TRUE(endo::FitsInteger<uint32_t>(-0.5));
  EXPECT_EQ(endo::ClampToInteger<uint32_t>(-0.5), 0u);
  EXPECT_FALSE(endo::FitsInteger<uint32_t>(-1.0));
  EXPECT_EQ(endo::ClampToInteger<uint32_t>(-1.0), 0u);
  EXPECT_EQ(endo::ClampToInteger<uint32_t>(3.5e9), 3500000000u);
  EXPECT_FALSE(endo::FitsInteger<uint32_t>(4294967296.0));
  // Stops at 255; wrapping modulo 256 would give 44.
  EXPECT_EQ(endo::ClampToInteger<uint8_t>(300.0), 255);
  EXPECT_EQ(endo::ClampToInteger<int16_t>(-40000.0), -32768);
  // 64 bits: the ends of the range are powers of two, exact in a double.
  EXPECT_TRUE(endo::FitsInteger<int64_t>(-9223372036854775808.0));
  // The largest int64_t, 2^63 - 1, rounds up to 2^63 as a double, so comparing with <= against
  // that converted maximum would let this value through.
  EXPECT_FALSE(endo::FitsInteger<int64_t>(9223372036854775808.0));
  EXPECT_EQ(endo::ClampToInteger<int64_t>(1.2e19), std::numeric_limits<int64_t>::max());
  // 1.2e19 lies between 2^63 and 2^64, so the unsigned type keeps it whole.
  EXPECT_EQ(endo::ClampToInteger<uint64_t>(1.2e19), uint64_t(12000000000000000000ull));
  // Single and extended precision take the same path.
  EXPECT_FALSE(endo::FitsInteger<int>(3.5e9f));
  EXPECT_EQ(endo::ClampToInteger<int>(-3.5e9f), -2147483647 - 1);
  EXPECT_FALSE(endo::FitsInteger<int64_t>(1.2e19L));
  EXPECT_EQ(endo::ClampToInteger<int64_t>(-1.2e19L), std::numeric_limits<int64_t>::min());
}

}  // namespace
