// Real48: the 6-byte binary floating-point number of the record formats.
// Byte 0 is the exponent (bias 129, 0 means zero), bytes 1..5 the 39-bit
// mantissa, least significant first, with the sign in bit 7 of byte 5.
// Every Real48 is exactly representable as a double.
#pragma once

#include <array>
#include <cstdint>

namespace wolbrin {

struct Real48 {
  std::array<std::uint8_t, 6> bytes{};
  bool operator==(const Real48&) const = default;  // bytewise, not numeric
};

// Exact: every Real48 is a double.
double toDouble(const Real48& r);
// Rounds to nearest, halfway away from zero. ok is false when |d| is too large
// or not finite; values too small become 0.
Real48 fromDouble(double d, bool* ok = nullptr);

// Numeric comparison: -1, 0 or 1. All values with exponent byte 0 are equal.
int compareReal(const Real48& a, const Real48& b);

// The "not given" marker of optional numbers: -1.0E30.
inline constexpr Real48 NoValue{{0xE4, 0x04, 0xCD, 0xC9, 0xF2, 0xC9}};

}  // namespace wolbrin
