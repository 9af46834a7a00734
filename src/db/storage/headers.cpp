/*
 * Converts database headers and undo journal records between structs and their fixed byte layouts,
 * and judges whether a decoded header can belong to its file. Decoding checks nothing, so the fit
 * functions have to be applied before a header's numbers are relied on. Journal records are told
 * apart by their first u16, and the matching decoder then takes the rest. Callers supply buffers
 * of the full size, as no length is checked here.
 */
#include "db/storage/headers.h"

#include <cstring>

#include "encoding/bytes.h"

namespace wolbrin {

DataHeader decodeDataHeader(const std::uint8_t* b) {
  DataHeader h;
  h.freeRecordHead = getU32(b, data_header::kFreeRecordHead);
  h.freeRecordCount = getU32(b, data_header::kFreeRecordCount);
  h.recordCount = getU32(b, data_header::kRecordCount);
  h.recordLength = getU32(b, data_header::kRecordLength);
  // Only byte 16 counts, as a signed value: 0xFF reads as -1, and bytes 17 to 19 are ignored.
  h.indexCount = static_cast<std::int8_t>(b[data_header::kIndexCount]);
  h.inUseMark = b[data_header::kInUseMark];
  return h;
}

void encodeDataHeader(const DataHeader& h, std::uint8_t* b) {
  putU32(b, data_header::kFreeRecordHead, h.freeRecordHead);
  putU32(b, data_header::kFreeRecordCount, h.freeRecordCount);
  putU32(b, data_header::kRecordCount, h.recordCount);
  putU32(b, data_header::kRecordLength, h.recordLength);
  // Fills bytes 16 to 19 and so ends right before the in-use mark at 20.
  putI32(b, data_header::kIndexCount, h.indexCount);
  b[data_header::kInUseMark] = h.inUseMark;
}

IndexHeader decodeIndexHeader(const std::uint8_t* b) {
  IndexHeader h;
  h.freePageHead = getU32(b, index_header::kFreePageHead);
  h.freePageCount = getU32(b, index_header::kFreePageCount);
  h.pageCount = getU32(b, index_header::kPageCount);
  h.pageSize = getU32(b, index_header::kPageSize);
  h.rootPage = getU32(b, index_header::kRootPage);
  h.allowDuplicates = b[index_header::kAllowDuplicates];
  h.entryCount = getU32(b, index_header::kEntryCount);
  return h;
}

void encodeIndexHeader(const IndexHeader& h, std::uint8_t* b) {
  putU32(b, index_header::kFreePageHead, h.freePageHead);
  putU32(b, index_header::kFreePageCount, h.freePageCount);
  putU32(b, index_header::kPageCount, h.pageCount);
  putU32(b, index_header::kPageSize, h.pageSize);
  putU32(b, index_header::kRootPage, h.rootPage);
  b[index_header::kAllowDuplicates] = h.allowDuplicates;
  b[index_header::kReserved] = 0;
  putU32(b, index_header::kEntryCount, h.entryCount);
}

HeaderImage imageOf(const DataHeader& header) {
  // Starts as zeros because a data header fills only 21 of the 26 bytes; the last five must not be
  // left undefined in the journal.
  HeaderImage b{};
  encodeDataHeader(header, b.data());
  return b;
}

HeaderImage imageOf(const IndexHeader& header) {
  HeaderImage b{};
  encodeIndexHeader(header, b.data());
  return b;
}

// Record 0 holds the header, hence the count plus one: 9 records of 100 bytes need a file of at
// least 1000. The product is formed in 64 bits, since two 32-bit values could overflow.
bool dataHeaderFits(const DataHeader& h, std::uint64_t fileSize) {
  // Records overlapping the header, or longer than a caller's buffer.
  if (h.recordLength < data_header::kSize || h.recordLength > 0xFFFF) return false;
  // A record is written before any header counts it; a file shorter than
  // its counted records lost them, or its header is not its own. A file
  // longer than that is what a crash in the middle of an addition leaves.
  if (h.recordCount != 0 &&
      (static_cast<std::uint64_t>(h.recordCount) + 1) * h.recordLength > fileSize) {
    return false;
  }
  if (h.freeRecordCount > h.recordCount) return false;
  // An empty chain must count 0 records. Otherwise the head must be a counted record, 1 or more,
  // and the count at least 1.
  if (h.freeRecordHead == kEndOfChain) return h.freeRecordCount == 0;
  return h.freeRecordHead >= 1 && h.freeRecordHead <= h.recordCount && h.freeRecordCount >= 1;
}

// Page p has its slot in block p, behind the headers of block 0. With 3 pages, blocks of 8192, a
// slot offset of 1000 and a page size of 1060, the file needs 24576 + 1000 + 1060 = 26636 bytes.
bool indexHeaderFits(const IndexHeader& h, std::uint64_t fileSize, std::uint32_t blockSize,
                     std::uint32_t slotOffset) {
  // The counts are compared as signed 32-bit values where the file grows.
  if (h.pageCount > 0x7FFFFFFE) return false;
  // The file grows by a whole block before a page number is handed out.
  if (h.pageCount != 0 &&
      static_cast<std::uint64_t>(h.pageCount) * blockSize + slotOffset + h.pageSize > fileSize) {
    return false;
  }
  if (h.freePageCount > h.pageCount) return false;
  // The condition names the bad cases: an empty chain with a count, or a chain whose head is 0 or
  // beyond the counted pages, or whose count is 0.
  if (h.freePageHead == kEndOfChain ? h.freePageCount != 0
                                    : h.freePageHead == 0 || h.freePageHead > h.pageCount ||
                                          h.freePageCount == 0) {
    return false;
  }
  if (h.rootPage == 0) return h.entryCount == 0;
  // A page cannot be the root and also the first one on the free chain, or reusing it would
  // overwrite the tree.
  return h.rootPage <= h.pageCount && h.rootPage != h.freePageHead;
}

JournalRecordKind journalRecordKind(std::uint16_t first) {
  // Item counts and the named kinds share this one field without overlapping. Both 0 and 63 fall
  // through to damaged.
  if (first >= journal_record::kMinPageItems && first <= journal_record::kMaxPageItems) {
    return JournalRecordKind::kPageImage;
  }
  if (first == journal_record::kHeaderImage) return JournalRecordKind::kHeaderImage;
  if (first == journal_record::kSlotImage) return JournalRecordKind::kSlotImage;
  if (first == journal_record::kSlotPart) return JournalRecordKind::kSlotPart;
  if (first == journal_record::kEndMark) return JournalRecordKind::kEndMark;
  return JournalRecordKind::kDamaged;
}

void encodeHeaderImageRecord(const HeaderImageRecord& r, std::uint8_t* out) {
  putU16(out, 0, journal_record::kHeaderImage);
  putU16(out, 2, r.file);
  // The image takes bytes 4 to 29, so the chain repair value at 30 completes the 34 bytes.
  std::memcpy(out + 4, r.image.data(), r.image.size());
  putU32(out, 30, r.chainRepair);
}

HeaderImageRecord decodeHeaderImageRecord(const std::uint8_t* in) {
  HeaderImageRecord r;
  r.file = getU16(in, 2);
  std::memcpy(r.image.data(), in + 4, r.image.size());
  r.chainRepair = getU32(in, 30);
  return r;
}

void encodeSlotRecordHeader(const SlotRecordHeader& h, std::uint8_t* out) {
  putU16(out, 0, h.part ? journal_record::kSlotPart : journal_record::kSlotImage);
  putU16(out, 2, h.file);
  putU32(out, 4, h.slot);
  // In a whole-slot record the slot's own bytes begin at 8, so the two part fields must not be
  // written there.
  if (!h.part) return;
  putU16(out, 8, h.from);
  putU16(out, 10, h.count);
}

SlotRecordHeader decodeSlotRecordHeader(bool part, const std::uint8_t* in) {
  SlotRecordHeader h;
  h.part = part;
  // The kind has already been read off, so each offset is 2 lower than in the encoder: the file is
  // at 0 here and at 2 there.
  h.file = getU16(in, 0);
  h.slot = getU32(in, 2);
  h.from = part ? getU16(in, 6) : 0;
  h.count = part ? getU16(in, 8) : 0;
  return h;
}

void encodePageImageRecord(std::uint8_t* rec, std::size_t len, int index, PageRef page) {
  std::uint8_t firstChild[4];
  // Saved first, because the index number overwrites bytes 2 and 3. Bytes 0 and 1 keep the item
  // count, which serves as the record's kind. For a page of 1 item with 8-byte keys len is 23: the
  // page number goes to 23, the saved bytes to 27, and the record is 31 bytes long.
  std::memcpy(firstChild, rec + 2, 4);
  putU16(rec, 2, static_cast<std::uint16_t>(index));
  putU32(rec, len, page);
  std::memcpy(rec + len + 4, firstChild, 4);
}

void decodePageImageRecord(std::uint8_t* rec, std::size_t len, int& index, PageRef& page) {
  // The index must be read before the last copy puts firstChild back over bytes 2 to 5. The caller
  // has to work out len beforehand, as the trailing fields are found through it.
  index = getU16(rec, 2);
  page = getU32(rec, len);
  std::memcpy(rec + 2, rec + len + 4, 4);
}

}  // namespace wolbrin
