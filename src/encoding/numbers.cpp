#include "encoding/numbers.h"

#include <algorithm>
#include <cmath>

#include "encoding/real48_arith.h"

namespace wolbrin {
namespace {

using real48::u128;
using real48::Unpacked;
using real48::bitLength;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole number from position i (an integer text, or a real's exponent): an
// optional sign, then decimal digits or "$" and hexadecimal digits. On success value holds the number and i the
// position behind it; on failure the 1-based error position is returned.
int readWholeNumber(std::string_view t, std::size_t& i, std::int32_t& value) {
  const std::size_t n = t.size();
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::uint32_t magnitude = 0;
  std::size_t first = i;
  if (i < n && t[i] == '$') {
    first = ++i;
    int significant = 0;
    for (; i < n && hexValue(t[i]) >= 0; ++i) {
      if (significant > 0 || t[i] != '0') ++significant;
      if (significant > 8) return static_cast<int>(i + 1);
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(hexValue(t[i]));
    }
  } else {
    for (; i < n && isDigit(t[i]); ++i) {
      std::uint64_t next = std::uint64_t{magnitude} * 10 + static_cast<unsigned>(t[i] - '0');
      if (next > 2147483647u) return static_cast<int>(i + 1);
      magnitude = static_cast<std::uint32_t>(next);
    }
  }
  if (i == first) return static_cast<int>(i + 1);  // no digit: at the end this is length + 1
  // Two's complement for hexadecimal values of 32 bits; a decimal magnitude is
  // at most 2^31 - 1, so the negation cannot overflow.
  std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  value = static_cast<std::int32_t>(bits);
  return 0;
}

// N = N x 10 + digit, rounded to a Real48. N is an integer of at least 2^40
// here, so its exponent is positive.
Unpacked appendDigit(const Unpacked& n, int digit) {
  u128 tens = static_cast<u128>(n.significand) * 10;
  if (n.exponent < 64) return real48::roundInteger((tens << n.exponent) + digit, 0);
  // The digit lies wholly below the round bit and cannot carry into it.
  return real48::roundInteger(tens, n.exponent);
}

// The application's reading of long texts: N accumulated digit by digit,
// N = N x 10 + digit, each step rounded to a Real48 (below 2^40 the steps
// are exact, so N is kept as an integer until then); then N x 10^e or
// N / 10^-e with the powers formed from the table, each rounded.
bool scaleByPowers(std::string_view integerPart, std::string_view fractionPart, long long e,
                    Unpacked& value) {
  std::uint64_t exact = 0;
  Unpacked rounded;
  bool isRounded = false;
  for (std::string_view part : {integerPart, fractionPart}) {
    for (char c : part) {
      const auto digit = static_cast<unsigned>(c - '0');
      if (!isRounded) {
        exact = exact * 10 + digit;  // below 2^44: exact
        if (exact < real48::kLimit) continue;
        rounded = real48::roundInteger(exact, 0);
        isRounded = true;
        continue;
      }
      // N may pass the Real48 range here; only the scaled result must fit.
      rounded = appendDigit(rounded, static_cast<int>(digit));
    }
  }
  value = isRounded ? rounded : real48::roundInteger(exact, 0);
  if (e > 38) return false;
  if (e > 0) {
    value = real48::multiply(value, real48::powerOfTen(static_cast<int>(e)));
  } else if (e < 0) {
    long long m = -e;
    if (m > 36) {
      value = real48::divide(value, real48::powerOfTen(36));
      m -= 36;
      if (m > 38) return false;
    }
    value = real48::divide(value, real48::powerOfTen(static_cast<int>(m)));
  }
  return real48::fits(value);
}

int bitLength64(std::uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

constexpr std::uint64_t kTenTo[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

// The Real48 nearest to n / 10^k, by one exact integer division (k <= 17).
Unpacked nearestQuotient(std::uint64_t n, int k) {
  if (k == 0 || n == 0) return real48::roundInteger(n, 0);
  const std::uint64_t p = kTenTo[k];
  // A quotient of at least 41 bits; the bits cut off below the round bit
  // cannot change a rounding that goes half away from zero.
  int shift = std::max(0, 42 + bitLength64(p) - bitLength64(n));
  u128 q = (static_cast<u128>(n) << shift) / p;
  return real48::roundInteger(q, -shift);
}

}  // namespace

RealParse textToReal(std::string_view t) {
  const std::size_t n = t.size();
  const auto fail = [](std::size_t position) {
    RealParse r;
    r.errorPosition = static_cast<int>(std::min<std::size_t>(position, 0x7FFFFFFF));
    return r;
  };
  std::size_t i = 0;
  while (i < n && t[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';

  // N exactly, as long as it has at most 19 significant digits.
  std::uint64_t exact = 0;
  int significant = 0;
  const auto addDigit = [&](char c) {
    if (significant == 0 && c == '0') return;
    if (++significant <= 19) exact = exact * 10 + static_cast<unsigned>(c - '0');
  };

  const std::size_t integerStart = i;
  for (; i < n && isDigit(t[i]); ++i) addDigit(t[i]);
  const std::string_view integerPart = t.substr(integerStart, i - integerStart);
  std::string_view fractionPart;
  bool point = false;
  if (i < n && t[i] == '.') {
    point = true;
    const std::size_t fractionStart = ++i;
    for (; i < n && isDigit(t[i]); ++i) addDigit(t[i]);
    fractionPart = t.substr(fractionStart, i - fractionStart);
  }
  if (integerPart.empty() && !point) return fail(i + 1);

  bool hasExponent = false;
  long long exponentPart = 0;
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    hasExponent = true;
    std::int32_t value = 0;
    int error = readWholeNumber(t, i, value);
    if (error) return fail(static_cast<std::size_t>(error));
    exponentPart = value;
  }
  if (i < n) return fail(i + 1);
  if (exponentPart < -63 || exponentPart > 63) return fail(n + 1);

  const long long fractionDigits = static_cast<long long>(fractionPart.size());
  Unpacked value;
  const long long scale = exponentPart - fractionDigits;
  if (!hasExponent && significant <= 12 && fractionDigits <= 17) {
    // The field texts of the files: N and 10^-e are exact, so the accumulation
    // gives the Real48 nearest to the decimal value, had here in one step.
    value = nearestQuotient(exact, static_cast<int>(fractionDigits));
  } else if (!scaleByPowers(integerPart, fractionPart, scale, value)) {
    return fail(n + 1);
  }
  value.negative = negative;  // the sign comes last; pack gives 0 without it
  RealParse r;
  if (real48::pack(value, r.value) == real48::Fit::overflow) return fail(n + 1);
  return r;
}

IntegerParse textToInteger(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  IntegerParse r;
  std::int32_t value = 0;
  int error = readWholeNumber(t, i, value);
  if (!error && i < t.size()) error = static_cast<int>(std::min<std::size_t>(i + 1, 0x7FFFFFFF));
  if (error) {
    r.errorPosition = error;
    return r;
  }
  r.value = value;
  return r;
}

std::string formatInteger(std::int32_t v, int width) {
  char digits[12];
  int len = 0;
  std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  do {
    digits[len++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (v < 0) digits[len++] = '-';
  std::string out;
  if (width > len) out.assign(static_cast<std::size_t>(width - len), ' ');
  for (int k = len - 1; k >= 0; --k) out.push_back(digits[k]);
  return out;
}

std::string integerToText(std::int32_t value, int width, int capacity) {
  std::string text = formatInteger(value, width);
  if (capacity < 0) capacity = 0;
  if (text.size() > static_cast<std::size_t>(capacity)) text.resize(static_cast<std::size_t>(capacity));
  return text;
}

namespace {

// Sign of a x 2^ea - b x 2^eb for positive a and b, exactly.
int compareScaled(u128 a, int ea, u128 b, int eb) {
  int la = bitLength(a) + ea;
  int lb = bitLength(b) + eb;
  if (la != lb) return la < lb ? -1 : 1;
  if (ea > eb) a <<= (ea - eb);  // both now have the same bit length
  if (eb > ea) b <<= (eb - ea);
  return a == b ? 0 : (a < b ? -1 : 1);
}

u128 powerOfFive(int p) {
  u128 r = 1;
  while (p-- > 0) r *= 5;
  return r;
}

// Exactly: |u| < 10^p, for p = -20 .. 39.
bool belowPowerOfTen(const Unpacked& u, int p) {
  if (p >= 0) return compareScaled(u.significand, u.exponent, powerOfFive(p), p) < 0;
  return compareScaled(static_cast<u128>(u.significand) * powerOfFive(-p), u.exponent - p, 1, 0) < 0;
}

constexpr std::uint64_t kPow10[13] = {1,          10,          100,          1000,
                                      10000,      100000,      1000000,      10000000,
                                      100000000,  1000000000,  10000000000,  100000000000,
                                      1000000000000};

}  // namespace

std::string formatReal(const Real48& x, int width, int decimals) {
  const int d = std::clamp(decimals, 0, 11);
  Unpacked u = real48::unpack(x);
  const bool negative = u.negative && !u.isZero();
  u.negative = false;

  // Kept digits: `kept` as a number of `keptCount` digits, the first standing
  // for 10^E.
  int E = 0;
  std::uint64_t kept = 0;
  int keptCount = 0;
  if (!u.isZero()) {
    // Values below 10^-13 keep no digit whatever d is (k = E + 1 + d < 0).
    if (belowPowerOfTen(u, -13)) {
      E = -14;
    } else {
      E = static_cast<int>(std::floor(std::log10(std::fabs(toDouble(x)))));
      E = std::clamp(E, -13, 38);
      while (E > -13 && belowPowerOfTen(u, E)) --E;
      while (E < 38 && !belowPowerOfTen(u, E + 1)) ++E;
      Unpacked s = E >= 0 ? real48::divide(u, real48::powerOfTen(E))
                          : real48::multiply(u, real48::powerOfTen(-E));
      const Unpacked& ten = real48::powerOfTen(1);
      if (s.exponent < -39) {  // below 1
        s = real48::multiply(s, ten);
        --E;
      }
      if (s.exponent > -36 || (s.exponent == -36 && s.significand >= (std::uint64_t{10} << 36))) {
        // At or above 10 after rounding: taking its digits as they are would
        // print a value ten times too small.
        s = real48::divide(s, ten);
        ++E;
      }
      // The first 12 digits of s, cut: s x 10^11 in [10^11, 10^12).
      std::uint64_t digits = static_cast<std::uint64_t>(
          (static_cast<u128>(s.significand) * kPow10[11]) >> (-s.exponent));
      int k = std::min(E + 1 + d, 11);
      if (k >= 0) {
        kept = digits / kPow10[12 - k];
        keptCount = k;
        if ((digits / kPow10[11 - k]) % 10 >= 5) {
          ++kept;
          if (kept == kPow10[k]) {
            kept = 1;
            keptCount = 1;
            ++E;
          }
        }
      }
    }
  }

  char keptDigits[12];
  for (int idx = keptCount - 1; idx >= 0; --idx, kept /= 10)
    keptDigits[idx] = static_cast<char>('0' + kept % 10);
  const auto digitAt = [&](int idx) { return idx >= 0 && idx < keptCount ? keptDigits[idx] : '0'; };

  std::string body;
  if (negative) body.push_back('-');
  if (E < 0) {
    body.push_back('0');
  } else {
    for (int idx = 0; idx <= E; ++idx) body.push_back(digitAt(idx));
  }
  if (d > 0) {
    body.push_back('.');
    for (int j = 1; j <= d; ++j) body.push_back(digitAt(E + j));
  }
  if (width > static_cast<int>(body.size())) body.insert(0, static_cast<std::size_t>(width) - body.size(), ' ');
  return body;
}

}  // namespace wolbrin
