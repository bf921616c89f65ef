#pragma once
// Whole numbers from floating-point values that come from outside: files,
// streams, devices, typed text. Converting a floating-point value that lies
// outside the target type (or is not a number) to an integer is undefined
// behaviour, and a damaged or crafted file can hold any value; every such
// conversion goes through these two functions.
//   FitsInteger<int>(3.6e9)    false: the caller refuses the value
//   ClampToInteger<int>(3.6e9) 2147483647: the nearest value the type has
// Both truncate toward zero, as the built-in conversion does; round first
// (std::round, std::nearbyint) where a rounded value is wanted.
#include <cmath>
#include <concepts>
#include <limits>

namespace endo {

namespace number_range_detail {
// 2^digits: the first whole number above T's range (exact in any
// floating-point type, being a power of two).
template <std::integral T, std::floating_point F>
F UpperBound() {
  return std::ldexp(F(1), std::numeric_limits<T>::digits);
}
}  // namespace number_range_detail

// True when v, truncated toward zero, is a value of T; false for NaN and
// infinities.
template <std::integral T, std::floating_point F>
bool FitsInteger(F v) {
  const F whole = std::trunc(v);  // NaN stays NaN and fails both tests
  const F upper = number_range_detail::UpperBound<T, F>();
  const F lower = std::numeric_limits<T>::is_signed ? -upper : F(0);
  return whole >= lower && whole < upper;
}

// v truncated toward zero and limited to T's range; NaN gives 0.
template <std::integral T, std::floating_point F>
T ClampToInteger(F v) {
  if (FitsInteger<T>(v)) return static_cast<T>(v);
  if (std::isnan(v)) return T(0);
  return v < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace endo
