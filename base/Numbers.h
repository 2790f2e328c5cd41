#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zel {

// The number rules the engine's formulas are written against.

// Round: nearest integer, halves to even (banker's rounding).
inline int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
// Nearest integer, halves away from zero.
inline int64_t RoundHalfAway(double v) { return static_cast<int64_t>(std::round(v)); }
// Trunc: toward zero.
inline int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

// 32-bit integer arithmetic that wraps as the engine's integers do.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// div cuts toward zero; INT32_MIN div -1 wraps to INT32_MIN instead of trapping.
// The caller handles a zero divisor.
inline int32_t WrapDiv(int32_t a, int32_t b) {
  if (b == -1) return WrapNeg(a);
  return a / b;
}
inline int32_t WrapMod(int32_t a, int32_t b) {
  if (b == -1) return 0;
  return a % b;
}

}  // namespace zel
