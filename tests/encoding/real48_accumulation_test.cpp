// textToReal for texts of more than 12 significant digits or with an
// exponent part: the digits are accumulated one by one, N = N x 10 + digit,
// each step rounded to a Real48, and the scale is applied with powers formed
// from the table T of the nearest values to 10^(4q). Checked against a model
// of that accumulation written here from scratch in exact integer arithmetic.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoding/numbers.h"

namespace wolbrin {
namespace {

__extension__ typedef unsigned __int128 u128;

int bits(u128 v) {
  int n = 0;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

// sig x 2^exp with sig in [2^39, 2^40), or sig 0.
struct Model {
  u128 sig = 0;
  int exp = 0;
};

// The nearest 40-bit significand to v x 2^exp; halfway goes up (away from 0).
Model nearest(u128 v, int exp) {
  if (v == 0) return {};
  const int n = bits(v);
  if (n <= 40) return {v << (40 - n), exp - (40 - n)};
  const int drop = n - 40;
  u128 kept = (v >> drop) + ((v >> (drop - 1)) & 1);
  exp += drop;
  if (kept == u128{1} << 40) {
    kept >>= 1;
    ++exp;
  }
  return {kept, exp};
}

Model times(const Model& a, const Model& b) { return nearest(a.sig * b.sig, a.exp + b.exp); }
Model over(const Model& a, const Model& b) { return nearest((a.sig << 87) / b.sig, a.exp - b.exp - 87); }

Model power(int p) {
  u128 t = 1;
  for (int i = 0; i < 4 * (p / 4); ++i) t *= 10;
  Model v = nearest(t, 0);
  for (int i = 0; i < p % 4; ++i) v = nearest(v.sig * 10, v.exp);
  return v;
}

// digits: all integer and fraction digits; scale: the exponent part minus
// the number of fraction digits.
Model accumulate(const std::string& digits, int scale) {
  Model n;
  for (char c : digits) {
    const u128 whole = n.sig == 0 ? 0 : n.exp >= 0 ? n.sig << n.exp : n.sig >> -n.exp;
    n = nearest(whole * 10 + static_cast<unsigned>(c - '0'), 0);
  }
  if (scale > 0) return times(n, power(scale));
  if (scale < -36) {
    n = over(n, power(36));
    scale += 36;
  }
  return scale < 0 ? over(n, power(-scale)) : n;
}

Real48 packed(const Model& m, bool negative) {
  Real48 r{};
  if (m.sig == 0) return r;
  const auto mantissa = static_cast<std::uint64_t>(m.sig - (u128{1} << 39));
  r.bytes[0] = static_cast<std::uint8_t>(m.exp + 39 + 129);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * (i - 1)));
  if (negative) r.bytes[5] |= 0x80;
  return r;
}

// The model's value of a text "[-]digits[.digits][E[-]n]".
Real48 modelOf(const std::string& text) {
  std::string digits;
  int fraction = 0, exponent = 0;
  bool point = false;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  for (; i < text.size() && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    digits.push_back(text[i]);
    if (point) ++fraction;
  }
  if (i < text.size()) exponent = std::stoi(text.substr(i + 1));
  return packed(accumulate(digits, exponent - fraction), negative);
}

TEST(TextToRealSteps, ExamplesWhereTheNearestValueIsNotTheResult) {
  using Bytes = std::array<std::uint8_t, 6>;
  // The model's bytes, and the ones an exact rational reckoning of the same
  // steps gives (each a few units from the nearest value in the last place).
  const std::pair<const char*, Bytes> cases[] = {
      {"0.47231929976219868", {0x7F, 0x81, 0xD3, 0xD5, 0xD3, 0x71}},
      {"62457081877473.04", {0xAE, 0x4E, 0xB7, 0xB0, 0x37, 0x63}},
      {"5.80E32", {0xED, 0x40, 0x9A, 0x08, 0xC5, 0x64}},
      {"-100000000000E19", {0xE4, 0x05, 0xCD, 0xC9, 0xF2, 0xC9}},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(modelOf(text).bytes, bytes) << text;
    EXPECT_EQ(textToReal(text).value.bytes, bytes) << text;
  }
  // The form the exports write for "no value" still reads back as it.
  EXPECT_EQ(textToReal("-1.0000000000E+30").value, NoValue);
}

TEST(TextToRealSteps, LongDigitStringsAndExponentsFollowTheSteps) {
  std::mt19937_64 rng(20261224);
  for (int iter = 0; iter < 20000; ++iter) {
    const int total = 1 + static_cast<int>(rng() % 22);
    std::string digits(1, static_cast<char>('1' + rng() % 9));
    for (int i = 1; i < total; ++i) digits.push_back(static_cast<char>('0' + rng() % 10));
    const int fraction = static_cast<int>(rng() % static_cast<unsigned>(total + 1));
    std::string text = digits.substr(0, static_cast<std::size_t>(total - fraction));
    if (text.empty()) text.push_back('0');
    if (fraction > 0) text.append(1, '.').append(digits, static_cast<std::size_t>(total - fraction));
    const bool withExponent = total <= 12 || rng() % 2;
    int exponent = static_cast<int>(rng() % 61) - 30;
    const int magnitude = total - fraction - 1 + exponent;  // stays inside the Real48 range
    if (magnitude > 36 || magnitude < -36) exponent = 0;
    if (withExponent) text.append(1, 'E').append(std::to_string(exponent));
    if (rng() % 3 == 0) text.insert(text.begin(), '-');
    const RealParse r = textToReal(text);
    ASSERT_EQ(r.errorPosition, 0) << text;
    ASSERT_EQ(r.value.bytes, modelOf(text).bytes) << text;
  }
}

}  // namespace
}  // namespace wolbrin
