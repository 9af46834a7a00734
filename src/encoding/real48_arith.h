// Real48 arithmetic on the unpacked form, exact to the bit: every operation
// gives the Real48 nearest to its exact result, a value halfway between two
// neighbours going to the one farther from zero. Used by the number
// conversions, which must round exactly as the application's files expect.
#pragma once

#include <cstdint>

#include "encoding/real48.h"

namespace wolbrin::real48 {

__extension__ typedef unsigned __int128 u128;

inline constexpr std::uint64_t kHidden = std::uint64_t{1} << 39;  // the leading 1
inline constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;

// magnitude = significand x 2^exponent; significand is 0 (the value 0) or in
// [2^39, 2^40).
struct Unpacked {
  std::uint64_t significand = 0;
  int exponent = 0;
  bool negative = false;
  bool isZero() const { return significand == 0; }
};

// The number of significant bits of v (0 for 0).
inline int bitLength(u128 v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  if (hi) return 128 - __builtin_clzll(hi);
  const auto lo = static_cast<std::uint64_t>(v);
  return lo ? 64 - __builtin_clzll(lo) : 0;
}

enum class Fit { ok, overflow };

Unpacked unpack(const Real48& r);
// Values too small become 0; too large gives Fit::overflow (and r unchanged).
Fit pack(const Unpacked& u, Real48& r);

// The nearest Unpacked to value x 2^exponent (value any unsigned integer).
// The exponent range is not checked here; pack does that.
Unpacked roundInteger(u128 value, int exponent);

Unpacked multiply(const Unpacked& a, const Unpacked& b);
Unpacked divide(const Unpacked& a, const Unpacked& b);  // b must not be 0

// True when the exponent lies in the Real48 range (pack would not overflow);
// values below the range count as fitting (they become 0).
inline bool fits(const Unpacked& u) { return u.isZero() || u.exponent + 168 <= 255; }

// 10^p for p = 0..38, formed as the conversions form it: T[p div 4]
// multiplied by 10 (p mod 4) times, each step rounded, where T[q] is the
// Real48 nearest to 10^(4q).
const Unpacked& powerOfTen(int p);

}  // namespace wolbrin::real48
