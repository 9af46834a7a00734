// The page buffer pool shared by all open databases. It takes page numbers
// from the slot allocation (slots.h) and sizes itself by the memory probe
// (memory_probe.h).
//
// Index pages are only ever reached through the pool: fetch or create a page,
// change it in memory, markPageChanged, and leave the writing to the pool. A
// page just fetched or created stays in its buffer for at least the next
// (buffer count - 1) fetches or creations of other pages; nothing is pinned.
// The rules the pool keeps are listed at the top of pool.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/database.h"
#include "db/btree/index_page.h"
#include "db/storage/memory_probe.h"
#include "db/storage/slots.h"

namespace wolbrin {

struct PageBuffer;

// Page n of index k in memory form, nullptr on failure (status set). Pages
// outside 1 to pageCount fail with 10470 without any file access.
IndexPage* fetchPage(Database& db, int k, PageRef n);
// A fetch of page n for a lookup, which reads only a few of its items: the
// pool's order and writes are those of fetchPage, but a page not held
// decoded comes back as its stored bytes (pageSize of them), valid until the
// next call into the engine; a page held decoded comes back in `decoded`.
// Both nullptr on failure (status set).
const std::uint8_t* fetchPacked(Database& db, int k, PageRef n, IndexPage*& decoded);
// A new page of index k: its number in `number` and a buffer whose contents
// are whatever the buffer held before; the caller builds it and marks it
// changed. nullptr on failure.
IndexPage* newPage(Database& db, int k, PageRef& number);
// Also forgets that the page was found sound (pageChecked).
void markPageChanged(IndexPage& page);
// Whether the page was found sound as a tree page since it came into its
// buffer or was last marked changed; set by markPageChecked.
bool pageChecked(const IndexPage& page);
void markPageChecked(const IndexPage& page);
// Puts the page on its index's free chain; its contents are not written.
void freePage(IndexPage& page);
// Writes the database's changed pages (release: and frees its buffers) and its
// changed index headers.
void flushDatabase(Database& db, bool release);
// Forgets the database's pages without writing anything.
void dropDatabasePages(Database& db);
void writeBack(PageBuffer& buffer, bool keepPacked);
void clearJournaledMarks();

// Calls f(index, page number, page) for every changed page of the database
// that the pool holds, least recently used first, without touching, writing
// or unmarking any: a bulk run's commit writes them beside the file's image.
void visitChangedPages(const Database& db,
                       const std::function<void(int, PageRef, const IndexPage&)>& f);

// Page number and index of a page held in the pool.
PageRef pageNumberOf(const IndexPage& page);
int indexNumberOf(const IndexPage& page);
Database& ownerOf(const IndexPage& page);
// Set by the journal when the page's before-image has been appended.
void markPageJournaled(const IndexPage& page);

// What the pool holds, most recently used first (for tests and the tools).
struct PoolEntry {
  const Database* owner = nullptr;  // nullptr: free
  int index = 0;
  PageRef page = 0;
  bool changed = false;
  bool journaled = false;
};
std::vector<PoolEntry> poolContents();

// Pool set-up for initEngine/exitEngine. createPool returns the number of
// buffers made; releasePool frees them all without writing.
std::uint32_t createPool(std::uint32_t limit, std::uint64_t reserve);
void releasePool();
std::uint32_t poolSize();

// One buffer with its bookkeeping, as initEngine counts it against the memory probe.
constexpr std::uint64_t kBufferCost = 2461;

}  // namespace wolbrin
