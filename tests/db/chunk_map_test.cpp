/*
 * Applies the same random operations to the hash map and to a std::map and compares the two: sizes
 * after each step, then lookups over the whole key range, then a full walk. The values are
 * move-only, so entries must be shifted without copying them.
 */
#include "db/journal/chunk_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>

namespace wolbrin {
namespace {

// Random inserts and erases against std::map, on key sets small enough that
// probe runs wrap around the table's end and erasures shift entries back.
TEST(ChunkMapTest, AgreesWithAnOrderedMapThroughInsertsAndErases) {
  // The range is also the seed, so a failure repeats. Absent keys are inserted and present ones
  // erased one time in three, so small ranges settle near three quarters full, about 30 of 40,
  // while the largest range mostly grows.
  for (std::uint64_t keyRange : {std::uint64_t{40}, std::uint64_t{300}, std::uint64_t{100000}}) {
    ChunkMap<std::unique_ptr<std::uint64_t>> map;
    std::map<std::uint64_t, std::uint64_t> model;
    std::mt19937_64 random(keyRange);
    for (int step = 0; step < 20000; ++step) {
      const std::uint64_t key = random() % keyRange;
      const bool present = model.count(key) != 0;
      if (random() % 3 == 0 && present) {
        ASSERT_TRUE(map.erase(key));
        model.erase(key);
      } else if (!present) {
        map.insert(key, std::make_unique<std::uint64_t>(key * 7));
        model[key] = key * 7;
      } else {
        ASSERT_FALSE(map.erase(key + keyRange));  // never inserted
      }
      ASSERT_EQ(map.size(), model.size());
    }
    for (std::uint64_t key = 0; key < keyRange; ++key) {
      auto* found = map.find(key);
      ASSERT_EQ(found != nullptr, model.count(key) != 0) << "key " << key;
      if (found) {
        EXPECT_EQ(**found, model[key]);
      }
    }
    std::map<std::uint64_t, std::uint64_t> seen;
    map.forEach([&](std::uint64_t k, const std::unique_ptr<std::uint64_t>& v) { seen[k] = *v; });
    EXPECT_EQ(seen, model);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(1), nullptr);
  }
}

}  // namespace
}  // namespace wolbrin
