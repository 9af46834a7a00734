/*
 * Converts index pages between the memory form and the packed little-endian form, and finds an
 * entry's place within one page. Packing and unpacking step through the items at the same fixed
 * stride, which depends only on the index's key length. Unpacking keeps its reads within the given
 * size and reports damage, while the rules of a tree page are a separate check. Both binary
 * searches go through compareImage, so a page gives the same order whether it is unpacked first or
 * searched in place.
 */
#include "db/btree/index_page.h"

#include <algorithm>
#include <cstring>

#include "encoding/bytes.h"

namespace wolbrin {

std::size_t packPage(const IndexPage& page, int keyLength, std::uint8_t* out) {
  const int count = std::min<int>(page.itemCount, MaxItemsPerPage);
  const std::size_t itemSize = storedItemSize(keyLength);
  putU16(out, 0, page.itemCount > MaxItemsPerPage ? MaxItemsPerPage : page.itemCount);
  putU32(out, 2, page.firstChild);
  for (int i = 1; i <= count; ++i) {
    std::uint8_t* p = out + 6 + static_cast<std::size_t>(i - 1) * itemSize;
    const IndexItem& it = page.item(i);
    putU32(p, 0, it.recordRef);
    putU32(p, 4, it.child);
    std::memcpy(p + 8, it.key.image.data(), static_cast<std::size_t>(keyLength) + 1);
  }
  return usedPageBytes(count, keyLength);
}

PageDamage unpackPage(const std::uint8_t* in, std::size_t size, int keyLength, IndexPage& page) {
  PageDamage damage;
  page.itemCount = 0;
  page.firstChild = 0;
  // Too short for the header: the page stays empty with no damage flagged, and it is pageIsSound
  // that then refuses it for having no items.
  if (size < 6) return damage;
  int count = getU16(in, 0);
  page.firstChild = getU32(in, 2);
  if (count > MaxItemsPerPage) {
    damage.itemCountTooHigh = true;
    count = MaxItemsPerPage;
  }
  const std::size_t itemSize = storedItemSize(keyLength);
  // Whole items only: with size 100 and key length 10, 94 / 19 gives 4 and the partial fifth is
  // dropped. This cut sets no damage flag.
  const int present = static_cast<int>((size - 6) / itemSize);
  count = std::min(count, present);
  page.itemCount = static_cast<std::uint16_t>(count);
  for (int i = 1; i <= count; ++i) {
    const std::uint8_t* p = in + 6 + static_cast<std::size_t>(i - 1) * itemSize;
    IndexItem& it = page.item(i);
    it.recordRef = getU32(p, 0);
    it.child = getU32(p, 4);
    std::memcpy(it.key.image.data(), p + 8, static_cast<std::size_t>(keyLength) + 1);
    if (it.key.image[0] > keyLength) damage.keyTooLong = true;
  }
  return damage;
}

bool pageIsSound(const IndexPage& page, int keyLength) {
  if (page.itemCount < 1 || page.itemCount > MaxItemsPerPage) return false;
  const bool leaf = page.firstChild == 0;
  for (int i = 1; i <= page.itemCount; ++i) {
    const IndexItem& it = page.item(i);
    if (it.key.image[0] > keyLength) return false;
    // A zero child in an inner page would end a descent as if at a leaf, so each item must agree
    // with firstChild.
    if ((it.child == 0) != leaf) return false;
  }
  return true;
}

namespace {

// compareEntry against an item whose key image (length byte first) is at b.
int compareImage(const KeyString& key, RecordRef ref, const std::uint8_t* b, RecordRef bRef,
                 bool allowDuplicates) {
  const std::size_t lenA = key.length();
  const std::size_t lenB = b[0];
  if (!allowDuplicates) {
    // Length decides before content here, so "b" sorts before "aa"; with duplicates allowed the
    // bytes decide first and "aa" sorts before "b".
    if (lenA != lenB) return lenA > lenB ? 1 : -1;
    int c = lenA ? std::memcmp(key.image.data() + 1, b + 1, lenA) : 0;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const std::size_t n = std::min(lenA, lenB);
  int c = n ? std::memcmp(key.image.data() + 1, b + 1, n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (lenA != lenB) return lenA < lenB ? -1 : 1;
  // The application orders equal keys by the sign of the 32-bit difference.
  const auto diff = static_cast<std::int32_t>(ref - bRef);
  // The difference wraps: ref 1 against bRef 0xFFFFFFFF gives 2, so 1 sorts after it.
  return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
}

}  // namespace

int compareEntry(const KeyString& key, RecordRef ref, const IndexItem& b, bool allowDuplicates) {
  return compareImage(key, ref, b.key.image.data(), b.recordRef, allowDuplicates);
}

PageSearch searchPage(const IndexPage& page, const KeyString& key, RecordRef ref,
                      bool allowDuplicates) {
  PageSearch result;
  const int count = std::min<int>(page.itemCount, MaxItemsPerPage);
  if (count == 0) return result;
  int left = 1;
  int right = count;
  int m = 0;
  do {
    m = (left + right) / 2;
    const int c = compareEntry(key, ref, page.item(m), allowDuplicates);
    if (c <= 0) right = m - 1;
    if (c >= 0) left = m + 1;
  } while (right >= left);
  // An equal item moves both bounds past m, leaving a gap of 2; otherwise they end side by side.
  // With 3 items, a match on item 2 ends at right 1, left 3; an entry between items 1 and 2 ends
  // at right 1, left 2, so r is 1.
  if (left - right > 1) {
    result.found = true;
    result.m = m;
  }
  result.r = right;
  return result;
}

bool searchPacked(const std::uint8_t* in, std::size_t size, int keyLength, const KeyString& key,
                  RecordRef ref, bool allowDuplicates, PackedSearch& out) {
  out = PackedSearch{};
  if (size < 6) return false;
  const std::size_t itemSize = storedItemSize(keyLength);
  const int count = getU16(in, 0);
  // As unpackPage and pageIsSound reject them: too many items, none, or more
  // than the slot holds.
  if (count < 1 || count > MaxItemsPerPage ||
      static_cast<std::size_t>(count) > (size - 6) / itemSize) {
    return false;
  }
  // Comes after the count check, which keeps the requested range within size.
  askForPageLines(in, usedPageBytes(count, keyLength));
  const PageRef firstChild = getU32(in, 2);
  const bool leaf = firstChild == 0;
  auto item = [&](int i) { return in + 6 + static_cast<std::size_t>(i - 1) * itemSize; };
  // The checks of pageIsSound, on the items this search reads.
  auto sound = [&](const std::uint8_t* p) {
    return p[8] <= keyLength && (getU32(p, 4) == 0) == leaf;
  };
  int left = 1, right = count, m = 0;
  do {
    m = (left + right) / 2;
    const std::uint8_t* p = item(m);
    // Must precede the comparison: the stored length byte bounds the bytes compared, and one above
    // keyLength could carry the read past the item.
    if (!sound(p)) return false;
    const int c = compareImage(key, ref, p + 8, getU32(p, 0), allowDuplicates);
    if (c <= 0) right = m - 1;
    if (c >= 0) left = m + 1;
  } while (right >= left);
  out.at.r = right;
  if (left - right > 1) {
    out.at.found = true;
    out.at.m = m;
    out.record = getU32(item(m), 0);
    return true;
  }
  if (right == 0) {
    // The entry sorts before item 1. In a leaf firstChild is 0, which tells the caller that the
    // descent ends here.
    out.next = firstChild;
    return true;
  }
  if (!sound(item(right))) return false;
  out.next = getU32(item(right), 4);
  return true;
}

}  // namespace wolbrin
