// Index pages: the memory form the key operations work on, the disk form of a
// page slot in NAME.IX, the entry order and the binary search within a page.
//
// Disk form of a page for an index of key length kl (little-endian):
//   offset 0                      u16  itemCount
//   offset 2                      u32  firstChild
//   offset 6 + (i-1)*(kl+9)       u32  item i: recordRef
//   offset 10 + (i-1)*(kl+9)      u32  item i: child
//   offset 14 + (i-1)*(kl+9)      1+kl item i: key length byte, kl key bytes
// A slot is pageSizeFor(kl) bytes; only the used part usedPageBytes() is
// written, the rest of the slot keeps stale bytes that are never read.
//
// The memory form keeps every key as a full KeyString image: bytes behind the
// key's length are insignificant but are carried along, because the packed
// form writes them as they stand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "db/engine.h"

namespace wolbrin {

constexpr int MaxItemsPerPage = 62;
constexpr int MinItemsPerPage = 31;
constexpr int MaxKeyLength = 30;
constexpr int CursorPathLevels = 8;
// Size of the in-place memory form (2 + 4 + 62 x 39); a pool buffer holds at
// least this plus 8 bytes of journal room.
constexpr std::size_t PageMemorySize = 2424;

struct IndexItem {
  RecordRef recordRef = 0;
  PageRef child = 0;
  KeyString key;
};

struct IndexPage {
  std::uint16_t itemCount = 0;
  PageRef firstChild = 0;
  std::array<IndexItem, MaxItemsPerPage> items{};

  // Items are numbered from 1 as in the file format; i must be 1..62.
  IndexItem& item(int i) { return items[static_cast<std::size_t>(i - 1)]; }
  const IndexItem& item(int i) const { return items[static_cast<std::size_t>(i - 1)]; }
  // The subtree left of item r+1: firstChild for r = 0, else item r's child.
  PageRef childAfter(int r) const { return r == 0 ? firstChild : item(r).child; }
  bool isLeaf() const { return firstChild == 0; }
};

constexpr std::size_t storedItemSize(int keyLength) {
  return static_cast<std::size_t>(keyLength) + 9;
}
// 6 + 62 x (keyLength + 9): 626 for key length 1, 2424 for 30.
constexpr std::size_t pageSizeFor(int keyLength) {
  return 6 + MaxItemsPerPage * storedItemSize(keyLength);
}
constexpr std::size_t usedPageBytes(int itemCount, int keyLength) {
  return 6 + static_cast<std::size_t>(itemCount) * storedItemSize(keyLength);
}

// Asks for the cache lines of a page's bytes behind the first before they are
// read: a page that missed the pool lies where no cache has it, and its lines
// then come from memory together instead of one after the other as a search
// hops or a copy goes through them.
inline void askForPageLines(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t at = 64; at < count; at += 64) __builtin_prefetch(bytes + at);
}

// File offset of page n of an index: n x blockSize + slotOffset.
constexpr std::uint64_t pageOffset(PageRef n, std::uint32_t blockSize, std::uint32_t slotOffset) {
  return static_cast<std::uint64_t>(n) * blockSize + slotOffset;
}

// Writes the disk form of the page's used part into out, which must hold
// pageSizeFor(keyLength) bytes; returns the number of bytes written
// (usedPageBytes). itemCount above 62 is written as 62 items at most.
std::size_t packPage(const IndexPage& page, int keyLength, std::uint8_t* out);

// What unpackPage found wrong with a slot's bytes.
struct PageDamage {
  bool itemCountTooHigh = false;  // stored itemCount above 62 (kept at 62)
  bool keyTooLong = false;        // a key length byte above the index's key length
  bool any() const { return itemCountTooHigh || keyTooLong; }
};

// Reads a page from the disk form in `in` (size bytes available; the slot is
// pageSizeFor(keyLength) bytes). Never reads beyond `size` or writes beyond
// the page: a stored itemCount above 62 is cut to 62, items lying beyond
// `size` are left out (itemCount cut to what is present), and a key length
// byte above keyLength is kept as stored but reported. Key bytes behind the
// stored key field keep what the page held before, as the in-place form does.
PageDamage unpackPage(const std::uint8_t* in, std::size_t size, int keyLength, IndexPage& page);

// A page as a tree page must be: 1 to 62 items, key lengths within keyLength,
// and either a leaf (all children 0) or an inner page (no child 0).
bool pageIsSound(const IndexPage& page, int keyLength);

// Entry order of a search entry (key, ref) against item b: -1, 0 or +1.
// Without duplicates: the shorter key first, then bytes; refs take no part.
// With duplicates: bytes over the shorter length, then the shorter key, then
// the sign of the 32-bit difference ref - b.recordRef.
int compareEntry(const KeyString& key, RecordRef ref, const IndexItem& b, bool allowDuplicates);

// Outcome of the binary search within a page. found: the entry equals item m.
// Otherwise r (0..itemCount) items sort before the entry, and the search goes
// on in page.childAfter(r).
struct PageSearch {
  bool found = false;
  int m = 0;
  int r = 0;
};

// The binary search in the form all key operations share. A page without
// items gives not found with r = 0 (no item is compared).
PageSearch searchPage(const IndexPage& page, const KeyString& key, RecordRef ref,
                      bool allowDuplicates);

// searchPage on the disk form of a page, reading only the items it compares:
// the entry's record when found, else the page to go on to (0 below a leaf).
// False for a page that unpackPage or pageIsSound would reject, as far as
// the items read show it.
struct PackedSearch {
  PageSearch at;
  RecordRef record = 0;
  PageRef next = 0;
};
bool searchPacked(const std::uint8_t* in, std::size_t size, int keyLength, const KeyString& key,
                  RecordRef ref, bool allowDuplicates, PackedSearch& out);

}  // namespace wolbrin
