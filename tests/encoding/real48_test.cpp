/*
 * Pins down the six-byte real number format through its conversions to and from double, its
 * ordering and its storage inside records. The conversion tests start from hand-written byte
 * images and rounding ties, then use random images, where double serves as the exact reference.
 * The last tests read and write fields at byte offsets in raw buffers and check length-prefixed
 * strings, including a damaged length byte. The generators have fixed seeds, so a failing case
 * comes up again on the next run.
 */
#include "encoding/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "encoding/bytes.h"

namespace wolbrin {
namespace {

Real48 bytesOf(std::array<std::uint8_t, 6> b) { return Real48{b}; }

struct ImageCase {
  double value;
  std::array<std::uint8_t, 6> bytes;
};

TEST(Real48, KnownImages) {
  // Byte 0 is the exponent plus 129; bytes 1 to 5 hold 39 fraction bits, lowest byte first, with
  // the sign in the top bit of byte 5. So 12.5 = 1.5625 x 2^3 gives 132 = 0x84, and the fraction
  // 0.5625 = 72/128 gives 0x48.
  const ImageCase cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {12.5, {0x84, 0, 0, 0, 0, 0x48}},
      {100, {0x87, 0, 0, 0, 0, 0x48}},
      {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {0.0, {0, 0, 0, 0, 0, 0}},
      {-1.0e30, {0xE4, 0x04, 0xCD, 0xC9, 0xF2, 0xC9}},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(fromDouble(c.value, &ok), bytesOf(c.bytes)) << c.value;
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(toDouble(bytesOf({0x81, 0, 0, 0, 0, 0x80})), -1.0);
  EXPECT_EQ(toDouble(bytesOf({0x84, 0, 0, 0, 0, 0x48})), 12.5);
  EXPECT_EQ(toDouble(NoValue), toDouble(fromDouble(-1.0e30)));
}

TEST(Real48, ZeroExponentMeansZeroWhateverTheOtherBytes) {
  Real48 junk = bytesOf({0, 0x12, 0x34, 0x56, 0x78, 0xFF});
  EXPECT_EQ(toDouble(junk), 0.0);
  EXPECT_EQ(compareReal(junk, Real48{}), 0);
  EXPECT_EQ(compareReal(junk, bytesOf({0, 1, 2, 3, 4, 5})), 0);
}

TEST(Real48, ExtremesConvertExactly) {
  Real48 smallest = bytesOf({1, 0, 0, 0, 0, 0});
  EXPECT_EQ(toDouble(smallest), std::ldexp(1.0, -128));
  Real48 largest = bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  // All 40 significand bits set, the implied leading one included; 168 is the bias 129 plus the 39
  // fraction bits.
  EXPECT_EQ(toDouble(largest), std::ldexp(std::ldexp(1.0, 40) - 1, 255 - 168));
  EXPECT_EQ(fromDouble(toDouble(largest)), largest);
  EXPECT_EQ(fromDouble(toDouble(smallest)), smallest);
}

TEST(Real48, RoundsToNearestHalfAwayFromZero) {
  const double one = 1.0;
  // The spacing of values in [1, 2). Half of it is a tie, and 2 - ulp/2 rounds up to 2.0, which
  // needs the next exponent.
  const double ulp = std::ldexp(1.0, -39);
  struct Case {
    double in;
    double out;
  } cases[] = {
      {one + ulp / 2, one + ulp},                  // tie goes up (away from zero)
      {-(one + ulp / 2), -(one + ulp)},            // and down for negatives
      {one + ulp / 2 - ulp / 1024, one},           // just below the tie
      {one + ulp + ulp / 2, one + 2 * ulp},        // tie from an odd value goes away too
      {2.0 - ulp / 2, 2.0},                        // carry into the exponent
      {one + ulp * 0.75, one + ulp},
  };
  for (const auto& c : cases) EXPECT_EQ(toDouble(fromDouble(c.in)), c.out) << c.in;
}

TEST(Real48, OutOfRange) {
  bool ok = true;
  EXPECT_EQ(fromDouble(1e39, &ok), Real48{});
  EXPECT_FALSE(ok);
  ok = true;
  fromDouble(std::numeric_limits<double>::infinity(), &ok);
  EXPECT_FALSE(ok);
  ok = true;
  fromDouble(std::numeric_limits<double>::quiet_NaN(), &ok);
  EXPECT_FALSE(ok);
  // Rounding up past the largest value overflows as well.
  ok = true;
  // 126 + 129 = 255 is already the top exponent byte, so the carry to 2^127 has no code.
  fromDouble(std::ldexp(2.0 - std::ldexp(1.0, -45), 126), &ok);
  EXPECT_FALSE(ok);
  ok = false;
  // Too small is not a failure: below 2^-128 the result is plain zero and ok is true.
  EXPECT_EQ(fromDouble(1e-40, &ok), Real48{});
  EXPECT_TRUE(ok);
  EXPECT_EQ(fromDouble(-std::ldexp(1.0, -200), &ok), Real48{});
  EXPECT_TRUE(ok);
}

TEST(Real48, RoundTripThroughDoubleIsExact) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    Real48 r;
    for (auto& b : r.bytes) b = static_cast<std::uint8_t>(rng());
    // Every image with exponent byte 0 reads as 0.0, so its other bytes cannot come back.
    if (r.bytes[0] == 0) continue;
    EXPECT_EQ(fromDouble(toDouble(r)), r);
  }
}

TEST(Real48, CompareMatchesNumericOrder) {
  std::mt19937_64 rng(777);
  for (int i = 0; i < 20000; ++i) {
    Real48 a, b;
    for (auto& x : a.bytes) x = static_cast<std::uint8_t>(rng());
    b = a;
    // Neighbours differ in few bytes; flip one to get close values too.
    b.bytes[rng() % 6] = static_cast<std::uint8_t>(rng());
    // The 40-bit significand fits a double's 53 bits, so comparing the doubles gives the true
    // order.
    double da = toDouble(a), db = toDouble(b);
    int expected = da < db ? -1 : (da > db ? 1 : 0);
    EXPECT_EQ(compareReal(a, b), expected);
    EXPECT_EQ(compareReal(b, a), -expected);
  }
  EXPECT_EQ(compareReal(fromDouble(-2), fromDouble(-1)), -1);
  EXPECT_EQ(compareReal(fromDouble(-1), Real48{}), -1);
  EXPECT_EQ(compareReal(bytesOf({0, 0, 0, 0, 0, 0x80}), Real48{}), 0);  // a "negative zero"
  EXPECT_EQ(compareReal(fromDouble(3), fromDouble(3)), 0);
}

TEST(RecordFields, LittleEndianAtOffsets) {
  std::uint8_t buf[32] = {};
  putU16(buf, 1, 0xBEEF);
  putI32(buf, 3, -2);
  putI16(buf, 7, -300);
  putBool(buf, 9, true);
  putReal(buf, 10, fromDouble(12.5));
  EXPECT_EQ(buf[1], 0xEF);
  EXPECT_EQ(buf[2], 0xBE);
  EXPECT_EQ(getU32(buf, 3), 0xFFFFFFFEu);
  EXPECT_EQ(getI32(buf, 3), -2);
  EXPECT_EQ(getI16(buf, 7), -300);
  EXPECT_EQ(buf[9], 1);
  // Any nonzero byte has to count as true, not just the 1 that putBool writes.
  buf[9] = 0x80;
  EXPECT_TRUE(getBool(buf, 9));
  EXPECT_EQ(toDouble(getReal(buf, 10)), 12.5);
  EXPECT_EQ(buf[10], 0x84);
  EXPECT_EQ(buf[15], 0x48);
}

TEST(ShortStringImage, AssignCutsAndKeepsImageSize) {
  ShortString<25> s(std::string(30, 'x').replace(0, 3, "abc"));
  EXPECT_EQ(s.length(), 25u);
  EXPECT_EQ(s.view().substr(0, 3), "abc");
  static_assert(sizeof(s.image) == 26);
  std::uint8_t rec[40];
  // The filler shows which bytes putText touches: the length at 2 and "hello" at 3 to 7, so 8 is
  // the first one left alone.
  std::memset(rec, 0xAA, sizeof rec);
  putText(rec, 2, 10, "hello");
  EXPECT_EQ(rec[2], 5);
  EXPECT_EQ(rec[8], 0xAA);  // behind the text the field keeps its bytes
  EXPECT_EQ(getText(rec, 2, 10), "hello");
  rec[2] = 200;  // damaged length byte: never read past the field
  EXPECT_EQ(getText(rec, 2, 10).size(), 10u);
  auto t = getString<10>(rec, 2);
  EXPECT_EQ(t.length(), 10u);
}

TEST(ShortStringImage, CompareBytewiseUnsigned) {
  EXPECT_LT(compareText("abc", "abd"), 0);
  EXPECT_LT(compareText("ab", "abc"), 0);
  EXPECT_EQ(compareText("abc", "abc"), 0);
  // As a signed char 0x81 would be negative and sort before "z".
  EXPECT_GT(compareText("\x81", "z"), 0);  // bytes above 127 sort high
  EXPECT_EQ(compareText("", ""), 0);
}

}  // namespace
}  // namespace wolbrin
