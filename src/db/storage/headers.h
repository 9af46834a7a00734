// The on-disk structures of a database other than the index pages
// (index_page.h): the data file's header, the index headers and the records
// of the undo journal. Each is encoded and decoded here and nowhere else;
// opening, closing, the journal and the checker all go through these.
//
// DataHeader, at offset 0 of NAME.DAT (little-endian):
//   0  u32  freeRecordHead   first record of the chain of deleted records
//   4  u32  freeRecordCount  records on that chain
//   8  u32  recordCount      highest record number handed out
//  12  u32  recordLength     bytes per record (record 0 holds this header)
//  16  i32  indexCount       0 to 10; read as the signed byte at 16 alone
//  20  u8   inUseMark        1: changed without journal and not closed since
//
// IndexHeader k, at the start of index k's slot in block 0 of NAME.IX:
//   0  u32  freePageHead     first page of the free chain
//   4  u32  freePageCount    pages on that chain
//   8  u32  pageCount        highest page number handed out
//  12  u32  pageSize         bytes of one page slot: 6 + 62 x (keyLength + 9)
//  16  u32  rootPage         root of the tree, 0 for an empty index
//  20  u8   allowDuplicates  non-zero: equal keys allowed
//  21  u8   reserved         never read, written as 0
//  22  u32  entryCount       entries in the index
// A chain head of 0xFFFFFFFF is an empty chain.
//
// NAME.DIA: one filler byte, then records one after another. The first u16
// of a record tells its kind: 1 to 62 a page image (the page's item count),
// 1000 a header image, 2000 the end mark, 3000 a slot image and 3001 a slot
// part (both written only by a bulk run's commit), anything else damage. A
// replay stops at the end mark or where the last record is cut short.
//
// End mark: u16 2000; the clean journal is the filler, the mark and filler
// bytes up to cleanJournalSize.
//
// Header image record, 34 bytes:
//   0  u16  1000
//   2  u16  file number: 0 the data file, k index k
//   4  26   the header image (for the data file its 21 bytes, then 5 zeros)
//  30  u32  chain repair value: the link to write back into the slot that
//           is the chain head of the image; 0xFFFFFFFE for none
//
// Page image record of a page of index k with n items, len = 6 + n x
// (keyLength + 9) the length of its stored form, len + 8 bytes:
//   0      u16  n
//   2      u16  k
//   4      len - 4 bytes of the stored form from its byte 4 on
//   len    u32  the page's number
//   len+4  u32  the page's firstChild (stored bytes 2 to 5)
//
// Slot image record, 8 + size bytes, size the slot's (recordLength for the
// data file, pageSize for index k):
//   0  u16  3000
//   2  u16  file number: 0 the data file, k index k
//   4  u32  slot number: the record or page, 1 or more
//   8  size the slot's bytes
//
// Slot part record, the bytes of a slot from its first to its last change,
// 12 + count bytes:
//   0  u16  3001
//   2  u16  file number
//   4  u32  slot number
//   8  u16  offset of the part in the slot
//  10  u16  count
//  12  count bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "db/engine.h"

namespace wolbrin {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr int kMaxIndexes = 10;

namespace data_header {
constexpr std::size_t kFreeRecordHead = 0;
constexpr std::size_t kFreeRecordCount = 4;
constexpr std::size_t kRecordCount = 8;
constexpr std::size_t kRecordLength = 12;
constexpr std::size_t kIndexCount = 16;  // read as the signed byte 16, written as i32
constexpr std::size_t kInUseMark = 20;
constexpr std::size_t kSize = 21;
}  // namespace data_header

namespace index_header {
constexpr std::size_t kFreePageHead = 0;
constexpr std::size_t kFreePageCount = 4;
constexpr std::size_t kPageCount = 8;
constexpr std::size_t kPageSize = 12;
constexpr std::size_t kRootPage = 16;
constexpr std::size_t kAllowDuplicates = 20;
constexpr std::size_t kReserved = 21;
constexpr std::size_t kEntryCount = 22;
constexpr std::size_t kSize = 26;
}  // namespace index_header

struct DataHeader {
  std::uint32_t freeRecordHead = kEndOfChain;
  std::uint32_t freeRecordCount = 0;
  std::uint32_t recordCount = 0;
  std::uint32_t recordLength = 0;
  std::int8_t indexCount = 0;
  std::uint8_t inUseMark = 0;
};

struct IndexHeader {
  std::uint32_t freePageHead = kEndOfChain;
  std::uint32_t freePageCount = 0;
  std::uint32_t pageCount = 0;
  std::uint32_t pageSize = 0;
  PageRef rootPage = 0;
  std::uint8_t allowDuplicates = 0;
  std::uint32_t entryCount = 0;
};

// bytes: data_header::kSize bytes.
DataHeader decodeDataHeader(const std::uint8_t* bytes);
void encodeDataHeader(const DataHeader& header, std::uint8_t* bytes);
// bytes: index_header::kSize bytes.
IndexHeader decodeIndexHeader(const std::uint8_t* bytes);
void encodeIndexHeader(const IndexHeader& header, std::uint8_t* bytes);

// The 26-byte image of a header as the journal keeps it.
using HeaderImage = std::array<std::uint8_t, 26>;
HeaderImage imageOf(const DataHeader& header);
HeaderImage imageOf(const IndexHeader& header);

// What a header may hold against the file it stands in. Each gives false
// for values no sound file of this or the application's making holds, and
// that the engine would act on to its harm (see the definitions for the
// exact rules).
//   dataHeaderFits: the record length lies in 21 to 65535, the counted
//   records lie whole in a data file of fileSize bytes (a longer file is
//   what a crash in the middle of an addition leaves), the free count is at
//   most the record count, and the chain is empty with count 0 or starts at
//   a counted record with a count of at least 1.
bool dataHeaderFits(const DataHeader& header, std::uint64_t fileSize);
//   indexHeaderFits: the page count is one a signed 32-bit count holds, the
//   counted pages lie whole in an index file of fileSize bytes (slots at
//   slotOffset in blocks of blockSize), the free count is at most the page
//   count, the chain as for the data file, the root 0 or a counted page
//   other than the chain head, and an empty tree (root 0) has no entries.
bool indexHeaderFits(const IndexHeader& header, std::uint64_t fileSize, std::uint32_t blockSize,
                     std::uint32_t slotOffset);

namespace journal_record {
constexpr std::uint16_t kHeaderImage = 1000;
constexpr std::uint16_t kEndMark = 2000;
constexpr std::uint16_t kSlotImage = 3000;
constexpr std::size_t kSlotImageHeaderSize = 8;
constexpr std::uint16_t kSlotPart = 3001;
constexpr std::size_t kSlotPartHeaderSize = 12;
constexpr std::size_t kHeaderImageSize = 34;
constexpr std::uint32_t kNoChainRepair = 0xFFFFFFFE;
// Item counts a page image record may carry.
constexpr std::uint16_t kMinPageItems = 1;
constexpr std::uint16_t kMaxPageItems = 62;
}  // namespace journal_record

enum class JournalRecordKind { kPageImage, kHeaderImage, kSlotImage, kSlotPart, kEndMark, kDamaged };
// The kind a record's first u16 gives.
JournalRecordKind journalRecordKind(std::uint16_t first);

struct HeaderImageRecord {
  std::uint16_t file = 0;
  HeaderImage image{};
  std::uint32_t chainRepair = journal_record::kNoChainRepair;
};
// out / in: journal_record::kHeaderImageSize bytes, the kind included.
void encodeHeaderImageRecord(const HeaderImageRecord& record, std::uint8_t* out);
HeaderImageRecord decodeHeaderImageRecord(const std::uint8_t* in);

// The fixed part of a slot image record (part false: the whole slot; from
// and count are not stored and read as 0) or of a slot part record.
struct SlotRecordHeader {
  bool part = false;
  std::uint16_t file = 0;
  std::uint32_t slot = 0;
  std::uint16_t from = 0;
  std::uint16_t count = 0;
};
constexpr std::size_t slotRecordHeaderSize(bool part) {
  return part ? journal_record::kSlotPartHeaderSize : journal_record::kSlotImageHeaderSize;
}
// out: slotRecordHeaderSize(header.part) bytes, the kind included; the
// slot's bytes follow them.
void encodeSlotRecordHeader(const SlotRecordHeader& header, std::uint8_t* out);
// in: the record's fixed part behind its kind, slotRecordHeaderSize(part) - 2
// bytes. Nothing is checked here.
SlotRecordHeader decodeSlotRecordHeader(bool part, const std::uint8_t* in);

// Length of the page image record of a page whose stored form is
// storedPageBytes long (usedPageBytes of index_page.h).
constexpr std::size_t pageImageRecordSize(std::size_t storedPageBytes) {
  return storedPageBytes + 8;
}
// Turns the stored form of a page (len bytes at rec) into its page image
// record in place; rec must hold len + 8 bytes.
void encodePageImageRecord(std::uint8_t* rec, std::size_t len, int index, PageRef page);
// The other way: rec holds a whole page image record of len + 8 bytes and
// becomes the stored form of the page (its first len bytes); gives the
// index and page numbers the record names.
void decodePageImageRecord(std::uint8_t* rec, std::size_t len, int& index, PageRef& page);

// Length of a journal that holds only the end mark (the clean state) for a
// database of indexCount indexes: 4 bytes for up to 6 indexes, 5 for 7 to 10.
constexpr std::uint64_t cleanJournalSize(int indexCount) {
  return static_cast<std::uint64_t>((indexCount + 1) / 8) + 1 + 3;
}

}  // namespace wolbrin
