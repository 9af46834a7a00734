#include "encoding/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace wolbrin {
namespace {

using Bytes = std::array<std::uint8_t, 6>;

Real48 real(double d) { return fromDouble(d); }

struct RealCase {
  std::string text;
  double value;
  int errorPosition;
};

TEST(TextToReal, Examples) {
  const RealCase cases[] = {
      {"12.50", 12.5, 0},
      {"   12.50", 12.5, 0},
      {"12.50 ", 0, 6},
      {"12,50", 0, 3},
      {"", 0, 1},
      {".", 0, 0},
      {"-.5", -0.5, 0},
      {"1E3", 1000, 0},
      {"1e3", 1000, 0},
      {"+7", 7, 0},
      {"-0", 0, 0},
      {"5.", 5, 0},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"+", 0, 2},
      {"1E", 0, 3},
      {"1E+", 0, 4},
      {"1Ex", 0, 3},
      {"1E$", 0, 4},
      {"1E$A", 1e10, 0},
      {"1E-$2", 0.01, 0},
      {"1E63", 0, 5},   // overflows
      {"1E64", 0, 5},   // exponent out of range
      {"1E-64", 0, 6},
      {"1E38", 1e38, 0},
      {"1E-39", 0, 0},  // scale -39 is formed as 10^36 then 10^3: tiny, becomes 0
      {"1E-40", 0, 0},
      {"2E38", 0, 5},   // too large for a Real48
      {"E5", 0, 1},
      {"$10", 0, 1},
      {"1.2.3", 0, 4},
      {"\t1", 0, 1},    // only blanks are skipped
      {"1 2", 0, 2},
      {"1E2147483648", 0, 12},  // the exponent's magnitude overflows at its last digit
      {"12.50\x1a", 0, 6},
      {std::string("1\0", 2), 0, 2},
  };
  for (const auto& c : cases) {
    RealParse r = textToReal(c.text);
    EXPECT_EQ(r.errorPosition, c.errorPosition) << '"' << c.text << '"';
    EXPECT_EQ(r.value, real(c.value)) << '"' << c.text << '"';
  }
  EXPECT_EQ(textToReal("12.50").value.bytes, (Bytes{0x84, 0, 0, 0, 0, 0x48}));
  EXPECT_EQ(textToReal("19.99").value.bytes, (Bytes{0x85, 0xB8, 0x1E, 0x85, 0xEB, 0x1F}));
  // The "not given" marker survives being written in the exports' exponent
  // form and read back. Texts with an exponent part follow the digit-by-digit
  // accumulation, so other spellings of 10^30 can end one unit higher.
  EXPECT_EQ(textToReal("-1.0000000000E+30").value, NoValue);
  EXPECT_EQ(textToReal("-1E30").value.bytes, (Bytes{0xE4, 0x05, 0xCD, 0xC9, 0xF2, 0xC9}));
  EXPECT_EQ(textToReal("  -100000000000E19").value.bytes, (Bytes{0xE4, 0x05, 0xCD, 0xC9, 0xF2, 0xC9}));
  EXPECT_EQ(textToReal("2.5E-1").value, real(0.25));
  EXPECT_NEAR(toDouble(textToReal("1E-38").value), 1e-38, 1e-38 * 2e-12);
  EXPECT_EQ(textToReal("-0.0").value.bytes, (Bytes{}));  // the sign comes last: plain 0
}

TEST(TextToReal, StrangeTextsHaveDefinedResults) {
  std::vector<std::string> texts = {
      std::string(255, '9'),                     // far too large
      "0." + std::string(254, '0'),              // zero with a scale beyond the table
      "0." + std::string(60, '0') + "1",         // tiny
      "0." + std::string(80, '0') + "1",         // scale outside the table: fails
      std::string(255, ' '),
      std::string(255, '\xff'),
      std::string(3, '\0'),
      "1E-$FFFFFFFF",                            // two's complement -1, negated: 10
      "1E$123456789",                            // nine significant hex digits
      "-$",
      "99999999999999999999999.5",
  };
  for (const auto& t : texts) {
    RealParse r = textToReal(t);
    if (r.errorPosition != 0) {
      EXPECT_EQ(r.value, Real48{}) << t;
    }
    EXPECT_GE(r.errorPosition, 0);
    EXPECT_LE(r.errorPosition, static_cast<int>(t.size()) + 1);
  }
  EXPECT_EQ(textToReal(std::string(255, '9')).errorPosition, 256);
  EXPECT_EQ(textToReal("0." + std::string(254, '0')).errorPosition, 257);
  EXPECT_EQ(textToReal("1E-$FFFFFFFF").value, real(10));
  EXPECT_EQ(textToReal("1E$123456789").errorPosition, 12);
  EXPECT_EQ(textToReal(std::string(3, '\0')).errorPosition, 1);
  EXPECT_NEAR(toDouble(textToReal("0." + std::string(60, '0') + "1").value), 0, 1e-60);
}

TEST(TextToReal, LongerDigitStringsStayClose) {
  // More than 12 significant digits: each accumulation step past 2^40 may
  // round by half a unit of the last place, so the error grows with the digits.
  const char* texts[] = {"1234567890123456789", "0.12345678901234567890123",
                         "3.14159265358979323846", "123456789012345678901234567890",
                         // digit strings beyond the Real48 range whose value fits
                         "30381265597000000000000000000.00000000000",
                         "10000000000000000000000000000000000000000E-10"};
  for (const char* t : texts) {
    RealParse r = textToReal(t);
    ASSERT_EQ(r.errorPosition, 0) << t;
    double expected = std::strtod(t, nullptr);
    const double steps = static_cast<double>(std::strlen(t));
    EXPECT_NEAR(toDouble(r.value), expected, std::fabs(expected) * steps * 1e-12) << t;
  }
}

struct IntCase {
  std::string text;
  std::int32_t value;
  int errorPosition;
};

TEST(TextToInteger, Examples) {
  const IntCase cases[] = {
      {"255", 255, 0},
      {" -1", -1, 0},
      {"$FF", 255, 0},
      {"$ff", 255, 0},
      {"2147483647", 2147483647, 0},
      {"2147483648", 0, 10},
      {"-2147483648", 0, 11},
      {"-2147483647", -2147483647, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"$000000001", 1, 0},  // leading zeros are not significant
      {"$100000000", 0, 10},
      {"-$10", -16, 0},
      {"", 0, 1},
      {"  ", 0, 3},
      {"$", 0, 2},
      {"+", 0, 2},
      {"-", 0, 2},
      {"12a", 0, 3},
      {"1.0", 0, 2},
      {"$G", 0, 2},
      {"00042", 42, 0},
      {"99999999999999999999", 0, 10},
  };
  for (const auto& c : cases) {
    IntegerParse r = textToInteger(c.text);
    EXPECT_EQ(r.errorPosition, c.errorPosition) << '"' << c.text << '"';
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
  }
}

TEST(IntegerText, WidthsAndCapacity) {
  EXPECT_EQ(formatInteger(7, 3), "  7");
  EXPECT_EQ(formatInteger(1234, 3), "1234");
  EXPECT_EQ(formatInteger(0, 0), "0");
  EXPECT_EQ(formatInteger(-45, 5), "  -45");
  EXPECT_EQ(formatInteger(INT32_MIN, 0), "-2147483648");
  EXPECT_EQ(formatInteger(5, -3), "5");
  EXPECT_EQ(integerToText(12345, 0, 3), "123");
  EXPECT_EQ(integerToText(-12345, 0, 3), "-12");
  EXPECT_EQ(integerToText(7, 5, 3), "   ");
  EXPECT_EQ(integerToText(7, 5, 10), "    7");
  EXPECT_EQ(integerToText(7, 0, 0), "");
  EXPECT_EQ(integerToText(7, 0, -1), "");
}

struct FormatCase {
  double value;
  int width;
  int decimals;
  std::string text;
};

TEST(FormatReal, HandWorked) {
  const FormatCase cases[] = {
      {12.5, 19, 2, std::string(14, ' ') + "12.50"},
      {-3, 19, 2, std::string(14, ' ') + "-3.00"},
      {0.125, 0, 2, "0.13"},
      {-0.125, 0, 2, "-0.13"},
      {-0.001, 0, 2, "-0.00"},  // the minus sign stays
      {0, 19, 2, std::string(15, ' ') + "0.00"},
      {1234567.875, 0, 2, "1234567.88"},
      {123456789012.5, 0, 2, "123456789010.00"},
      {1e15, 19, 2, "1000000000000000.00"},
      // The kept digits of the rounded quotient decide, not the binary value:
      // 8252.075 is stored as 8252.07500000298.., its quotient by 1000 has
      // the digits 825207499999; 4136.805 is stored below its text but gives
      // 413680500000.
      {8252.075, 0, 2, "8252.07"},
      {4136.805, 0, 2, "4136.81"},
      {99.875, 0, 2, "99.88"},
      // Carries out of the first kept digit.
      {9.999, 0, 2, "10.00"},
      {0.9999, 0, 3, "1.000"},
      {-0.5, 0, 0, "-1"},
      {0.4, 0, 0, "0"},
      {0.006, 0, 2, "0.01"},
      {0.0049, 0, 2, "0.00"},
      // At most 11 digits: 98765432109824 has quotient digits 987654321097.
      {98765432109824.0, 0, 2, "98765432110000.00"},
      {0.5, 0, 15, "0.50000000000"},  // d is limited to 11
      {1.5, 0, -2, "2"},              // a negative d counts as 0
      {1e-30, 0, 11, "0.00000000000"},
      {-1e-30, 0, 2, "-0.00"},
      {2.5e-12, 0, 11, "0.00000000000"},
      {6e-12, 0, 11, "0.00000000001"},
      {1.7e38, 0, 0, "170000000000000000000000000000000000000"},
      {-1e30, 19, 2, "-1000000000000000000000000000000.00"},
      {12.5, 3, 2, "12.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatReal(real(c.value), c.width, c.decimals), c.text) << c.value;
}

TEST(FormatReal, QuotientRoundedUpToTen) {
  // The Real48 nearest to 10^20 lies just below it; divided by 10^19 it
  // rounds to 10. Its digits must be read as 1.0 x 10^20, not 1.0 x 10^19.
  Real48 nearTen20 = textToReal("1E20").value;
  ASSERT_LT(toDouble(nearTen20), 1e20);
  EXPECT_EQ(formatReal(nearTen20, 0, 2), "100000000000000000000.00");
  // The same at the small end: 0.001 lies just below, times 10^4 gives 10.
  Real48 milli = textToReal("0.001").value;
  ASSERT_LT(toDouble(milli), 0.001);
  EXPECT_EQ(formatReal(milli, 0, 11), "0.00100000000");
  EXPECT_EQ(formatReal(milli, 0, 3), "0.001");
}

TEST(FormatReal, TwoDecimalsRoundTripThroughText) {
  std::mt19937_64 rng(4242);
  for (int i = 0; i < 5000; ++i) {
    long long cents = static_cast<long long>(rng() % 200000000000ull) - 100000000000ll;
    std::string text = std::to_string(cents / 100) + "." +
                       std::to_string(std::llabs(cents % 100) / 10) + std::to_string(std::llabs(cents % 10));
    if (cents < 0 && cents > -100) text = "-" + text;
    Real48 v = textToReal(text).value;
    std::string back = formatReal(v, 0, 2);
    EXPECT_EQ(back, cents == 0 ? "0.00" : text) << text;
  }
}

// ---- Exact check of "nearest Real48", with a small bignum of its own. ----

struct Big {
  std::vector<std::uint32_t> limb;  // little-endian base 2^32
  explicit Big(std::uint64_t v = 0) {
    while (v) {
      limb.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }
  void trim() {
    while (!limb.empty() && limb.back() == 0) limb.pop_back();
  }
  Big& mulSmall(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (auto& x : limb) {
      std::uint64_t p = std::uint64_t{x} * m + carry;
      x = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry) limb.push_back(static_cast<std::uint32_t>(carry));
    return *this;
  }
  Big& shiftLeft(int bits) {
    for (; bits >= 32; bits -= 32) limb.insert(limb.begin(), 0u);
    if (bits) {
      std::uint32_t carry = 0;
      for (auto& x : limb) {
        std::uint32_t next = x >> (32 - bits);
        x = (x << bits) | carry;
        carry = next;
      }
      if (carry) limb.push_back(carry);
    }
    trim();
    return *this;
  }
};

int compare(const Big& a, const Big& b) {
  if (a.limb.size() != b.limb.size()) return a.limb.size() < b.limb.size() ? -1 : 1;
  for (std::size_t i = a.limb.size(); i-- > 0;)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

Big absDiff(const Big& a, const Big& b) {
  const Big& hi = compare(a, b) >= 0 ? a : b;
  const Big& lo = compare(a, b) >= 0 ? b : a;
  Big r = hi;
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < r.limb.size(); ++i) {
    std::int64_t d = std::int64_t{r.limb[i]} - (i < lo.limb.size() ? lo.limb[i] : 0) - borrow;
    borrow = d < 0;
    r.limb[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  r.trim();
  return r;
}

// A positive Real48 as significand x 2^exponent, read straight from its bytes.
struct Candidate {
  std::uint64_t significand;
  int exponent;
};

Candidate fromBytes(const Real48& r) {
  std::uint64_t m = 0;
  for (int i = 5; i >= 1; --i) m = (m << 8) | r.bytes[i];
  m &= (std::uint64_t{1} << 39) - 1;
  return {m | (std::uint64_t{1} << 39), r.bytes[0] - 129 - 39};
}

// |candidate - digits / 10^scale| x 10^scale x 2^shift, exactly.
Big distance(const Candidate& c, const std::string& digits, int scale, int shift) {
  Big value(c.significand);
  for (int i = 0; i < scale; ++i) value.mulSmall(10);
  value.shiftLeft(c.exponent + shift);
  Big target(0);
  for (char ch : digits) {
    target.mulSmall(10);
    Big d(static_cast<std::uint64_t>(ch - '0'));
    // add a digit: target += d (d < 10)
    std::uint64_t carry = d.limb.empty() ? 0 : d.limb[0];
    for (std::size_t i = 0; carry && i < target.limb.size(); ++i) {
      std::uint64_t s = std::uint64_t{target.limb[i]} + carry;
      target.limb[i] = static_cast<std::uint32_t>(s);
      carry = s >> 32;
    }
    if (carry) target.limb.push_back(static_cast<std::uint32_t>(carry));
  }
  target.shiftLeft(shift);
  return absDiff(value, target);
}

TEST(TextToReal, NearestForFieldTexts) {
  std::mt19937_64 rng(20240611);
  for (int iter = 0; iter < 30000; ++iter) {
    int total = 1 + static_cast<int>(rng() % 12);  // significant digits of N
    std::string digits;
    digits.push_back(static_cast<char>('1' + rng() % 9));
    for (int i = 1; i < total; ++i) digits.push_back(static_cast<char>('0' + rng() % 10));
    // Fraction digits: up to 17, possibly with leading zeros.
    int fraction = static_cast<int>(rng() % 18);
    std::string text;
    if (fraction >= total) {
      text = "0." + std::string(static_cast<std::size_t>(fraction - total), '0') + digits;
    } else {
      text = digits.substr(0, static_cast<std::size_t>(total - fraction));
      if (fraction > 0 || rng() % 2) {
        text += '.';
        text += digits.substr(static_cast<std::size_t>(total - fraction));
      }
    }
    if (rng() % 4 == 0) text.insert(0, rng() % 6, ' ');

    RealParse r = textToReal(text);
    ASSERT_EQ(r.errorPosition, 0) << text;
    ASSERT_NE(r.value.bytes[0], 0) << text;
    Candidate c = fromBytes(r.value);
    Candidate up = c.significand + 1 == (std::uint64_t{1} << 40)
                       ? Candidate{std::uint64_t{1} << 39, c.exponent + 1}
                       : Candidate{c.significand + 1, c.exponent};
    Candidate down = c.significand == (std::uint64_t{1} << 39)
                         ? Candidate{(std::uint64_t{1} << 40) - 1, c.exponent - 1}
                         : Candidate{c.significand - 1, c.exponent};
    int shift = std::max(0, -down.exponent);
    Big dc = distance(c, digits, fraction, shift);
    Big du = distance(up, digits, fraction, shift);
    Big dd = distance(down, digits, fraction, shift);
    // Nearer than both neighbours; a tie only with the smaller one (halfway
    // values go away from zero).
    EXPECT_LT(compare(dc, du), 0) << text;
    EXPECT_LE(compare(dc, dd), 0) << text;
  }
}

TEST(TextToReal, HalfwayGoesAwayFromZero) {
  // Above 2^40 the Real48 values are 2 apart: 2^40 + 1 lies halfway.
  EXPECT_EQ(toDouble(textToReal("1099511627777").value), 1099511627778.0);
  EXPECT_EQ(toDouble(textToReal("-1099511627777.0").value), -1099511627778.0);
  // 18 digits: accumulated digit by digit, N passes 2^40 and is rounded at
  // every further step, which ends above the nearest value.
  EXPECT_EQ(toDouble(textToReal("1099511627776.99999").value), 1099511627778.0);
  EXPECT_EQ(toDouble(textToReal("1099511627779").value), 1099511627780.0);
}

}  // namespace
}  // namespace wolbrin
