/*
 * Checks the B-tree page in its two forms, the decoded IndexPage and the packed bytes of the file,
 * and the order of entries that searching relies on. Packing and unpacking are held against
 * hand-written bytes and each other, and damaged input must be flagged or clipped without leaving
 * the buffers. The search on packed bytes is then compared with the search on the decoded page,
 * which serves as the reference. Items are numbered from 1, and a child of 0 means there is none.
 */
#include "db/btree/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "encoding/bytes.h"

namespace wolbrin {
namespace {

IndexItem makeItem(std::string_view key, RecordRef ref, PageRef child = 0) {
  IndexItem it;
  it.key.assign(key);
  it.recordRef = ref;
  it.child = child;
  return it;
}

// A stored page is 6 bytes of header and 62 items of 9 bytes plus the key length: for 12 that is 6
// + 62 * 21 = 1308. Five such items use 6 + 5 * 21 = 111. Page 3 of index 2 starts at 3 * 3732 +
// 1308 = 12504, and the last check shows that the product is formed in 64 bits.
TEST(IndexPageTest, SizesAndOffsets) {
  EXPECT_EQ(pageSizeFor(1), 626u);
  EXPECT_EQ(pageSizeFor(12), 1308u);
  EXPECT_EQ(pageSizeFor(30), 2424u);
  EXPECT_EQ(pageSizeFor(30), PageMemorySize);
  EXPECT_EQ(usedPageBytes(5, 12), 111u);
  // Two indexes of key lengths 12 and 30: block 3732, page 3 of index 2.
  EXPECT_EQ(pageOffset(3, 3732, 1308), 12504u);
  EXPECT_EQ(pageOffset(0xFFFFFFFFu, 3732, 0), 0xFFFFFFFFull * 3732);
}

TEST(IndexPageTest, PackWritesTheStoredFormByteForByte) {
  IndexPage page;
  page.itemCount = 2;
  page.firstChild = 0x01020304;
  page.item(1) = makeItem("AB", 7, 0x11);
  page.item(2) = makeItem("XYZ", 0xA0B0C0D0, 0x22);
  // Bytes behind the key's length are carried along as they stand.
  page.item(1).key.image[3] = 'q';
  // The filler shows where packing stops: two items of 12 bytes behind the 6-byte header end at
  // byte 30 of 750.
  std::vector<std::uint8_t> out(pageSizeFor(3), 0xEE);
  EXPECT_EQ(packPage(page, 3, out.data()), 6u + 2 * 12);
  const std::vector<std::uint8_t> expected = {
      2,    0,    4,    3,    2,    1,                          // count, firstChild
      7,    0,    0,    0,    0x11, 0,   0,   0,   2, 'A', 'B', 'q',  // item 1
      0xD0, 0xC0, 0xB0, 0xA0, 0x22, 0,   0,   0,   3, 'X', 'Y', 'Z'};
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 30), expected);
  EXPECT_EQ(out[30], 0xEE) << "bytes behind the used part stay as they were";
}

TEST(IndexPageTest, RoundTripForEveryKeyLength) {
  for (int kl : {1, 5, 12, 25, 30}) {
    IndexPage page;
    page.itemCount = MaxItemsPerPage;
    page.firstChild = 99;
    // The page is full, so the used bytes equal the whole page size. Key lengths run from 1 to kl
    // as i % kl runs from 0 to kl - 1. The keys are not in ascending order, yet the page counts as
    // sound: pageIsSound does not vouch for the order.
    for (int i = 1; i <= MaxItemsPerPage; ++i) {
      std::string key(static_cast<std::size_t>(1 + i % kl), static_cast<char>('A' + i % 26));
      page.item(i) = makeItem(key, static_cast<RecordRef>(1000 + i), static_cast<PageRef>(i));
    }
    std::vector<std::uint8_t> disk(pageSizeFor(kl));
    ASSERT_EQ(packPage(page, kl, disk.data()), disk.size());
    IndexPage back;
    EXPECT_FALSE(unpackPage(disk.data(), disk.size(), kl, back).any());
    ASSERT_EQ(back.itemCount, page.itemCount);
    EXPECT_EQ(back.firstChild, 99u);
    for (int i = 1; i <= MaxItemsPerPage; ++i) {
      EXPECT_EQ(back.item(i).recordRef, page.item(i).recordRef);
      EXPECT_EQ(back.item(i).child, page.item(i).child);
      EXPECT_EQ(back.item(i).key.view(), page.item(i).key.view());
    }
    EXPECT_TRUE(pageIsSound(back, kl));
  }
}

TEST(IndexPageTest, UnpackOfDamagedBytesStaysInsideTheBuffers) {
  const int kl = 4;
  std::vector<std::uint8_t> disk(pageSizeFor(kl), 0);
  putU16(disk.data(), 0, 0xFFFF);
  // Behind the 6-byte page header come recordRef and child with 4 bytes each, then the length
  // byte.
  disk[6 + 8] = 200;  // key length byte of item 1
  IndexPage page;
  PageDamage d = unpackPage(disk.data(), disk.size(), kl, page);
  EXPECT_TRUE(d.itemCountTooHigh);
  EXPECT_TRUE(d.keyTooLong);
  // The count is clipped to 62 and the key to what its buffer holds, so a caller has to look at
  // the returned damage: the page alone does not show what was cut.
  EXPECT_EQ(page.itemCount, MaxItemsPerPage);
  EXPECT_LE(page.item(1).key.length(), 30u);
  EXPECT_FALSE(pageIsSound(page, kl));

  // A short buffer: only the items it holds are taken.
  putU16(disk.data(), 0, 10);
  disk[6 + 8] = 1;
  // 6 + 3 * 13 = 45 bytes hold three of the ten items. The flag stays clear because it concerns
  // the page's maximum, not the buffer.
  d = unpackPage(disk.data(), 6 + 3 * storedItemSize(kl), kl, page);
  EXPECT_FALSE(d.itemCountTooHigh);
  EXPECT_EQ(page.itemCount, 3);
  // Three bytes do not even hold the header, so no item is taken.
  d = unpackPage(disk.data(), 3, kl, page);
  EXPECT_EQ(page.itemCount, 0);
}

// firstChild decides the kind of page: with 0 it is a leaf and no item may have a child, otherwise
// each item needs one. The steps change one page in turn, so each check depends on those before
// it.
TEST(IndexPageTest, SoundnessOfTreePages) {
  IndexPage page;
  EXPECT_FALSE(pageIsSound(page, 5)) << "no items";
  page.itemCount = 2;
  page.item(1) = makeItem("A", 1);
  page.item(2) = makeItem("B", 2);
  EXPECT_TRUE(pageIsSound(page, 5));
  page.item(2).child = 4;
  EXPECT_FALSE(pageIsSound(page, 5)) << "leaf with a child";
  page.firstChild = 3;
  EXPECT_FALSE(pageIsSound(page, 5)) << "inner page with a child 0";
  page.item(1).child = 5;
  EXPECT_TRUE(pageIsSound(page, 5));
  // Byte 0 of the image is the key's length; 6 is one more than the index allows.
  page.item(1).key.image[0] = 6;
  EXPECT_FALSE(pageIsSound(page, 5)) << "key longer than the index allows";
}

int order(std::string_view a, RecordRef ra, std::string_view b, RecordRef rb, bool dup) {
  KeyString k(a);
  return compareEntry(k, ra, makeItem(b, rb), dup);
}

// The dup flag selects one of two orders. Without duplicates the shorter key comes first and the
// record number is ignored; with duplicates bytes decide, then length, then the record number.
// That last step takes the sign of the 32-bit difference: 0x80000001 - 1 = 0x80000000 is negative,
// so the larger number sorts first.
TEST(IndexPageTest, EntryOrder) {
  struct Case {
    const char* a;
    RecordRef ra;
    const char* b;
    RecordRef rb;
    bool dup;
    int expected;
  };
  const Case cases[] = {
      {"B", 1, "AA", 1, false, -1},   // length first without duplicates
      {"9", 1, "10", 1, false, -1},
      {"AA", 1, "AB", 1, false, -1},
      {"AB", 5, "AB", 9, false, 0},   // refs take no part
      {"B", 1, "AA", 1, true, 1},     // bytes first with duplicates
      {"AA", 1, "AAB", 1, true, -1},  // then the shorter key
      {"MAIER", 3, "MAIER", 7, true, -1},
      {"MAIER", 7, "MAIER", 7, true, 0},
      {"ABC", 1, "abc", 1, false, -1},  // no case folding
      {"\xE4", 1, "z", 1, true, 1},     // unsigned bytes
      {"", 0, "A", 1, true, -1},
      {"X", 0x80000001u, "X", 1, true, -1},  // sign of the 32-bit difference
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order(c.a, c.ra, c.b, c.rb, c.dup), c.expected) << c.a << " vs " << c.b;
  }
}

// r counts the items before the key, m is the position of a hit. "F" gives m 3 and r 2, while "G"
// is missing and gives r 3, the place behind which it belongs. m is compared only for hits.
TEST(IndexPageTest, BinarySearchGivesFoundItemOrItemsBefore) {
  IndexPage page;
  page.itemCount = 5;
  const char* keys[] = {"B", "D", "F", "H", "J"};
  for (int i = 1; i <= 5; ++i) page.item(i) = makeItem(keys[i - 1], static_cast<RecordRef>(i));
  struct Case {
    const char* key;
    bool found;
    int m;
    int r;
  };
  const Case cases[] = {{"A", false, 0, 0}, {"B", true, 1, 0}, {"C", false, 0, 1},
                        {"F", true, 3, 2},  {"G", false, 0, 3}, {"J", true, 5, 4},
                        {"K", false, 0, 5}};
  for (const Case& c : cases) {
    PageSearch s = searchPage(page, KeyString(c.key), 0, false);
    EXPECT_EQ(s.found, c.found) << c.key;
    EXPECT_EQ(s.r, c.r) << c.key;
    if (c.found) {
      EXPECT_EQ(s.m, c.m) << c.key;
    }
  }
  // The old items still stand in the page; the count alone must keep the search from finding "B".
  page.itemCount = 0;
  PageSearch s = searchPage(page, KeyString("B"), 0, false);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.r, 0);
}

// A page of count items with keys K0002, K0004, ... (every second number, so
// that the odd ones fall between), equal keys in pairs where dup is set.
IndexPage numberedPage(int count, int kl, bool dup, bool leaf) {
  IndexPage page;
  page.itemCount = static_cast<std::uint16_t>(count);
  page.firstChild = leaf ? 0 : 900;
  for (int i = 1; i <= count; ++i) {
    // With dup, items 1 and 2 get 2, items 3 and 4 get 4; otherwise item i gets 2 * i.
    const int n = dup ? (i + 1) / 2 * 2 : 2 * i;
    char key[12];
    std::snprintf(key, sizeof key, "%05d", n);
    // Takes the last kl digits, or all five where the index allows them, such as 00002.
    std::string k(key + 5 - std::min(5, kl), key + 5);
    // Every item has its own record number and, in an inner page, its own child, so a search that
    // lands one item off shows up.
    page.item(i) = makeItem(k, static_cast<RecordRef>(100 + i), leaf ? 0 : 900 + i);
  }
  return page;
}

TEST(IndexPageTest, PackedSearchAgreesWithTheDecodedPage) {
  for (int kl : {5, 12, 30}) {
    for (bool dup : {false, true}) {
      for (bool leaf : {true, false}) {
        for (int count : {1, 2, 31, 62}) {
          const IndexPage page = numberedPage(count, kl, dup, leaf);
          // The filler behind the used part is garbage to a search that reads past the item count.
          std::vector<std::uint8_t> disk(pageSizeFor(kl), 0xAB);
          packPage(page, kl, disk.data());
          // Runs from below the first key through the gaps to above the last one.
          for (int n = 0; n <= 2 * count + 2; ++n) {
            char key[12];
            std::snprintf(key, sizeof key, "%05d", n);
            const auto half = static_cast<RecordRef>(n / 2);
            // Without duplicates, key 4 belongs to record 102, which is 100 + half. With
            // duplicates it belongs to 103 and 104, so 102 falls just before the pair and 103 hits
            // its first item.
            for (RecordRef ref : {RecordRef{0}, 100 + half, 101 + half}) {
              const KeyString k{std::string_view(key)};
              const PageSearch want = searchPage(page, k, ref, dup);
              PackedSearch got;
              ASSERT_TRUE(searchPacked(disk.data(), disk.size(), kl, k, ref, dup, got));
              const std::string where = std::to_string(kl) + " " + std::to_string(dup) + " " +
                                        std::to_string(count) + " " + key + " " +
                                        std::to_string(ref);
              EXPECT_EQ(got.at.found, want.found) << where;
              EXPECT_EQ(got.at.r, want.r) << where;
              if (want.found) {
                EXPECT_EQ(got.at.m, want.m) << where;
                EXPECT_EQ(got.record, page.item(want.m).recordRef) << where;
              } else {
                // On a miss, next is the page to descend into, or 0 in a leaf.
                EXPECT_EQ(got.next, page.childAfter(want.r)) << where;
              }
            }
          }
        }
      }
    }
  }
}

TEST(IndexPageTest, PackedSearchRefusesWhatAFetchWouldRefuse) {
  const int kl = 12;
  const IndexPage page = numberedPage(7, kl, false, true);
  std::vector<std::uint8_t> good(pageSizeFor(kl));
  packPage(page, kl, good.data());
  const KeyString key{std::string_view("00008")};  // item 4, the first compared
  // Of seven items the fourth is the middle one, so the search must read it and meet the damage.
  // It starts at 6 + 3 * 21 = 69, with its child at 73 and its length byte at 77.
  const std::size_t item4 = 6 + 3 * storedItemSize(kl);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"no items", 0, 0},
      {"more items than a page holds", 0, MaxItemsPerPage + 1},
      {"a compared key longer than the index's", item4 + 8, kl + 1},
      {"a child below a leaf's item", item4 + 4, 5},
  };
  PackedSearch out;
  // The undamaged page has to pass first, so that a refusal below comes from the one changed byte.
  ASSERT_TRUE(searchPacked(good.data(), good.size(), kl, key, 0, false, out));
  EXPECT_TRUE(out.at.found);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(searchPacked(bad.data(), bad.size(), kl, key, 0, false, out)) << c.what;
  }
  // Room for six items with a count of seven is refused, although item 4 lies within the bytes;
  // unpackPage would take the items that fit.
  EXPECT_FALSE(searchPacked(good.data(), 6 + 6 * storedItemSize(kl), kl, key, 0, false, out))
      << "items beyond the bytes given";
}

}  // namespace
}  // namespace wolbrin
