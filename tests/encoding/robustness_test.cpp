// Random and hostile texts and bit patterns: every one has a defined result.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "encoding/numbers.h"
#include "encoding/short_string.h"

namespace wolbrin {
namespace {

// A field that is not there comes as a view without data (a DATANORM line
// without its article number).
TEST(Robustness, ShortStringFromAViewWithoutData) {
  ShortString<30> s(std::string_view{});
  EXPECT_EQ(s.length(), 0u);
  s.assign(std::string_view{});
  EXPECT_TRUE(s.empty());
}

TEST(Robustness, RandomTextsToNumbers) {
  static const char kChars[] = "0123456789+-.eE$ aFfxZ\xff\x80\t";
  std::string alphabet(kChars, sizeof kChars);  // with the closing NUL byte
  std::mt19937_64 rng(31337);
  for (int i = 0; i < 50000; ++i) {
    std::size_t len = rng() % 24;
    if (i % 100 == 0) len = 200 + rng() % 56;
    std::string t;
    for (std::size_t k = 0; k < len; ++k) t.push_back(alphabet[rng() % alphabet.size()]);
    RealParse r = textToReal(t);
    ASSERT_GE(r.errorPosition, 0) << t;
    ASSERT_LE(r.errorPosition, static_cast<int>(t.size()) + 1) << t;
    if (r.errorPosition != 0) {
      ASSERT_EQ(r.value, Real48{}) << t;
    } else {
      ASSERT_TRUE(std::isfinite(toDouble(r.value)));
    }
    IntegerParse n = textToInteger(t);
    ASSERT_GE(n.errorPosition, 0);
    ASSERT_LE(n.errorPosition, static_cast<int>(t.size()) + 1) << t;
    if (n.errorPosition != 0) {
      ASSERT_EQ(n.value, 0);
    }
  }
}

TEST(Robustness, EveryBitPatternFormats) {
  std::mt19937_64 rng(2718);
  for (int i = 0; i < 20000; ++i) {
    Real48 x;
    for (auto& b : x.bytes) b = static_cast<std::uint8_t>(rng());
    int d = static_cast<int>(rng() % 14) - 1;
    std::string s = formatReal(x, 0, d);
    ASSERT_FALSE(s.empty());
    ASSERT_LE(s.size(), 1 + 40 + 1 + 11u);
    // The text reads back close to the value, within its decimals and the
    // eleven significant digits kept.
    double v = toDouble(x);
    if (std::fabs(v) < 1e30) {
      RealParse back = textToReal(s);
      ASSERT_EQ(back.errorPosition, 0) << s;
      int dd = std::clamp(d, 0, 11);
      double tolerance = 0.5000001 * std::pow(10.0, -dd) + std::fabs(v) * 1e-10;
      ASSERT_NEAR(toDouble(back.value), v, tolerance) << s;
    }
  }
}

}  // namespace
}  // namespace wolbrin
