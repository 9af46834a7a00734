// The page buffer pool.
//
// Rules the pool keeps:
//  (1) No two owned buffers hold the same (database, index, page); in a
//      large pool `lookup` maps exactly the owned buffers.
//  (2) Write-ahead: a buffer marked journaled is written to the index file
//      only after the journal has been committed.
//  (3) A buffer is marked changed until its page has been written
//      successfully; a failed write keeps the change for a later attempt.
//  (4) A buffer whose read, unpack or slot allocation failed is left free, so
//      it is never served as a copy of a page.
//  (5) Only page numbers 1 to pageCount are read, and a page handed out by
//      the slot allocation (slots.h) that the pool holds already is no free
//      one; anything else is a damaged file (10470).
//  (6) Free buffers are reused before any buffer that holds a page.
//  (7) A page fetched or created stays in its buffer during at least the
//      next (buffer count - 1) fetches or creations of other pages: only a
//      fetch makes a buffer the most recent one, and regrouping keeps the
//      order of the buffers that hold pages. The key operations rely on it
//      for a page, its parent and a sibling; debug builds assert it at every
//      eviction (`fetchClock`).
#include "db/storage/pool.h"

#include <cassert>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "db/journal/journal.h"
#include "db/status.h"

namespace wolbrin {

// The page comes first: a page held in the pool is the start of its buffer,
// which is how a page finds its buffer.
struct PageBuffer {
  IndexPage page;
  PageBuffer* next = nullptr;  // towards less recently used
  PageBuffer* prev = nullptr;
  Database* owner = nullptr;
  PageRef pageNumber = 0;
  int indexNumber = 0;
  bool changed = false;
  bool journaled = false;
  bool checked = false;  // found sound as a tree page since it was read or changed
  // Holds its page for the pool's order but has not decoded it: a lookup
  // read the page's bytes in place (fetchPacked); a fetch decodes it.
  bool packed = false;
  std::uint64_t lastFetch = 0;  // the pool's fetchClock when last fetched; rule (7)
};
static_assert(std::is_standard_layout_v<PageBuffer>);

namespace {

struct PageKey {
  const Database* db;
  int index;
  PageRef page;
  bool operator==(const PageKey&) const = default;
};
struct PageKeyHash {
  std::size_t operator()(const PageKey& k) const {
    std::size_t h = std::hash<const void*>()(k.db);
    h ^= (static_cast<std::size_t>(k.page) * 31 + static_cast<std::size_t>(k.index)) +
         0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

struct Pool {
  std::vector<std::unique_ptr<PageBuffer>> buffers;
  PageBuffer* anchor = nullptr;  // least recently used; anchor->next is the most recent
  // Which buffer holds a page: up to kScanned buffers (this program's 8) a
  // scan of the buffers is quicker than any table; beyond, this map.
  static constexpr std::size_t kScanned = 16;
  std::unordered_map<PageKey, PageBuffer*, PageKeyHash> lookup;
  bool mapped() const { return buffers.size() > kScanned; }
  // Counts the fetches and creations that made a buffer the most recent.
  std::uint64_t fetchClock = 0;
  std::vector<std::uint8_t> io = std::vector<std::uint8_t>(PageMemorySize + 8);
};
Pool gPool;

PageBuffer* holderOf(const Database* db, int k, PageRef n) {
  if (gPool.mapped()) {
    auto found = gPool.lookup.find(PageKey{db, k, n});
    return found == gPool.lookup.end() ? nullptr : found->second;
  }
  for (const auto& b : gPool.buffers) {
    if (b->owner == db && b->pageNumber == n && b->indexNumber == k) return b.get();
  }
  return nullptr;
}

void touch(PageBuffer* b) {
  Pool& p = gPool;
  if (p.anchor->next == b) return;
  if (b == p.anchor) {
    p.anchor = b->prev;
    return;
  }
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->next = p.anchor->next;
  b->prev = p.anchor;
  p.anchor->next->prev = b;
  p.anchor->next = b;
}

// From the least recently used to the most recently used.
std::vector<PageBuffer*> lruOrder() {
  std::vector<PageBuffer*> out;
  PageBuffer* b = gPool.anchor;
  for (std::size_t i = 0; i < gPool.buffers.size(); ++i) {
    out.push_back(b);
    b = b->prev;
  }
  return out;
}

// A fetch or creation: the buffer becomes the most recent one. Rule (7).
void noteFetched(PageBuffer* b) {
  if (gPool.anchor->next != b) {
    ++gPool.fetchClock;
    touch(b);
  }
  b->lastFetch = gPool.fetchClock;
}

void makeFree(PageBuffer* b) {
  // Rule (1).
  if (b->owner && gPool.mapped()) {
    gPool.lookup.erase(PageKey{b->owner, b->indexNumber, b->pageNumber});
  }
  b->owner = nullptr;
  b->changed = false;
  b->journaled = false;
  b->checked = false;
  b->packed = false;
}

void own(PageBuffer* b, Database& db, int k, PageRef n) {
  b->owner = &db;
  b->indexNumber = k;
  b->pageNumber = n;
  b->changed = false;
  b->checked = false;
  b->packed = false;
  // Rule (1): callers looked it up first.
  if (gPool.mapped()) gPool.lookup[PageKey{&db, k, n}] = b;
  noteFetched(b);
}

// Rule (6).
void regroup() {
  for (PageBuffer* b : lruOrder()) {
    if (b->owner) touch(b);
  }
}

PageBuffer& bufferOf(const IndexPage& page) {
  // Pointer-interconvertible: the page is the first member of its buffer.
  return *reinterpret_cast<PageBuffer*>(const_cast<IndexPage*>(&page));
}

// The least recently used buffer, written back when changed and made free.
PageBuffer* takeVictim() {
  PageBuffer* b = gPool.anchor;
  assert(!b->owner || gPool.fetchClock - b->lastFetch >= gPool.buffers.size() - 1);  // rule (7)
  if (b->changed) {
    writeBack(*b, true);
    if (!statusOk()) return nullptr;
  }
  makeFree(b);
  return b;
}

bool validIndex(const Database& db, int k) { return k >= 1 && k <= db.indexCount; }

}  // namespace

// ---------------------------------------------------------------- pages

namespace {

// Rule (5), and the buffer that holds the page, if any.
bool findHolder(Database& db, int k, PageRef n, PageBuffer*& held) {
  held = nullptr;
  if (!statusOk()) return false;
  if (!validIndex(db, k) || n == 0 || n > db.index(k).pageCount) {
    fail(dberr::kDamagedFile);
    return false;
  }
  PageBuffer* recent = gPool.anchor->next;  // most often asked for again
  if (recent->owner == &db && recent->pageNumber == n && recent->indexNumber == k) {
    held = recent;  // touching it would change nothing
    return true;
  }
  held = holderOf(&db, k, n);
  if (held) noteFetched(held);
  return true;
}

// The page's bytes as the files hold them, nullptr on failure. A page a bulk
// run holds, or may keep, is read from its image, past the block cache.
const std::uint8_t* storedPage(Database& db, int k, PageRef n) {
  const IndexDescriptor& ix = db.index(k);
  const std::uint64_t at = db.pageOffset(k, n);
  const std::uint8_t* bytes =
      db.indexFile.held ? db.indexFile.held->viewKeeping(at, ix.pageSize) : nullptr;
  if (!bytes) {
    db.indexCache.read(db.indexFile, at, ix.pageSize, gPool.io.data());
    bytes = gPool.io.data();
  }
  return statusOk() ? bytes : nullptr;
}

// Rule (4) for a buffer that held its page packed.
void dropPacked(PageBuffer* b) {
  makeFree(b);
  regroup();
}

bool decode(Database& db, int k, PageRef n, PageBuffer* b) {
  const std::uint8_t* bytes = storedPage(db, k, n);
  if (!bytes) return false;
  const IndexDescriptor& ix = db.index(k);
  askForPageLines(bytes, ix.pageSize);
  if (unpackPage(bytes, ix.pageSize, ix.keyLength, b->page).any()) {
    fail(dberr::kDamagedFile);
    return false;
  }
  return true;
}

}  // namespace

IndexPage* fetchPage(Database& db, int k, PageRef n) {
  PageBuffer* b = nullptr;
  if (!findHolder(db, k, n, b)) return nullptr;
  if (b && !b->packed) return &b->page;
  if (b) {
    if (!decode(db, k, n, b)) {
      dropPacked(b);
      return nullptr;
    }
    b->packed = false;
    return &b->page;
  }
  b = takeVictim();
  if (!b) return nullptr;
  if (!decode(db, k, n, b)) return nullptr;  // rule (4): the buffer stays free
  own(b, db, k, n);
  return &b->page;
}

const std::uint8_t* fetchPacked(Database& db, int k, PageRef n, IndexPage*& decoded) {
  decoded = nullptr;
  PageBuffer* b = nullptr;
  if (!findHolder(db, k, n, b)) return nullptr;
  if (b && !b->packed) {
    decoded = &b->page;
    return nullptr;
  }
  if (b) {
    const std::uint8_t* bytes = storedPage(db, k, n);
    if (!bytes) dropPacked(b);
    return bytes;
  }
  b = takeVictim();
  if (!b) return nullptr;
  const std::uint8_t* bytes = storedPage(db, k, n);
  if (!bytes) return nullptr;  // rule (4)
  own(b, db, k, n);
  b->packed = true;
  return bytes;
}

IndexPage* newPage(Database& db, int k, PageRef& number) {
  statusReset();
  if (!validIndex(db, k)) {
    fail(dberr::kDamagedFile);
    return nullptr;
  }
  PageBuffer* b = takeVictim();
  if (!b) return nullptr;
  std::uint32_t n = allocateSlot(db, k);
  if (!statusOk()) return nullptr;  // rule (4)
  if (holderOf(&db, k, n)) {  // a "free" page that is in use
    fail(dberr::kDamagedFile);
    return nullptr;
  }
  own(b, db, k, n);
  number = n;
  return &b->page;
}

void markPageChanged(IndexPage& page) {
  PageBuffer& b = bufferOf(page);
  b.changed = true;
  b.checked = false;
}

bool pageChecked(const IndexPage& page) { return bufferOf(page).checked; }
void markPageChecked(const IndexPage& page) { bufferOf(page).checked = true; }

void freePage(IndexPage& page) {
  PageBuffer& b = bufferOf(page);
  if (b.owner) releaseSlot(*b.owner, b.indexNumber, b.pageNumber);
  makeFree(&b);
  regroup();
}

void flushDatabase(Database& db, bool release) {
  statusReset();
  for (PageBuffer* b : lruOrder()) {
    if (b->owner != &db) continue;
    if (b->changed) {
      writeBack(*b, release);
      if (!statusOk()) return;
    }
    if (release) makeFree(b);
  }
  if (release) regroup();
  for (int k = 1; k <= db.indexCount; ++k) {
    if (!db.index(k).headerChanged) continue;
    writeIndexHeader(db, k);
    if (!statusOk()) return;  // rule (3) for headers: the flag stays set
    db.index(k).headerChanged = false;
  }
}

void dropDatabasePages(Database& db) {
  for (auto& b : gPool.buffers) {
    if (b->owner == &db) makeFree(b.get());
  }
}

void writeBack(PageBuffer& b, bool /*keepPacked: the packed form lives apart*/) {
  if (!statusOk() || !b.owner) return;
  Database& db = *b.owner;
  if (db.journaling() && b.journaled) {  // rule (2)
    commitJournal(db);
    if (!statusOk()) return;
    clearJournaledMarks();
  }
  assert(modeAllows(db, EngineWrite::pageOrHeader));
  const IndexDescriptor& ix = db.index(b.indexNumber);
  std::size_t used = packPage(b.page, ix.keyLength, gPool.io.data());
  writeAt(db.indexFile, db.pageOffset(b.indexNumber, b.pageNumber), used, gPool.io.data());
  if (statusOk()) b.changed = false;  // rule (3)
}

void visitChangedPages(const Database& db,
                       const std::function<void(int, PageRef, const IndexPage&)>& f) {
  for (PageBuffer* b : lruOrder()) {
    if (b->owner == &db && b->changed) f(b->indexNumber, b->pageNumber, b->page);
  }
}

void clearJournaledMarks() {
  for (auto& b : gPool.buffers) b->journaled = false;
}

PageRef pageNumberOf(const IndexPage& page) { return bufferOf(page).pageNumber; }
int indexNumberOf(const IndexPage& page) { return bufferOf(page).indexNumber; }
Database& ownerOf(const IndexPage& page) { return *bufferOf(page).owner; }

std::vector<PoolEntry> poolContents() {
  std::vector<PoolEntry> out;
  auto order = lruOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const PageBuffer* b = *it;
    out.push_back({b->owner, b->owner ? b->indexNumber : 0, b->owner ? b->pageNumber : 0,
                   b->changed, b->journaled});
  }
  return out;
}

void markPageJournaled(const IndexPage& page) { bufferOf(page).journaled = true; }

// ---------------------------------------------------------------- set-up

std::uint32_t createPool(std::uint32_t limit, std::uint64_t reserve) {
  releasePool();
  MemoryInfo mem = probeMemory();
  std::uint64_t used = 0;
  while (gPool.buffers.size() < limit && mem.totalFree > used + reserve + kBufferCost &&
         mem.largestBlock >= used + kBufferCost) {
    auto b = std::make_unique<PageBuffer>();
    PageBuffer* raw = b.get();
    if (!gPool.anchor) {
      raw->next = raw->prev = raw;
      gPool.anchor = raw;
    } else {  // linked in just before the anchor
      PageBuffer* a = gPool.anchor;
      raw->next = a;
      raw->prev = a->prev;
      a->prev->next = raw;
      a->prev = raw;
    }
    gPool.buffers.push_back(std::move(b));
    used += kBufferCost;
  }
  return static_cast<std::uint32_t>(gPool.buffers.size());
}

void releasePool() {
  gPool.lookup.clear();
  gPool.buffers.clear();
  gPool.anchor = nullptr;
}

std::uint32_t poolSize() { return static_cast<std::uint32_t>(gPool.buffers.size()); }

}  // namespace wolbrin
