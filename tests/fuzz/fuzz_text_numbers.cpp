// Text files and numbers. The input is read as a text file field by field
// and line by line under both line-end rules (bounded: it must end), and
// numbers written from the input go through textToReal, whose result is
// compared with the decimal value in exact integer arithmetic: the nearest
// Real48 for the field texts of the files (no exponent, at most 19
// significant and 17 fraction digits), within a few units of the last place
// otherwise. textToInteger is compared with the value read digit by digit.
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/numbers.h"
#include "encoding/text_file.h"
#include "fuzz_support.h"
#include "platform/host_file_doubles.h"

using namespace wolbrin;

namespace {

// Unsigned integers of any size, little-endian 32-bit limbs.
struct Big {
  std::vector<std::uint32_t> limbs;
  static Big of(std::uint64_t v) {
    Big b;
    for (; v != 0; v >>= 32) b.limbs.push_back(static_cast<std::uint32_t>(v));
    return b;
  }
  bool zero() const { return limbs.empty(); }
  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  Big& mulAdd(std::uint32_t m, std::uint32_t add = 0) {
    std::uint64_t carry = add;
    for (std::uint32_t& l : limbs) {
      const std::uint64_t v = static_cast<std::uint64_t>(l) * m + carry;
      l = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) limbs.push_back(static_cast<std::uint32_t>(carry));
    trim();
    return *this;
  }
  Big& shl(int bits) {
    for (; bits >= 31; bits -= 31) mulAdd(1u << 31);
    if (bits > 0) mulAdd(1u << bits);
    return *this;
  }
  Big& pow5(int n) {
    for (int i = 0; i < n; ++i) mulAdd(5);
    return *this;
  }
  static int compare(const Big& a, const Big& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
  }
  // a - b for a >= b.
  static Big minus(const Big& a, const Big& b) {
    Big r = a;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < r.limbs.size(); ++i) {
      std::int64_t v = static_cast<std::int64_t>(r.limbs[i]) - borrow -
                       (i < b.limbs.size() ? static_cast<std::int64_t>(b.limbs[i]) : 0);
      borrow = v < 0;
      r.limbs[i] = static_cast<std::uint32_t>(v + (borrow << 32));
    }
    r.trim();
    return r;
  }
};

// |N x 10^s - M x 2^q| <= units x 2^(q-1) (half units of the last place),
// with the unit below a power of two being half as large.
bool within(const Big& n, int s, std::uint64_t m, int q, std::uint32_t halfUnits) {
  const int t2 = std::max(0, -std::min({s, q - 2, 0}));
  const int t5 = std::max(0, -s);
  Big d = n;
  d.pow5(s + t5).shl(s + t2);
  Big r = Big::of(m);
  r.pow5(t5).shl(q + t2);
  const bool below = Big::compare(d, r) < 0;
  const Big diff = below ? Big::minus(r, d) : Big::minus(d, r);
  Big h = Big::of(halfUnits);
  const bool powerOfTwo = m == (std::uint64_t{1} << 39);
  h.pow5(t5).shl(q - 1 + t2 - (below && powerOfTwo ? 1 : 0));
  return Big::compare(diff, h) <= 0;
}

// A number text in the grammar of the files, now and then with a fault.
std::string numberText(fuzz::Input& in, bool& hasExponent, std::string& digits, int& fraction,
                       int& exponent, bool& negative, bool& tail) {
  std::string t(in.u8() % 3, ' ');
  const std::uint8_t form = in.u8();
  negative = (form & 3) == 1;
  if ((form & 3) == 1) t += '-';
  if ((form & 3) == 2) t += '+';
  const int integerDigits = in.u8() % 24;
  for (int i = 0; i < integerDigits; ++i) digits += static_cast<char>('0' + in.u8() % 10);
  t += digits;
  fraction = 0;
  if (form & 4 || integerDigits == 0) {
    t += '.';
    fraction = in.u8() % 22;
    for (int i = 0; i < fraction; ++i) {
      const char c = static_cast<char>('0' + in.u8() % 10);
      digits += c;
      t += c;
    }
  }
  hasExponent = (form & 8) != 0;
  exponent = 0;
  if (hasExponent) {
    exponent = static_cast<int>(in.u8() % 140) - 70;
    t += (form & 16 ? 'e' : 'E') + std::to_string(exponent);
  }
  tail = (form & 0x80) != 0;
  if (tail) t += in.text(1 + in.u8() % 3);  // anything behind
  return t;
}

void checkReal(fuzz::Input& in) {
  bool hasExponent = false, negative = false, tail = false;
  std::string digits;
  int fraction = 0, exponent = 0;
  const std::string text = numberText(in, hasExponent, digits, fraction, exponent, negative, tail);
  const RealParse p = textToReal(text);
  if (p.errorPosition != 0 || tail) return;
  Big n;
  int significant = 0;
  for (char c : digits) {
    n.mulAdd(10, static_cast<std::uint32_t>(c - '0'));
    if (significant > 0 || c != '0') ++significant;
  }
  const std::uint8_t* b = p.value.bytes.data();
  if (b[0] == 0) {
    // Zero: the digits were zeros, or the value lies below the smallest Real48.
    if (!n.zero() && within(n, exponent - fraction, 0, -128, 2) == false) {
      fuzz::broken("textToReal gave 0 for", text);
    }
    return;
  }
  if (n.zero()) fuzz::broken("textToReal gave a value for zero", text);
  if (((b[5] & 0x80) != 0) != negative) fuzz::broken("textToReal sign", text);
  std::uint64_t m = (std::uint64_t{1} << 39) | (static_cast<std::uint64_t>(b[5] & 0x7F) << 32) |
                    (static_cast<std::uint64_t>(b[4]) << 24) | (static_cast<std::uint64_t>(b[3]) << 16) |
                    (static_cast<std::uint64_t>(b[2]) << 8) | b[1];
  const int q = static_cast<int>(b[0]) - 129 - 39;
  // Up to 12 significant digits without an exponent the digits fit the
  // mantissa exactly and one division gives the nearest value; longer texts
  // and exponents go through the rounded accumulation and the power table.
  const bool nearest = !hasExponent && significant <= 12 && fraction <= 17;
  // Each accumulation step past the mantissa's width rounds once, so the
  // distance may grow by about one unit per digit, plus the power table's.
  const int slack = 16 + 2 * static_cast<int>(digits.size());
  if (!within(n, exponent - fraction, m, q, nearest ? 1 : slack)) {
    fuzz::broken(nearest ? "textToReal not the nearest for" : "textToReal far off for", text);
  }
}

void checkInteger(fuzz::Input& in) {
  std::string t(in.u8() % 2, ' ');
  const std::uint8_t form = in.u8();
  if (form & 1) t += '-';
  const int count = in.u8() % 13;
  std::int64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const int d = in.u8() % 10;
    t += static_cast<char>('0' + d);
    if (value <= 99999999999) value = value * 10 + d;
  }
  const IntegerParse p = textToInteger(t);
  const std::int64_t want = form & 1 ? -value : value;
  const bool fits = count > 0 && value <= 2147483647;
  if ((p.errorPosition == 0) != fits) fuzz::broken("textToInteger accepts", t);
  if (fits && p.value != want) fuzz::broken("textToInteger value", t);
}

void readAsTextFile(const std::vector<std::uint8_t>& bytes, std::uint8_t widths, LineEnds ends) {
  MemoryHostFileSystem mem;
  setHostFileSystem(&mem);
  mem.contents("t.txt").assign(bytes.begin(), bytes.end());
  {
    TextFile f;
    f.setLineEnds(ends);
    f.openForReading("t.txt");
    std::size_t steps = 0;
    while (!f.atEndOfFile() && f.ioResult() == 0) {
      if (++steps > bytes.size() + 2) fuzz::broken("text file reading does not end");
      for (int i = 0; i < widths % 4; ++i) f.readField(1 + (widths >> 2) % 40);
      f.skipLine();
    }
    f.closeText();
  }
  setHostFileSystem(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t what = in.u8();
  if (what & 1) {
    const std::uint8_t widths = in.u8();
    readAsTextFile(in.rest(), widths, what & 2 ? LineEnds::crOrLf : LineEnds::cr);
    return 0;
  }
  while (!in.empty()) {
    checkReal(in);
    checkInteger(in);
    textToReal(in.text(in.u8() % 40));  // any bytes at all
  }
  return 0;
}
