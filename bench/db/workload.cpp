#include "workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kKey1Offset = 0;
constexpr std::size_t kKey2Offset = 26;
constexpr std::size_t kSeqOffset = 52;
constexpr std::size_t kPatternOffset = 56;

void putText(std::uint8_t* at, const std::string& text) {
  at[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
  std::memset(at + 1 + text.size(), ' ', kKeyLength - text.size());
}

// The pattern after the keys: byte i of record seq is ' ' + (seq x 31 + i)
// mod 95, taken as one copy from a table so that making and checking records
// costs little next to the stores' work.
constexpr std::size_t kPatternLength = kRecordLength - kPatternOffset;

const std::uint8_t* patternOf(std::uint32_t seq) {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(95 + kPatternLength);
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<std::uint8_t>(' ' + j % 95);
    return t;
  }();
  return table.data() + (static_cast<std::uint64_t>(seq) * 31 + kPatternOffset) % 95;
}

// A short pseudo-random value per group of records, for the length and the
// letters of key 2.
std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// value in exactly width decimal digits, with leading zeros (keys are made
// for every operation, so this avoids the cost of printf).
std::string digits(std::uint64_t value, int width) {
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value != 0; --i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return text;
}

}  // namespace

std::string primaryKey(std::uint32_t seq) {
  return digits(4000000000000ULL + static_cast<std::uint64_t>(seq) * 37, 13);
}

std::string secondaryKey(std::uint32_t seq) {
  std::uint32_t group = seq / 4;
  std::string key = digits(group, 9);
  std::uint32_t h = mix(group);
  std::size_t tail = h % 17;  // 9 to 25 characters in all
  for (std::size_t i = 0; i < tail; ++i) {
    key.push_back(static_cast<char>('A' + (mix(h + static_cast<std::uint32_t>(i)) % 26)));
  }
  return key;
}

namespace {

// Keys and sequence number: the first kPatternOffset bytes.
void fillHead(std::uint32_t seq, std::uint8_t* record) {
  putText(record + kKey1Offset, primaryKey(seq));
  putText(record + kKey2Offset, secondaryKey(seq));
  std::memcpy(record + kSeqOffset, &seq, 4);
}

}  // namespace

void fillRecord(std::uint32_t seq, std::uint8_t* record) {
  fillHead(seq, record);
  std::memcpy(record + kPatternOffset, patternOf(seq), kPatternLength);
}

bool recordMatches(std::uint32_t seq, const std::uint8_t* record) {
  std::uint8_t head[kPatternOffset];
  fillHead(seq, head);
  return std::memcmp(head, record, kPatternOffset) == 0 &&
         std::memcmp(record + kPatternOffset, patternOf(seq), kPatternLength) == 0;
}

std::uint32_t sequenceOf(const std::uint8_t* record) {
  std::uint32_t seq;
  std::memcpy(&seq, record + kSeqOffset, 4);
  return seq;
}

const char* orderName(KeyOrder order) {
  return order == KeyOrder::random ? "random" : "ascending";
}

Permutation::Permutation(std::uint32_t n, bool shuffled, std::uint32_t seed)
    : n_(n), shuffled_(shuffled) {
  while (bits_ < 32 && (std::uint64_t{1} << bits_) < n) ++bits_;
  mask_ = bits_ >= 32 ? 0xFFFFFFFFU : (1U << bits_) - 1;
  mul1_ = mix(seed) | 1;
  add1_ = mix(seed + 1);
  mul2_ = mix(seed + 2) | 1;
  add2_ = mix(seed + 3);
}

// A bijection on bits_-bit numbers: odd multiplications and right xor-shifts
// are each invertible modulo 2^bits_.
std::uint32_t Permutation::scramble(std::uint32_t x) const {
  for (int round = 0; round < 2; ++round) {
    x = (x * mul1_ + add1_) & mask_;
    x ^= x >> (bits_ / 2 + 1);
    x = (x * mul2_ + add2_) & mask_;
    x ^= x >> (bits_ / 3 + 1);
  }
  return x;
}

std::uint32_t Permutation::operator()(std::uint32_t i) const {
  if (!shuffled_) return i;
  // Cycle-walking keeps the bijection inside 0 to n-1.
  std::uint32_t x = scramble(i);
  while (x >= n_) x = scramble(x);
  return x;
}

Permutation insertionOrder(std::uint32_t n, KeyOrder order) {
  return Permutation(n, order == KeyOrder::random, 20240611);
}

Permutation lookupOrder(std::uint32_t n) { return Permutation(n, true, 4711); }

void failCheck(const std::string& message) {
  std::fprintf(stderr, "db_bench: check failed: %s\n", message.c_str());
  std::exit(2);
}

}  // namespace bench
