// The header and journal record codecs against byte layouts written out by
// hand, both ways.
#include "db/storage/headers.h"

#include <gtest/gtest.h>

#include <vector>

namespace wolbrin {
namespace {

TEST(HeadersTest, DataHeaderBytes) {
  const std::vector<std::uint8_t> bytes = {
      0x07, 0, 0, 0,           // freeRecordHead 7
      0x02, 0, 0, 0,           // freeRecordCount 2
      0x64, 0, 0, 0,           // recordCount 100
      0x33, 0x05, 0, 0,        // recordLength 1331
      0x02, 0xAA, 0xBB, 0xCC,  // indexCount: only byte 16 counts
      0x01};                   // in-use mark
  const DataHeader h = decodeDataHeader(bytes.data());
  EXPECT_EQ(h.freeRecordHead, 7u);
  EXPECT_EQ(h.freeRecordCount, 2u);
  EXPECT_EQ(h.recordCount, 100u);
  EXPECT_EQ(h.recordLength, 1331u);
  EXPECT_EQ(h.indexCount, 2);
  EXPECT_EQ(h.inUseMark, 1);
  std::vector<std::uint8_t> out(data_header::kSize, 0xEE);
  encodeDataHeader(h, out.data());
  std::vector<std::uint8_t> expected = bytes;
  expected[17] = expected[18] = expected[19] = 0;  // written as the signed 32-bit value
  EXPECT_EQ(out, expected);
}

TEST(HeadersTest, IndexCountByteIsSigned) {
  std::vector<std::uint8_t> bytes(data_header::kSize, 0);
  bytes[16] = 0xFF;
  EXPECT_EQ(decodeDataHeader(bytes.data()).indexCount, -1);
  DataHeader h;
  h.indexCount = -1;
  encodeDataHeader(h, bytes.data());
  EXPECT_EQ(bytes[19], 0xFF);
}

TEST(HeadersTest, IndexHeaderBytes) {
  const std::vector<std::uint8_t> bytes = {
      0xFF, 0xFF, 0xFF, 0xFF,  // freePageHead: empty chain
      0, 0, 0, 0,              // freePageCount
      0x09, 0, 0, 0,           // pageCount 9
      0x1C, 0x05, 0, 0,        // pageSize 1308
      0x03, 0, 0, 0,           // rootPage 3
      0x01,                    // allowDuplicates
      0x00,                    // reserved
      0x10, 0x27, 0, 0};       // entryCount 10000
  const IndexHeader h = decodeIndexHeader(bytes.data());
  EXPECT_EQ(h.freePageHead, kEndOfChain);
  EXPECT_EQ(h.pageCount, 9u);
  EXPECT_EQ(h.pageSize, 1308u);
  EXPECT_EQ(h.rootPage, 3u);
  EXPECT_EQ(h.allowDuplicates, 1);
  EXPECT_EQ(h.entryCount, 10000u);
  std::vector<std::uint8_t> out(index_header::kSize, 0xEE);
  encodeIndexHeader(h, out.data());
  EXPECT_EQ(out, bytes);
  const HeaderImage image = imageOf(h);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
}

TEST(HeadersTest, HeaderImageRecordBytes) {
  DataHeader d;
  d.recordCount = 5;
  d.recordLength = 32;
  d.indexCount = 1;
  d.inUseMark = 1;  // an image is what is written: carried as given
  const HeaderImageRecord r{0, imageOf(d), 4};
  std::uint8_t out[journal_record::kHeaderImageSize];
  encodeHeaderImageRecord(r, out);
  EXPECT_EQ(out[0], 0xE8);  // 1000
  EXPECT_EQ(out[1], 0x03);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[4], 0xFF);   // freeRecordHead at record offset 4
  EXPECT_EQ(out[12], 5);     // recordCount at 4 + 8
  EXPECT_EQ(out[25], 0);     // bytes 21 to 25 of a data image
  EXPECT_EQ(out[30], 4);     // chain repair value
  const HeaderImageRecord back = decodeHeaderImageRecord(out);
  EXPECT_EQ(back.file, 0);
  EXPECT_EQ(back.image, r.image);
  EXPECT_EQ(back.chainRepair, 4u);
}

TEST(HeadersTest, PageImageRecordMovesFirstChildBehindThePage) {
  // A stored page of one item (key length 1): 6 + 10 bytes.
  std::vector<std::uint8_t> rec = {0x01, 0x00, 0x11, 0x22, 0x33, 0x44,  // count, firstChild
                                   1, 0, 0, 0, 2, 0, 0, 0, 1, 'A'};
  const std::size_t len = rec.size();
  const std::vector<std::uint8_t> stored = rec;
  rec.resize(pageImageRecordSize(len));
  encodePageImageRecord(rec.data(), len, 3, 0x0102);
  const std::vector<std::uint8_t> expected = {0x01, 0x00, 0x03, 0x00, 0x33, 0x44,
                                              1, 0, 0, 0, 2, 0, 0, 0, 1, 'A',
                                              0x02, 0x01, 0, 0, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(rec, expected);
  int index = 0;
  PageRef page = 0;
  decodePageImageRecord(rec.data(), len, index, page);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(page, 0x0102u);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), rec.begin()));
}

TEST(HeadersTest, RecordKinds) {
  struct Case {
    std::uint16_t first;
    JournalRecordKind kind;
  };
  const Case cases[] = {{0, JournalRecordKind::kDamaged},     {1, JournalRecordKind::kPageImage},
                        {62, JournalRecordKind::kPageImage},  {63, JournalRecordKind::kDamaged},
                        {999, JournalRecordKind::kDamaged},   {1000, JournalRecordKind::kHeaderImage},
                        {2000, JournalRecordKind::kEndMark},  {0xFFFF, JournalRecordKind::kDamaged}};
  for (const Case& c : cases) EXPECT_EQ(journalRecordKind(c.first), c.kind) << c.first;
  EXPECT_EQ(cleanJournalSize(0), 4u);
  EXPECT_EQ(cleanJournalSize(6), 4u);
  EXPECT_EQ(cleanJournalSize(7), 5u);
  EXPECT_EQ(cleanJournalSize(10), 5u);
}

// What a header may hold against its file, at the edges of each rule.
TEST(HeadersTest, DataHeaderFitsItsFile) {
  struct Case {
    std::uint32_t head, count, records, length;
    std::uint64_t fileSize;
    bool fits;
  } cases[] = {
      {kEndOfChain, 0, 0, 32, 21, true},        // a header record cut to the header
      {kEndOfChain, 0, 3, 32, 4 * 32, true},    // the counted records whole
      {kEndOfChain, 0, 3, 32, 4 * 32 - 1, false},
      {kEndOfChain, 0, 3, 32, 9 * 32 + 5, true},  // longer: a crash in an addition
      {kEndOfChain, 0, 0xFFFFFFF0, 32, 4 * 32, false},
      {kEndOfChain, 0, 3, 20, 4 * 32, false},   // records over the header
      {kEndOfChain, 0, 3, 65536, 4 * 65536, false},
      {kEndOfChain, 1, 3, 32, 4 * 32, false},   // a count without a head
      {2, 0, 3, 32, 4 * 32, false},             // a head without a count
      {3, 1, 3, 32, 4 * 32, true},
      {4, 1, 3, 32, 9 * 32, false},             // a head above the count
      {0, 1, 3, 32, 4 * 32, false},
      {1, 4, 3, 32, 4 * 32, false},             // more free than counted
  };
  for (const Case& c : cases) {
    DataHeader h;
    h.freeRecordHead = c.head;
    h.freeRecordCount = c.count;
    h.recordCount = c.records;
    h.recordLength = c.length;
    EXPECT_EQ(dataHeaderFits(h, c.fileSize), c.fits)
        << c.head << " " << c.count << " " << c.records << " " << c.length << " " << c.fileSize;
  }
}

TEST(HeadersTest, IndexHeaderFitsItsFile) {
  // Two indexes of 626 and 1308 bytes: blocks of 1934, index 2 at 626.
  constexpr std::uint32_t kBlock = 1934, kSlot = 626, kPage = 1308;
  struct Case {
    std::uint32_t head, count, pages, root, entries;
    std::uint64_t fileSize;
    bool fits;
  } cases[] = {
      {kEndOfChain, 0, 0, 0, 0, 26, true},  // block 0 cut to the headers
      {kEndOfChain, 0, 4, 1, 9, 4 * kBlock + kSlot + kPage, true},
      {kEndOfChain, 0, 4, 1, 9, 4 * kBlock + kSlot + kPage - 1, false},
      {kEndOfChain, 0, 0x7FFFFFFF, 1, 9, std::uint64_t{1} << 62, false},
      {kEndOfChain, 0, 0xFFFFFFFF, 1, 9, std::uint64_t{1} << 62, false},
      {kEndOfChain, 0, 4, 0, 9, 5 * kBlock, false},  // entries without a tree
      {kEndOfChain, 0, 4, 0, 0, 5 * kBlock, true},
      {kEndOfChain, 0, 4, 5, 9, 5 * kBlock, false},  // a root above the pages
      {2, 1, 4, 1, 9, 5 * kBlock, true},
      {1, 1, 4, 1, 9, 5 * kBlock, false},           // the root on the chain
      {5, 1, 4, 1, 9, 6 * kBlock, false},
      {2, 0, 4, 1, 9, 5 * kBlock, false},
      {kEndOfChain, 2, 4, 1, 9, 5 * kBlock, false},
      {2, 5, 4, 1, 9, 5 * kBlock, false},
  };
  for (const Case& c : cases) {
    IndexHeader h;
    h.freePageHead = c.head;
    h.freePageCount = c.count;
    h.pageCount = c.pages;
    h.pageSize = kPage;
    h.rootPage = c.root;
    h.entryCount = c.entries;
    EXPECT_EQ(indexHeaderFits(h, c.fileSize, kBlock, kSlot), c.fits)
        << c.head << " " << c.count << " " << c.pages << " " << c.root << " " << c.fileSize;
  }
}

}  // namespace
}  // namespace wolbrin
