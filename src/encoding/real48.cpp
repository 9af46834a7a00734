/*
 * Turns the 6-byte image into a significand and exponent, calculates on that pair and packs the
 * result again. Rounding takes one extra bit below the 40 kept and adds one there, so a tie moves
 * away from zero. The arithmetic leaves the exponent unchecked, so a result may pass the storable
 * range until pack tests it. The table of powers is filled during static initialization by the
 * same multiply, so initializers in other source files must not rely on it.
 */
#include "encoding/real48.h"

#include <cmath>

#include "encoding/real48_arith.h"

namespace wolbrin {
namespace real48 {
namespace {

// Keeps the top 40 bits of a 41..128-bit significand, rounding half away.
Unpacked roundWide(u128 value, int exponent, int bits) {
  int drop = bits - 40;
  u128 r = (value >> (drop - 1)) + 1;  // the round bit alone decides a tie away from zero
  std::uint64_t s = static_cast<std::uint64_t>(r >> 1);
  exponent += drop;
  // Forty one-bits rounded up give 2^40; 2^39 with the exponent raised by one is the same value in
  // range.
  if (s == kLimit) {
    s = kHidden;
    ++exponent;
  }
  return {s, exponent, false};
}

}  // namespace

Unpacked unpack(const Real48& r) {
  const auto& b = r.bytes;
  Unpacked u;
  u.negative = (b[5] & 0x80) != 0;
  // Exponent byte 0 means zero whatever the mantissa holds, but the sign bit is still passed on,
  // so callers test isZero before trusting negative.
  if (b[0] == 0) return u;
  std::uint64_t m = b[1] | (std::uint64_t{b[2]} << 8) | (std::uint64_t{b[3]} << 16) |
                    (std::uint64_t{b[4]} << 24) | (std::uint64_t{b[5] & 0x7Fu} << 32);
  u.significand = kHidden | m;
  u.exponent = b[0] - 168;  // 2^(e-129) x (1 + m/2^39) = (2^39 + m) x 2^(e-168)
  return u;
}

Fit pack(const Unpacked& u, Real48& r) {
  // The smallest stored exponent byte is 1. Anything below becomes six zero bytes, which also
  // drops the sign.
  if (u.isZero() || u.exponent + 168 < 1) {
    r = Real48{};
    return Fit::ok;
  }
  int e = u.exponent + 168;
  if (e > 255) return Fit::overflow;
  std::uint64_t m = u.significand - kHidden;
  r.bytes[0] = static_cast<std::uint8_t>(e);
  for (int i = 0; i < 4; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(m >> (8 * i));
  r.bytes[5] = static_cast<std::uint8_t>(((m >> 32) & 0x7F) | (u.negative ? 0x80 : 0));
  return Fit::ok;
}

Unpacked roundInteger(u128 value, int exponent) {
  int bits = bitLength(value);
  if (bits == 0) return {};
  if (bits <= 40) {
    // Exact, as only zero bits come in: 10 has 4 bits, so it becomes 10 x 2^36 with exponent -36.
    int up = 40 - bits;
    return {static_cast<std::uint64_t>(value) << up, exponent - up, false};
  }
  return roundWide(value, exponent, bits);
}

Unpacked multiply(const Unpacked& a, const Unpacked& b) {
  Unpacked r;
  if (!a.isZero() && !b.isZero()) {
    u128 p = static_cast<u128>(a.significand) * b.significand;  // 79 or 80 bits
    r = roundWide(p, a.exponent + b.exponent, p >> 79 ? 80 : 79);
  }
  r.negative = a.negative != b.negative;
  return r;
}

Unpacked divide(const Unpacked& a, const Unpacked& b) {
  Unpacked r;
  if (!a.isZero()) {
    // A quotient of exactly 41 bits: 40 kept and the round bit. Truncating the
    // rest is exact for rounding half away: only the round bit decides.
    int shift = a.significand >= b.significand ? 40 : 41;
    std::uint64_t q = static_cast<std::uint64_t>((static_cast<u128>(a.significand) << shift) /
                                                 b.significand);
    std::uint64_t s = (q + 1) >> 1;
    // The + 1 makes up for halving q. For 1 / 10 the shift is 41 and the exponent -39 + 36 - 41 +
    // 1 = -43.
    int exponent = a.exponent - b.exponent - shift + 1;
    if (s == kLimit) {
      s = kHidden;
      ++exponent;
    }
    r = {s, exponent, false};
  }
  r.negative = a.negative != b.negative;
  return r;
}

namespace {

struct PowerTable {
  Unpacked power[39];
  PowerTable() {
    const Unpacked ten = roundInteger(10, 0);
    u128 exact = 1;
    for (int q = 0; q <= 9; ++q) {
      Unpacked t = roundInteger(exact, 0);
      for (int k = 0; k < 4 && 4 * q + k <= 38; ++k) {
        power[4 * q + k] = t;
        // 10^11 is thus 10^8 times 10, three times over, with a rounding at each step.
        t = multiply(t, ten);
      }
      for (int k = 0; k < 4; ++k) exact *= 10;
    }
  }
};

const PowerTable kPowers;

}  // namespace

// p is not checked and must lie in 0..38.
const Unpacked& powerOfTen(int p) { return kPowers.power[p]; }

}  // namespace real48

double toDouble(const Real48& r) {
  real48::Unpacked u = real48::unpack(r);
  // The significand has at most 40 bits and a double holds 53, so nothing is rounded.
  double m = std::ldexp(static_cast<double>(u.significand), u.exponent);
  return u.negative ? -m : m;
}

Real48 fromDouble(double d, bool* ok) {
  if (ok) *ok = true;
  Real48 r;
  if (!std::isfinite(d)) {
    if (ok) *ok = false;
    return r;
  }
  if (d == 0) return r;
  int e2 = 0;
  double f = std::frexp(std::fabs(d), &e2);  // |d| = f x 2^e2, f in [0.5, 1)
  // f x 2^53 is an exact 53-bit integer.
  auto whole = static_cast<std::uint64_t>(std::ldexp(f, 53));
  real48::Unpacked u = real48::roundInteger(whole, e2 - 53);
  u.negative = d < 0;
  if (real48::pack(u, r) == real48::Fit::overflow) {
    if (ok) *ok = false;
    return Real48{};
  }
  return r;
}

int compareReal(const Real48& a, const Real48& b) {
  real48::Unpacked x = real48::unpack(a);
  real48::Unpacked y = real48::unpack(b);
  bool xNeg = x.negative && !x.isZero();
  bool yNeg = y.negative && !y.isZero();
  if (xNeg != yNeg) return xNeg ? -1 : 1;
  int c = 0;
  if (x.isZero() || y.isZero()) {
    c = x.isZero() == y.isZero() ? 0 : (x.isZero() ? -1 : 1);
  } else if (x.exponent != y.exponent) {
    // Nonzero significands have their top bit at the same place, so the larger exponent alone
    // decides.
    c = x.exponent < y.exponent ? -1 : 1;
  } else if (x.significand != y.significand) {
    c = x.significand < y.significand ? -1 : 1;
  }
  // c orders the magnitudes; for two negatives the order turns round, so -2 against -1 gives -1.
  return xNeg ? -c : c;
}

}  // namespace wolbrin
