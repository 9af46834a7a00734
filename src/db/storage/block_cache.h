// A bounded, write-through cache of the page slots read from one index file.
//
// It sits below the page pool: the pool still asks for every page it does not
// hold, and a page slot read before is then served from memory instead of
// from the file. Nothing is ever written from the cache: every write goes to
// the file as the caller asked, at the moment it asked, and then updates the
// cached bytes it covered (or drops them when the write failed or was short,
// or cut the file). So the file, the journal's write-ahead order and what a
// crash leaves behind are the same with or without it.
//
// Rules it keeps:
//  (1) Only whole ranges that a read got completely are kept; a read that ran
//      into the end of the file is never cached, so 10070 and the bytes it
//      leaves behind always come from the file itself.
//  (2) A write through the cached file's own DbFile updates or drops exactly
//      the cached bytes it covers, whatever its outcome.
//  (3) Any other change that may reach the file drops everything: a write
//      through another DbFile that is not known to be a different file, and
//      every create, remove or replacement of the file system
//      (fileChangeCount()).
//  (4) At most `capacity` bytes are kept; the least recently used ranges go
//      first. Memory does not grow with the file.
//  (5) Never used for a database opened with shared access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/storage/db_file.h"

namespace wolbrin {

class BlockCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 16u << 20;
  // Longer reads are not kept (a page slot is at most 2424 bytes).
  static constexpr std::uint64_t kMaxRange = 4096;

  explicit BlockCache(const DbFile& file) : file_(file) {}
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // Starts caching reads of the file (call once it is open).
  void enable(std::size_t capacity = kDefaultCapacity);
  bool enabled() const { return enabled_; }
  // Forgets every cached byte.
  void clear();
  std::size_t cachedBytes() const { return bytes_; }
  // The cached ranges as (offset, bytes), for tests; empty when a change
  // since made them stale.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> contents() const;

  // readAt with the same outcome: bytes, error numbers and status.
  void read(DbFile& file, std::uint64_t offset, std::uint64_t count, void* buffer);

  // Called by the file layer after every write request (count 0: the end of
  // the file set at offset). `before` is fileChangeCount() before the request
  // noted itself; `succeeded`: the file now holds all count bytes.
  static void noteWrite(const DbFile& writer, std::uint64_t before, std::uint64_t offset,
                        std::uint64_t count, const void* bytes, bool succeeded);

 private:
  struct Range {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t end() const { return start + bytes.size(); }
  };
  using Order = std::list<Range>;  // most recently used first
  using Chunk = std::vector<Order::iterator>;
  // Ranges by the kMaxRange-sized piece of the file their start lies in: a
  // range that overlaps [a, b) starts in the pieces of a - kMaxRange + 1 to b - 1.
  static std::uint64_t chunkOf(std::uint64_t offset) { return offset / kMaxRange; }

  const DbFile& file_;
  bool enabled_ = false;
  std::size_t capacity_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t generation_ = 0;  // fileChangeCount() up to which the bytes are known good
  Order order_;
  std::unordered_map<std::uint64_t, Chunk> chunks_;
  std::vector<Order::iterator> scratch_;  // eachOverlapping's finds
  BlockCache* nextCache_ = nullptr;  // all enabled caches, for noteWrite
  BlockCache* prevCache_ = nullptr;

  void link();
  void unlink();
  // Drops everything when a change not made through file_ happened since.
  void catchUp();
  void store(std::uint64_t offset, std::uint64_t count, const void* bytes);
  void unindex(Order::iterator range);
  void drop(Order::iterator range);
  void ownWrite(std::uint64_t offset, std::uint64_t count, const void* bytes, bool succeeded);
  // Calls f(range) for every range that overlaps [offset, end); f may drop it.
  template <typename F>
  void eachOverlapping(std::uint64_t offset, std::uint64_t end, F f);
};

}  // namespace wolbrin
