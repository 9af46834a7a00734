// The commit protocol of a bulk run; its rules are listed in write_back.h.
#include "db/journal/bulk_commit.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <cstring>

#include "db/database.h"
#include "db/frame.h"
#include "db/btree/index_page.h"
#include "db/journal/journal.h"
#include "db/storage/pool.h"
#include "db/storage/slots.h"
#include "encoding/bytes.h"

namespace wolbrin {

std::vector<std::uint32_t> indexCounts(const Database& db) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(db.indexCount) + 1, 0);
  for (int k = 1; k <= db.indexCount; ++k) counts[k] = db.index(k).pageCount;
  return counts;
}

HeldFile::Geometry dataGeometry(const Database& db) {
  HeldFile::Geometry g;
  g.stride = db.data.recordLength;
  g.slotStart = {0};
  g.slotSize = {db.data.recordLength};
  g.committedCount = {db.data.recordCount};
  return g;
}

HeldFile::Geometry indexGeometry(const Database& db) {
  HeldFile::Geometry g;
  g.stride = db.blockSize;
  g.slotStart.assign(static_cast<std::size_t>(db.indexCount) + 1, 0);
  g.slotSize.assign(g.slotStart.size(), 0);
  for (int k = 1; k <= db.indexCount; ++k) {
    g.slotStart[k] = db.index(k).slotOffset;
    g.slotSize[k] = db.index(k).pageSize;
  }
  g.committedCount = indexCounts(db);
  return g;
}

void attachImages(Database& db, bool on) {
  db.dataFile.held = on ? &db.bulk->data : nullptr;
  if (db.indexCount >= 1) db.indexFile.held = on ? &db.bulk->index : nullptr;
}

void readCommitted(DbFile& file, std::uint64_t offset, std::size_t count, std::uint8_t* out) {
  std::memset(out, 0, count);
  std::size_t got = 0;
  int e = fileSystem().read(file.handle, offset, out, count, got);
  if (e) fail(e == kHostBadHandle ? dberr::kBadHandle : dberr::kPlatformOther);
}

namespace {

// Appends a commit's before-images to NAME.DIA in pieces of about HeldFile::kPiece bytes.
class JournalWriter {
 public:
  explicit JournalWriter(Database& db) : db_(db) { bytes_.reserve(HeldFile::kPiece + 4096); }
  std::uint8_t* add(std::size_t count) {
    if (bytes_.size() + count > HeldFile::kPiece) flush();
    bytes_.resize(bytes_.size() + count);
    return bytes_.data() + bytes_.size() - count;
  }
  void flush() {
    if (bytes_.empty() || !statusOk()) return;
    assert(modeAllows(db_, EngineWrite::journalImage));
    writeAt(db_.journalFile, position_, bytes_.size(), bytes_.data());
    position_ += bytes_.size();
    bytes_.clear();
  }

 private:
  Database& db_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 1;  // behind the filler byte
};

// The committed bytes of the slots a commit journals, asked for in the order
// given: slots near each other (gaps up to 64 KiB) come from one request of
// up to 1 MiB instead of one each.
class CommittedReader {
 public:
  struct Slot {
    std::uint64_t offset;
    std::size_t size;
  };
  CommittedReader(DbFile& file, std::vector<Slot> slots) : file_(file), slots_(std::move(slots)) {}
  // The i-th slot of the list into out (zeros where the file ends).
  void read(std::size_t i, std::uint8_t* out) {
    const Slot& want = slots_[i];
    if (want.offset < start_ || want.offset + want.size > start_ + bytes_.size()) fill(i);
    if (!statusOk()) return;
    std::memcpy(out, bytes_.data() + (want.offset - start_), want.size);
  }

 private:
  static constexpr std::uint64_t kGap = 64 << 10;
  DbFile& file_;
  std::vector<Slot> slots_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> bytes_;

  void fill(std::size_t i) {
    start_ = slots_[i].offset;
    std::uint64_t end = start_ + slots_[i].size;
    for (std::size_t j = i + 1; j < slots_.size(); ++j) {
      const Slot& next = slots_[j];
      if (next.offset < end || next.offset - end > kGap ||
          next.offset + next.size - start_ > HeldFile::kPiece) {
        break;
      }
      end = next.offset + next.size;
    }
    bytes_.resize(static_cast<std::size_t>(end - start_));
    readCommitted(file_, start_, bytes_.size(), bytes_.data());
  }
};

void journalSlot(Database& db, JournalWriter& out, int f, std::uint32_t n,
                 std::vector<std::uint8_t>& slot, CommittedReader& reader, std::size_t i) {
  const std::size_t size = f == 0 ? db.data.recordLength : db.index(f).pageSize;
  if (f == 0) {
    // A record held as its changed bytes has its bytes before in memory.
    if (const HeldFile::Span* span = db.bulk->data.heldSpan(slotOffset(db, 0, n))) {
      const SlotRecordHeader part{.part = true, .file = 0, .slot = n, .from = span->from,
                                  .count = span->count};
      std::uint8_t* rec = out.add(slotRecordHeaderSize(true) + part.count);
      encodeSlotRecordHeader(part, rec);
      std::memcpy(rec + slotRecordHeaderSize(true), span->before(), part.count);
      return;
    }
  }
  slot.resize(size);
  reader.read(i, slot.data());
  if (!statusOk()) return;
  // A record written back unchanged (an import of the same file again) needs
  // neither an image nor a write.
  if (f == 0 && db.bulk->data.dropIfUnchanged(slotOffset(db, 0, n), slot.data(), size)) return;
  if (f == 0) {
    // A record changed in a few bytes (a new price) keeps only the bytes
    // from its first to its last change; the rest is written as it was.
    const std::uint8_t* now = db.bulk->data.heldChunk(slotOffset(db, 0, n), size);
    if (now) {
      std::size_t from = 0, to = size;
      while (from < size && now[from] == slot[from]) ++from;
      while (to > from && now[to - 1] == slot[to - 1]) --to;
      if (to - from < size / 2) {
        const SlotRecordHeader part{.part = true, .file = 0, .slot = n,
                                    .from = static_cast<std::uint16_t>(from),
                                    .count = static_cast<std::uint16_t>(to - from)};
        std::uint8_t* rec = out.add(slotRecordHeaderSize(true) + part.count);
        encodeSlotRecordHeader(part, rec);
        std::memcpy(rec + slotRecordHeaderSize(true), slot.data() + from, part.count);
        return;
      }
    }
  }
  if (f >= 1) {
    // A page image record restores the bytes its item count
    // covers; that is all of an index page in use and the link of a free one.
    const std::uint16_t v = getU16(slot.data(), 0);
    const std::size_t len = usedPageBytes(v, db.index(f).keyLength);
    if (v >= 1 && v <= MaxItemsPerPage && len <= size) {
      std::uint8_t* rec = out.add(pageImageRecordSize(len));
      std::memcpy(rec, slot.data(), len);
      encodePageImageRecord(rec, len, f, n);
      return;
    }
  }
  const SlotRecordHeader whole{.file = static_cast<std::uint16_t>(f), .slot = n};
  std::uint8_t* rec = out.add(slotRecordHeaderSize(false) + size);
  encodeSlotRecordHeader(whole, rec);
  std::memcpy(rec + slotRecordHeaderSize(false), slot.data(), size);
}

// The first part of a commit (rule 4): every before-image in NAME.DIA,
// forced to disk, before any byte of the files is written.
void writeJournal(Database& db, const std::vector<bool>& writesHeader) {
  BulkRun& r = *db.bulk;
  JournalWriter out(db);
  for (int f = 0; f <= db.indexCount; ++f) {
    if (!writesHeader[f]) continue;
    HeaderImageRecord image;
    image.file = static_cast<std::uint16_t>(f);
    image.image = r.committedHeader[f];
    image.chainRepair = kNoChainRepair;  // rule (5)
    encodeHeaderImageRecord(image, out.add(journal_record::kHeaderImageSize));
  }
  std::vector<std::uint8_t> slot;
  auto journalSlots = [&](DbFile& file, const std::vector<std::pair<int, std::uint32_t>>& slots) {
    std::vector<CommittedReader::Slot> where;
    where.reserve(slots.size());
    for (const auto& [f, n] : slots) {
      where.push_back({slotOffset(db, f, n), f == 0 ? db.data.recordLength : db.index(f).pageSize});
    }
    CommittedReader reader(file, std::move(where));
    for (std::size_t i = 0; i < slots.size() && statusOk(); ++i) {
      journalSlot(db, out, slots[i].first, slots[i].second, slot, reader, i);
    }
  };
  journalSlots(db.dataFile, r.data.changedSlots());
  if (!statusOk()) return;
  if (db.indexCount >= 1) journalSlots(db.indexFile, r.index.changedSlots());
  if (!statusOk()) return;
  out.flush();
  commitFile(db.journalFile);
}


// After the undo, reads follow the files: the descriptors as the last commit
// point wrote their headers, the cursors and the chain of deleted records
// to be found again.
void backToCommittedHeaders(Database& db) {
  const BulkRun& r = *db.bulk;
  const DataHeader d = decodeDataHeader(r.committedHeader[0].data());
  db.data.freeRecordHead = d.freeRecordHead;
  db.data.freeRecordCount = d.freeRecordCount;
  db.data.recordCount = d.recordCount;
  db.data.headerChanged = false;
  db.freeRecords.reset();
  for (int k = 1; k <= db.indexCount; ++k) {
    IndexDescriptor& ix = db.index(k);
    takeIndexHeader(ix, decodeIndexHeader(r.committedHeader[k].data()));
    ix.headerChanged = false;
    ix.cursorValid = false;
    ix.cursorDepth = 0;
  }
}

}  // namespace

void undoCommit(Database& db, bool filesTouched) {
  BulkRun& r = *db.bulk;
  r.failed = true;
  r.undoing = true;
  r.data.discard();
  if (db.indexCount >= 1) r.index.discard();
  attachImages(db, false);
  noteFileChange();  // cached reads of the images are stale now
  keepingFailure([&] {
    if (filesTouched) {
      recoverDatabase(db);
    } else {
      truncateJournal(db);
    }
  });
  keepingFailure([&] {
    writeAt(db.dataFile, r.data.committedSize(), 0, nullptr);
    statusReset();
    if (db.indexCount >= 1) writeAt(db.indexFile, r.index.committedSize(), 0, nullptr);
  });
  dropDatabasePages(db);
  backToCommittedHeaders(db);
  r.undoing = false;
}


void commitBulkRun(Database& db) {
  if (!statusOk() || !db.bulk) return;
  BulkRun& r = *db.bulk;
  if (db.mode == OpenMode::dryRun || r.failed) return;
  assert(modeAllows(db, EngineWrite::commit));
  // Headers written from the descriptors: those that changed, and the data
  // header whenever record 0's chunk is held (its in-use mark is 1 there).
  std::vector<std::array<std::uint8_t, 26>> now(static_cast<std::size_t>(db.indexCount) + 1);
  std::vector<bool> writesHeader(now.size(), false);
  now[0] = dataHeaderImage(db);
  for (int k = 1; k <= db.indexCount; ++k) now[k] = indexHeaderImage(db, k);
  bool any = !r.data.empty() || (db.indexCount >= 1 && !r.index.empty());
  for (int f = 0; f <= db.indexCount; ++f) {
    writesHeader[f] = now[f] != r.committedHeader[f] || (f == 0 && !r.data.empty());
    any = any || writesHeader[f];
  }
  // The pool's changed pages belong to the commit point, beside the image.
  std::vector<std::uint8_t> packed(PageMemorySize + 8);
  int overlayError = 0;
  visitChangedPages(db, [&](int k, PageRef n, const IndexPage& page) {
    const std::size_t used = packPage(page, db.index(k).keyLength, packed.data());
    if (overlayError == 0) overlayError = r.index.overlay(db.pageOffset(k, n), packed.data(), used);
    any = true;
  });
  if (overlayError) {
    fail(dberr::kPlatformOther);
    return undoCommit(db, false);
  }
  const auto started = std::chrono::steady_clock::now();
  r.lastCommit = started;
  if (!any) return;

  attachImages(db, false);
  writeJournal(db, writesHeader);
  if (!statusOk()) return undoCommit(db, false);
  attachImages(db, true);
  // The headers join the images, so that they are written in file order.
  for (int f = 0; f <= db.indexCount && statusOk(); ++f) {
    if (!writesHeader[f]) continue;
    if (f == 0) {
      writeAt(db.dataFile, 0, data_header::kSize, now[0].data());
    } else {
      writeAt(db.indexFile, db.index(f).slotOffset, index_header::kSize, now[f].data());
    }
  }
  if (!statusOk()) return undoCommit(db, false);
  r.data.writeOut();
  if (db.indexCount >= 1) r.index.writeOut();
  attachImages(db, false);
  commitFile(db.dataFile);
  if (db.indexCount >= 1) commitFile(db.indexFile);
  // Once the cut is written the commit is complete; a crash before the cut
  // is forced undoes it, which leaves the previous commit point, and a
  // failure to force it is left to the next commit's forcing of NAME.DIA.
  if (statusOk()) writeAt(db.journalFile, 1, 0, nullptr);
  if (!statusOk()) return undoCommit(db, true);
  commitFile(db.journalFile);
  statusReset();
  attachImages(db, true);
  r.data.committed({db.data.recordCount});
  if (db.indexCount >= 1) {
    r.index.keepCleanBelow(r.index.size() >= BulkRun::kIndexApart ? r.indexAllowance() : 0);
    r.index.committed(indexCounts(db));
  }
  for (int f = 0; f <= db.indexCount; ++f) r.committedHeader[f] = now[f];
  ++r.commits;
  r.lastCommitTook = std::chrono::steady_clock::now() - started;
}


}  // namespace wolbrin
