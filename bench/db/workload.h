// The work both stores do in one benchmark run: N article records of 1331
// bytes with two keys, inserted in random or ascending key order, then looked
// up one by one and scanned in key order. Records and keys are derived from
// the record's sequence number, so every result can be checked without a
// second copy of the data.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

constexpr std::size_t kRecordLength = 1331;
constexpr int kKeyLength = 25;

// Key 1: unique, 13 digits, ascending with the sequence number.
std::string primaryKey(std::uint32_t seq);
// Key 2: up to 25 characters, shared by four neighbouring records, ascending
// (not strictly) with the sequence number; its length varies from 9 to 25.
std::string secondaryKey(std::uint32_t seq);
// Record image of sequence number seq: both keys as length-prefixed texts at
// offsets 0 and 26, the sequence number at 52, then a pattern of seq.
void fillRecord(std::uint32_t seq, std::uint8_t* record);
// True when the record is exactly fillRecord(seq).
bool recordMatches(std::uint32_t seq, const std::uint8_t* record);
// Sequence number stored in a record image.
std::uint32_t sequenceOf(const std::uint8_t* record);

enum class KeyOrder { random, ascending };
const char* orderName(KeyOrder order);

// A fixed permutation of 0 to n-1, computed per position without a table so
// that the harness's own memory does not grow with n (the engine's peak RSS
// is one of the figures). Unshuffled it is the identity.
class Permutation {
 public:
  Permutation(std::uint32_t n, bool shuffled, std::uint32_t seed);
  std::uint32_t operator()(std::uint32_t i) const;

 private:
  std::uint32_t scramble(std::uint32_t x) const;
  std::uint32_t n_;
  bool shuffled_;
  int bits_ = 1;
  std::uint32_t mask_ = 1;
  std::uint32_t mul1_, add1_, mul2_, add2_;
};

// Sequence numbers in insertion order, and in lookup order (always shuffled,
// with a seed of its own).
Permutation insertionOrder(std::uint32_t n, KeyOrder order);
Permutation lookupOrder(std::uint32_t n);

// The read phases change nothing, so each is run this often and the fastest
// run counts; the insert phase runs once.
constexpr int kReadRepeats = 3;

template <typename Phase>
double fastestOf(Phase phase) {
  double best = phase();
  for (int i = 1; i < kReadRepeats; ++i) {
    double t = phase();
    if (t < best) best = t;
  }
  return best;
}

struct PhaseTimes {
  double insertSeconds = 0;
  double lookupSeconds = 0;
  double scanSeconds = 0;
};

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// A failed check: prints the message to stderr and ends the process with 2.
[[noreturn]] void failCheck(const std::string& message);

}  // namespace bench
