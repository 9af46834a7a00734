#include "workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::uint8_t patternByte(std::uint32_t seq, std::size_t i) {
  return static_cast<std::uint8_t>(' ' + (seq * 31 + i) % 95);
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

}  // namespace

std::string primaryKey(std::uint32_t seq) {
  char text[32];
  std::snprintf(text, sizeof text, "%013llu",
                4000000000000ULL + static_cast<unsigned long long>(seq) * 37);
  return text;
}

std::string secondaryKey(std::uint32_t seq) {
  std::uint32_t group = seq / 4;
  char text[32];
  std::snprintf(text, sizeof text, "%09u", group);
  std::string key = text;
  std::uint32_t h = mix(group);
  std::size_t tail = h % 17;  // 9 to 25 characters in all
  for (std::size_t i = 0; i < tail; ++i) {
    key.push_back(static_cast<char>('A' + (mix(h + static_cast<std::uint32_t>(i)) % 26)));
  }
  return key;
}

void fillRecord(std::uint32_t seq, std::uint8_t* record) {
  putText(record + kKey1Offset, primaryKey(seq));
  putText(record + kKey2Offset, secondaryKey(seq));
  std::memcpy(record + kSeqOffset, &seq, 4);
  for (std::size_t i = kPatternOffset; i < kRecordLength; ++i) record[i] = patternByte(seq, i);
}

bool recordMatches(std::uint32_t seq, const std::uint8_t* record) {
  std::uint8_t expected[kRecordLength];
  fillRecord(seq, expected);
  return std::memcmp(expected, record, kRecordLength) == 0;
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
