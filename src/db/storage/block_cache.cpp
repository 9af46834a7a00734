/*
 * Keeps recently read byte ranges of one file in memory and in step with writes to it. read()
 * looks for a kept range that holds the whole request, and otherwise goes to the file and hands
 * the bytes to store(). The ranges live in order_, while chunks_ holds iterators into that list by
 * start offset, so the two must change together. noteWrite() walks the enabled caches from gCaches
 * and either brings a cache up to the new change count or leaves it behind; one left behind
 * empties itself in catchUp().
 */
#include "db/storage/block_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "db/storage/file_system.h"
#include "db/status.h"

namespace wolbrin {

namespace {
BlockCache* gCaches = nullptr;  // every enabled cache
}  // namespace

BlockCache::~BlockCache() { unlink(); }

void BlockCache::enable(std::size_t capacity) {
  clear();
  capacity_ = capacity;
  generation_ = fileChangeCount();
  // A second call finds the cache already in the list; linking it again would close the list into
  // a ring.
  if (!enabled_) link();
  enabled_ = true;
}

void BlockCache::link() {
  nextCache_ = gCaches;
  prevCache_ = nullptr;
  if (gCaches) gCaches->prevCache_ = this;
  gCaches = this;
}

void BlockCache::unlink() {
  if (!enabled_) return;
  if (prevCache_) prevCache_->nextCache_ = nextCache_;
  else gCaches = nextCache_;
  if (nextCache_) nextCache_->prevCache_ = prevCache_;
  nextCache_ = prevCache_ = nullptr;
  enabled_ = false;
}

void BlockCache::clear() {
  order_.clear();
  chunks_.clear();
  bytes_ = 0;
}

std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> BlockCache::contents() const {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> out;
  if (generation_ != fileChangeCount()) return out;
  for (const Range& r : order_) out.emplace_back(r.start, r.bytes);
  // order_ stands in order of use. Starts are distinct because store() drops overlapping ranges
  // first, so this sorts by offset alone.
  std::sort(out.begin(), out.end());
  return out;
}

void BlockCache::catchUp() {
  const std::uint64_t now = fileChangeCount();
  if (generation_ == now) return;
  clear();  // rule (3)
  generation_ = now;
}

template <typename F>
void BlockCache::eachOverlapping(std::uint64_t offset, std::uint64_t end, F f) {
  // Collects first and calls f afterwards, because f may drop ranges and so change the list and
  // vectors walked here. f must not call this method again, since both would use scratch_.
  std::vector<Order::iterator>& found = scratch_;
  found.clear();
  // For [10000, 10100) the earliest start that can still reach in is 5905, so pieces 1 and 2 are
  // searched.
  const std::uint64_t first = chunkOf(offset >= kMaxRange ? offset - kMaxRange + 1 : 0);
  const std::uint64_t last = chunkOf(end - 1);
  if (last - first > chunks_.size()) {  // a long range: fewer ranges than pieces
    for (auto it = order_.begin(); it != order_.end(); ++it) {
      if (it->start < end && it->end() > offset) found.push_back(it);
    }
  } else {
    for (std::uint64_t c = first; c <= last; ++c) {
      auto chunk = chunks_.find(c);
      if (chunk == chunks_.end()) continue;
      for (Order::iterator it : chunk->second) {
        if (it->start < end && it->end() > offset) found.push_back(it);
      }
    }
  }
  for (Order::iterator it : found) f(it);
}

// The last entry of the piece replaces the removed one, as order within a piece does not matter.
// The list node stays, so store() can reuse it.
void BlockCache::unindex(Order::iterator range) {
  auto chunk = chunks_.find(chunkOf(range->start));
  Chunk& v = chunk->second;
  *std::find(v.begin(), v.end(), range) = v.back();
  v.pop_back();
  if (v.empty()) chunks_.erase(chunk);
  bytes_ -= range->bytes.size();
}

void BlockCache::drop(Order::iterator range) {
  unindex(range);
  order_.erase(range);
}

void BlockCache::read(DbFile& file, std::uint64_t offset, std::uint64_t count, void* buffer) {
  if (!statusOk()) return;
  if (!enabled_ || &file != &file_ || count == 0 || count > kMaxRange) {
    return readAt(file, offset, count, buffer);
  }
  catchUp();
  // A range that holds [offset, offset + count) starts at most kMaxRange - count before it.
  const std::uint64_t lowest = offset >= kMaxRange ? offset - kMaxRange + 1 : 0;
  // Testing before the decrement lets the loop visit piece 0 and still end, although c is
  // unsigned. For offset 5000 it looks in pieces 1 and 0.
  for (std::uint64_t c = chunkOf(offset) + 1; c-- > chunkOf(lowest);) {
    auto chunk = chunks_.find(c);
    if (chunk == chunks_.end()) continue;
    for (Order::iterator it : chunk->second) {
      if (it->start <= offset && offset + count <= it->end()) {
        std::memcpy(buffer, it->bytes.data() + (offset - it->start), count);
        // splice moves the node without invalidating iterators, so chunks_ needs no change.
        order_.splice(order_.begin(), order_, it);
        return;
      }
    }
  }
  readAt(file, offset, count, buffer);
  if (!statusOk()) return;  // rule (1): a short read failed
  try {
    store(offset, count, buffer);
  } catch (const std::bad_alloc&) {
    clear();  // keeping a copy is optional; the read itself succeeded
  }
}

void BlockCache::store(std::uint64_t offset, std::uint64_t count, const void* bytes) {
  if (count > capacity_) return;
  eachOverlapping(offset, offset + count, [&](Order::iterator it) { drop(it); });
  // Rule (4): reuse the least recently used ranges' storage.
  Order spare;
  // Ends with enough room, since count is at most capacity_. With a capacity of 10000 and four
  // ranges of 2424 bytes, a fifth would make 12120, so one range goes and 9696 bytes remain in
  // use.
  while (!order_.empty() && bytes_ + count > capacity_) {
    auto last = std::prev(order_.end());
    unindex(last);
    spare.splice(spare.begin(), order_, last);
  }
  if (spare.empty()) spare.emplace_back();
  order_.splice(order_.begin(), spare, spare.begin());
  Range& r = order_.front();
  r.start = offset;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // If this throws, the range is in order_ but not yet in chunks_; read() then clears both.
  r.bytes.assign(p, p + count);
  bytes_ += count;
  chunks_[chunkOf(offset)].push_back(order_.begin());
}

void BlockCache::ownWrite(std::uint64_t offset, std::uint64_t count, const void* bytes,
                          bool succeeded) {
  if (order_.empty()) return;
  if (count == 0) {  // the file ends at offset now, or may have been cut anywhere
    // A range that ends exactly at offset does not overlap and stays.
    eachOverlapping(offset, UINT64_MAX, [&](Order::iterator it) { drop(it); });
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const std::uint64_t end = offset + count;
  eachOverlapping(offset, end, [&](Order::iterator it) {
    if (!succeeded) return drop(it);  // the file may hold any mix of old and new bytes there
    // Only the shared part is copied: for a range [1000, 2000) and a write of [1900, 2100), 100
    // bytes go to position 900 of the range.
    const std::uint64_t from = std::max(offset, it->start);
    const std::uint64_t to = std::min(end, it->end());
    std::memcpy(it->bytes.data() + (from - it->start), p + (from - offset), to - from);
  });
}

void BlockCache::noteWrite(const DbFile& writer, std::uint64_t before, std::uint64_t offset,
                           std::uint64_t count, const void* bytes, bool succeeded) {
  const std::uint64_t now = fileChangeCount();
  for (BlockCache* c = gCaches; c; c = c->nextCache_) {
    if (c->generation_ != before) continue;  // already stale: dropped on its next read
    // A cache on another DbFile that may reach the same file matches neither branch. Its
    // generation_ stays at before, so catchUp() empties it on the next read.
    if (&writer == &c->file_) {
      try {
        c->ownWrite(offset, count, bytes, succeeded);  // rule (2)
      } catch (const std::bad_alloc&) {
        c->clear();
      }
      c->generation_ = now;
    } else if (writer.id.known && c->file_.id.known && !(writer.id == c->file_.id)) {
      c->generation_ = now;  // another file: nothing of this one changed
    }
  }
}

}  // namespace wolbrin
