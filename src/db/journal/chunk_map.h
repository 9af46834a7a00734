// A map from chunk number to what a bulk run holds there, kept in one flat
// table: a run that changes records all over a large file looks up each of
// them several times, and a node per entry costs a cache miss or two per
// lookup where this costs one. Open addressing, linear probing, deletion by
// shifting back (no tombstones), at most half full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace wolbrin {

template <typename Value>
class ChunkMap {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  Value* find(std::uint64_t key) {
    if (count_ == 0) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (!used_[i]) return nullptr;
      if (keys_[i] == key) return &values_[i];
    }
  }
  const Value* find(std::uint64_t key) const { return const_cast<ChunkMap*>(this)->find(key); }
  bool contains(std::uint64_t key) const { return find(key) != nullptr; }

  // The key must not be in the map.
  Value& insert(std::uint64_t key, Value value) {
    if (2 * (count_ + 1) > keys_.size()) grow();
    std::size_t i = home(key);
    while (used_[i]) i = (i + 1) & mask_;
    used_[i] = 1;
    keys_[i] = key;
    values_[i] = std::move(value);
    ++count_;
    return values_[i];
  }

  bool erase(std::uint64_t key) {
    Value* v = find(key);
    if (!v) return false;
    std::size_t hole = static_cast<std::size_t>(v - values_.data());
    // Entries behind the hole that may not sit before their home move up.
    for (std::size_t i = (hole + 1) & mask_; used_[i]; i = (i + 1) & mask_) {
      const std::size_t h = home(keys_[i]);
      const bool movable = hole <= i ? (h <= hole || h > i) : (h <= hole && h > i);
      if (!movable) continue;
      keys_[hole] = keys_[i];
      values_[hole] = std::move(values_[i]);
      hole = i;
    }
    used_[hole] = 0;
    values_[hole] = Value{};
    --count_;
    return true;
  }

  void clear() {
    keys_.clear();
    values_.clear();
    used_.clear();
    count_ = 0;
    mask_ = 0;
  }

  // f(key, value) for every entry, in no particular order; the map must not
  // change meanwhile.
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (used_[i]) f(keys_[i], values_[i]);
    }
  }
  template <typename F>
  void forEach(F&& f) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (used_[i]) f(keys_[i], values_[i]);
    }
  }
  // Erases every entry for which gone(key, value) is true.
  template <typename F>
  void eraseWhere(F&& gone) {
    std::vector<std::uint64_t> keys;
    forEach([&](std::uint64_t k, Value& v) {
      if (gone(k, v)) keys.push_back(k);
    });
    for (std::uint64_t k : keys) erase(k);
  }

 private:
  std::vector<std::uint64_t> keys_;
  std::vector<Value> values_;
  std::vector<std::uint8_t> used_;
  std::size_t count_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;

  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
  }

  void grow() {
    const std::size_t capacity = keys_.empty() ? 64 : 2 * keys_.size();
    std::vector<std::uint64_t> keys(capacity);
    std::vector<Value> values(capacity);
    std::vector<std::uint8_t> used(capacity, 0);
    keys_.swap(keys);
    values_.swap(values);
    used_.swap(used);
    mask_ = capacity - 1;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    count_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (used[i]) insert(keys[i], std::move(values[i]));
    }
  }
};

}  // namespace wolbrin
