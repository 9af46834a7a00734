/*
 * Keeps recently read byte ranges of one file in memory and answers a read from them when a single
 * range covers it. order_ holds the ranges, most recently used first, byStart_ finds them by
 * offset, and bytes_ is the sum of their sizes; the three must change together. A cache is valid
 * only while generation_ equals fileChangeCount(). noteWrite carries the enabled caches over a
 * write whose effect on them is known; after any other change the next read empties the cache.
 */
#include "db/block_cache.h"

#include <cstring>

#include "db/file_system.h"
#include "db/status.h"

namespace wolbrin {

namespace {
BlockCache* gCaches = nullptr;  // every enabled cache
}  // namespace

// Leaving the list keeps noteWrite from following a pointer to a destroyed cache.
BlockCache::~BlockCache() { unlink(); }

void BlockCache::enable(std::size_t capacity) {
  clear();
  capacity_ = capacity;
  generation_ = fileChangeCount();
  // Linking a cache already in the list would close the list into a ring, and noteWrite would
  // never finish.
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
  // prevCache_ is also null for the first cache in the list, so enabled_ has to tell whether this
  // one is linked at all.
  if (!enabled_) return;
  if (prevCache_) prevCache_->nextCache_ = nextCache_;
  else gCaches = nextCache_;
  if (nextCache_) nextCache_->prevCache_ = prevCache_;
  nextCache_ = prevCache_ = nullptr;
  enabled_ = false;
}

void BlockCache::clear() {
  order_.clear();
  byStart_.clear();
  bytes_ = 0;
}

std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> BlockCache::contents() const {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> out;
  if (generation_ != fileChangeCount()) return out;
  for (const auto& [start, range] : byStart_) out.emplace_back(start, range->bytes);
  return out;
}

void BlockCache::catchUp() {
  const std::uint64_t now = fileChangeCount();
  if (generation_ == now) return;
  clear();  // rule (3)
  generation_ = now;
}

// The range holding offset, or else the first one after it. With ranges 0-99 and 200-299, offset
// 50 finds the first, 100 the second and 300 the end.
std::map<std::uint64_t, BlockCache::Order::iterator>::iterator BlockCache::firstFrom(
    std::uint64_t offset) {
  auto it = byStart_.upper_bound(offset);
  if (it != byStart_.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second->bytes.size() > offset) return before;
  }
  return it;
}

// Callers pass it++, so their own iterator has moved on before this entry is erased.
void BlockCache::drop(std::map<std::uint64_t, Order::iterator>::iterator at) {
  bytes_ -= at->second->bytes.size();
  order_.erase(at->second);
  byStart_.erase(at);
}

void BlockCache::read(DbFile& file, std::uint64_t offset, std::uint64_t count, void* buffer) {
  if (!statusOk()) return;
  if (!enabled_ || &file != &file_ || count == 0) return readAt(file, offset, count, buffer);
  catchUp();
  auto it = firstFrom(offset);
  // With 50 bytes kept from 100, a read of 30 at 120 is a hit; one of 31 goes to the file, even if
  // the next range adjoins.
  if (it != byStart_.end() && it->first <= offset &&
      offset + count <= it->first + it->second->bytes.size()) {
    std::memcpy(buffer, it->second->bytes.data() + (offset - it->first), count);
    // splice moves the list node itself, so the iterator in byStart_ stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  readAt(file, offset, count, buffer);
  if (statusOk()) store(offset, count, buffer);  // rule (1): a short read failed
}

void BlockCache::store(std::uint64_t offset, std::uint64_t count, const void* bytes) {
  if (count > capacity_) return;
  for (auto it = firstFrom(offset); it != byStart_.end() && it->first < offset + count;) {
    drop(it++);  // ranges never overlap
  }
  // Rule (4): reuse the least recently used ranges' storage.
  Order spare;
  // Ends at the latest with an empty list, since count is no more than capacity_. With capacity
  // 100 and two ranges of 40, storing 30 evicts one.
  while (!order_.empty() && bytes_ + count > capacity_) {
    auto last = std::prev(order_.end());
    bytes_ -= last->bytes.size();
    byStart_.erase(last->start);
    spare.splice(spare.begin(), order_, last);
  }
  if (spare.empty()) spare.emplace_back();
  order_.splice(order_.begin(), spare, spare.begin());
  Range& r = order_.front();
  r.start = offset;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  r.bytes.assign(p, p + count);
  bytes_ += count;
  byStart_.emplace(offset, order_.begin());
}

void BlockCache::ownWrite(std::uint64_t offset, std::uint64_t count, const void* bytes,
                          bool succeeded) {
  if (count == 0) {  // the file ends at offset now, or may have been cut anywhere
    for (auto it = firstFrom(offset); it != byStart_.end();) drop(it++);
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const std::uint64_t end = offset + count;
  for (auto it = firstFrom(offset); it != byStart_.end() && it->first < end;) {
    if (!succeeded) {  // the file may hold any mix of old and new bytes there
      drop(it++);
      continue;
    }
    Range& r = *it->second;
    // Only the overlap is patched: for a range 100-149 and 40 bytes written at 130, bytes 130-149
    // are copied.
    const std::uint64_t from = std::max(offset, r.start);
    const std::uint64_t to = std::min(end, r.start + r.bytes.size());
    std::memcpy(r.bytes.data() + (from - r.start), p + (from - offset), to - from);
    ++it;
  }
}

// Call after the write, with the change count from before it. A cache on the same file through
// another handle, or with an unknown id on either side, keeps its old generation and so is emptied
// on its next read.
void BlockCache::noteWrite(const DbFile& writer, std::uint64_t before, std::uint64_t offset,
                           std::uint64_t count, const void* bytes, bool succeeded) {
  const std::uint64_t now = fileChangeCount();
  for (BlockCache* c = gCaches; c; c = c->nextCache_) {
    if (c->generation_ != before) continue;  // already stale: dropped on its next read
    if (&writer == &c->file_) {
      c->ownWrite(offset, count, bytes, succeeded);  // rule (2)
      c->generation_ = now;
    } else if (writer.id.known && c->file_.id.known && !(writer.id == c->file_.id)) {
      c->generation_ = now;  // another file: nothing of this one changed
    }
  }
}

}  // namespace wolbrin
