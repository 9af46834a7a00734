// The write-back layer of a bulk run; its rules are listed in write_back.h.
#include "db/journal/write_back.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "db/database.h"
#include "db/frame.h"
#include "db/btree/index_page.h"
#include "db/journal/journal.h"
#include "db/storage/pool.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;  // journal and file writes
constexpr std::uint64_t kWriteAhead = std::uint64_t{4} << 20;  // appended records written ahead

}  // namespace

// ---------------------------------------------------------------- image

void HeldFile::start(DbFile& file, std::uint64_t diskSize, Geometry geometry,
                     std::uint64_t chunkSize) {
  file_ = &file;
  chunkSize_ = chunkSize;
  diskSize_ = size_ = diskSize;
  cutAt_ = UINT64_MAX;
  geometry_ = std::move(geometry);
  committed(geometry_.committedCount);
  file.held = this;
}

std::uint8_t* HeldFile::chunk(std::uint64_t index, bool wholeWrite, int& error) {
  auto found = chunks_.find(index);
  if (found != chunks_.end()) return found->second.get();
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[chunkSize_]);
  if (!bytes) {
    error = kHostOutOfMemory;
    return nullptr;
  }
  std::memset(bytes.get(), 0, chunkSize_);
  const std::uint64_t start = index * chunkSize_;
  if (!wholeWrite && start < diskEnd()) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min(chunkSize_, diskEnd() - start));
    error = fileSystem().read(file_->handle, start, bytes.get(), want, got);
    if (error) return nullptr;
  }
  std::uint8_t* p = bytes.get();
  if (start >= diskEnd()) ++aheadChunks_;
  chunks_.emplace(index, std::move(bytes));
  return p;
}

int HeldFile::read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (offset >= size_ || count == 0) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint64_t end = offset + n;
  const std::uint64_t first = offset / chunkSize_;
  const std::uint64_t last = (end - 1) / chunkSize_;
  bool allHeld = true;
  for (std::uint64_t c = first; c <= last && allHeld; ++c) allHeld = chunks_.count(c) != 0;
  if (!allHeld) {
    const std::uint64_t diskTo = std::min(end, std::max(offset, diskEnd()));
    std::size_t fromDisk = 0;
    if (diskTo > offset) {
      int e = fileSystem().read(file_->handle, offset, out, diskTo - offset, fromDisk);
      if (e) return e;
    }
    std::memset(out + fromDisk, 0, n - fromDisk);  // grown by the image: zeros until written
  }
  for (std::uint64_t c = first; c <= last; ++c) {
    auto found = chunks_.find(c);
    if (found == chunks_.end()) continue;
    const std::uint64_t from = std::max(offset, c * chunkSize_);
    const std::uint64_t to = std::min(end, (c + 1) * chunkSize_);
    std::memcpy(out + (from - offset), found->second.get() + (from - c * chunkSize_), to - from);
  }
  got = n;
  return 0;
}

int HeldFile::write(std::uint64_t offset, const void* buffer, std::size_t count,
                    std::size_t& put) {
  put = 0;
  if (count == 0) {  // the end of the file is set here
    if (offset < diskEnd()) noteChanged(offset, diskEnd());
    for (auto& [index, bytes] : chunks_) {
      const std::uint64_t start = index * chunkSize_;
      if (start + chunkSize_ <= offset) continue;
      const std::uint64_t from = std::max(offset, start) - start;
      std::memset(bytes.get() + from, 0, chunkSize_ - from);
    }
    cutAt_ = std::min(cutAt_, offset);
    size_ = offset;
    return 0;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  const std::uint64_t end = offset + count;
  for (std::uint64_t c = offset / chunkSize_; c <= (end - 1) / chunkSize_; ++c) {
    const std::uint64_t from = std::max(offset, c * chunkSize_);
    const std::uint64_t to = std::min(end, (c + 1) * chunkSize_);
    int e = 0;
    std::uint8_t* p = chunk(c, to - from == chunkSize_, e);
    if (!p) return e;
    std::memcpy(p + (from - c * chunkSize_), in + (from - offset), to - from);
  }
  noteChanged(offset, end);
  size_ = std::max(size_, end);
  put = count;
  return 0;
}

bool HeldFile::dropIfUnchanged(std::uint64_t offset, const std::uint8_t* disk, std::size_t count) {
  if (count != chunkSize_ || offset % chunkSize_ != 0 || offset + count > diskEnd()) return false;
  auto found = chunks_.find(offset / chunkSize_);
  if (found == chunks_.end() || std::memcmp(found->second.get(), disk, count) != 0) return false;
  chunks_.erase(found);
  return true;
}

const std::uint8_t* HeldFile::heldChunk(std::uint64_t offset, std::size_t count) const {
  if (count != chunkSize_ || offset % chunkSize_ != 0) return nullptr;
  auto found = chunks_.find(offset / chunkSize_);
  return found == chunks_.end() ? nullptr : found->second.get();
}

int HeldFile::overlay(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return 0;
  const std::uint64_t end = offset + count;
  for (std::uint64_t c = offset / chunkSize_; c <= (end - 1) / chunkSize_; ++c) {
    int e = 0;
    if (!chunk(c, false, e)) return e;
  }
  noteChanged(offset, end);
  size_ = std::max(size_, end);
  overlays_.emplace_back(offset, std::vector<std::uint8_t>(bytes, bytes + count));
  return 0;
}

void HeldFile::noteChanged(std::uint64_t from, std::uint64_t to) {
  const Geometry& g = geometry_;
  if (g.stride == 0 || to <= from) return;
  for (std::uint64_t b = from / g.stride; b <= (to - 1) / g.stride; ++b) {
    if (b == 0) continue;  // record 0 and block 0 hold the headers
    const std::uint64_t base = b * g.stride;
    for (std::size_t kind = 0; kind < g.slotStart.size(); ++kind) {
      if (g.slotSize[kind] == 0 || b > g.committedCount[kind]) continue;
      const std::uint64_t s = base + g.slotStart[kind];
      if (s >= to || s + g.slotSize[kind] <= from) continue;
      std::vector<bool>& marks = changed_[kind];
      if (marks[b]) continue;
      marks[b] = true;
      changedList_.emplace_back(static_cast<int>(kind), static_cast<std::uint32_t>(b));
    }
  }
}

std::vector<std::pair<int, std::uint32_t>> HeldFile::changedSlots() const {
  auto out = changedList_;
  std::sort(out.begin(), out.end());
  return out;
}

void HeldFile::writeOut() {
  HeldFile* self = file_->held;
  file_->held = nullptr;  // these writes reach the disk
  if (cutAt_ != UINT64_MAX) writeAt(*file_, cutAt_, 0, nullptr);
  std::vector<std::uint64_t> order;
  order.reserve(chunks_.size());
  for (const auto& entry : chunks_) order.push_back(entry.first);
  std::sort(order.begin(), order.end());
  std::vector<std::uint8_t> run;
  std::uint64_t runStart = 0;
  auto flush = [&] {
    if (run.empty()) return;
    const std::uint64_t runEnd = runStart + run.size();
    for (const auto& [at, bytes] : overlays_) {
      const std::uint64_t from = std::max(at, runStart);
      const std::uint64_t to = std::min(at + bytes.size(), runEnd);
      if (from < to) std::memcpy(run.data() + (from - runStart), bytes.data() + (from - at), to - from);
    }
    writeAt(*file_, runStart, run.size(), run.data());
    run.clear();
  };
  for (std::uint64_t c : order) {
    const std::uint64_t start = c * chunkSize_;
    if (start >= size_) continue;
    const std::uint64_t length = std::min(chunkSize_, size_ - start);
    if (!run.empty() && (runStart + run.size() != start || run.size() + length > kPiece)) flush();
    if (!statusOk()) break;
    if (run.empty()) runStart = start;
    const std::uint8_t* p = chunks_[c].get();
    run.insert(run.end(), p, p + length);
  }
  flush();
  if (cutAt_ != UINT64_MAX) writeAt(*file_, size_, 0, nullptr);
  file_->held = self;
}

void HeldFile::writeAhead(std::uint64_t threshold) {
  if (aheadChunks_ * chunkSize_ < threshold || cutAt_ != UINT64_MAX || !statusOk()) return;
  aheadChunks_ = 0;
  const std::uint64_t from = std::max(diskSize_, writtenAhead_);
  std::uint64_t c = (from + chunkSize_ - 1) / chunkSize_;  // chunks wholly behind it
  if (c * chunkSize_ != from) return;  // the committed end splits a chunk: left to the commit
  HeldFile* self = file_->held;
  file_->held = nullptr;
  std::vector<std::uint8_t> run;
  std::uint64_t runStart = c * chunkSize_;
  for (auto found = chunks_.find(c); found != chunks_.end() && c * chunkSize_ < size_;
       found = chunks_.find(++c)) {
    const std::uint64_t length = std::min(chunkSize_, size_ - c * chunkSize_);
    run.insert(run.end(), found->second.get(), found->second.get() + length);
    chunks_.erase(found);
    if (run.size() >= kPiece) {
      writeAt(*file_, runStart, run.size(), run.data());
      runStart += run.size();
      run.clear();
    }
  }
  if (!run.empty()) writeAt(*file_, runStart, run.size(), run.data());
  writtenAhead_ = runStart + run.size();
  file_->held = self;
}

void HeldFile::committed(std::vector<std::uint32_t> counts) {
  // Where an overlay went to disk, the image still holds other bytes.
  decltype(chunks_) kept;
  for (const auto& [at, bytes] : overlays_) {
    for (std::uint64_t c = at / chunkSize_; c <= (at + bytes.size() - 1) / chunkSize_; ++c) {
      auto found = chunks_.find(c);
      if (found != chunks_.end()) kept.emplace(c, std::move(found->second));
    }
  }
  overlays_.clear();
  chunks_ = std::move(kept);
  diskSize_ = size_;
  writtenAhead_ = 0;
  aheadChunks_ = 0;
  cutAt_ = UINT64_MAX;
  geometry_.committedCount = std::move(counts);
  changed_.assign(geometry_.committedCount.size(), {});
  for (std::size_t k = 0; k < changed_.size(); ++k) {
    changed_[k].assign(static_cast<std::size_t>(geometry_.committedCount[k]) + 1, false);
  }
  changedList_.clear();
  for (const auto& entry : chunks_) noteChanged(entry.first * chunkSize_, (entry.first + 1) * chunkSize_);
}

void HeldFile::discard() {
  size_ = diskSize_;
  overlays_.clear();
  chunks_.clear();
  committed(geometry_.committedCount);
}

// ---------------------------------------------------------------- commit

namespace {

// The geometry and counts of both files as the descriptors give them now.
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

void attach(Database& db, bool on) {
  db.dataFile.held = on ? &db.bulk->data : nullptr;
  if (db.indexCount >= 1) db.indexFile.held = on ? &db.bulk->index : nullptr;
}

// Appends a commit's before-images to NAME.DIA in pieces of about kPiece bytes.
class JournalWriter {
 public:
  explicit JournalWriter(Database& db) : db_(db) { bytes_.reserve(kPiece + 4096); }
  std::uint8_t* add(std::size_t count) {
    if (bytes_.size() + count > kPiece) flush();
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

// The committed bytes of a slot; a slot the file ends in reads as zeros.
void readCommitted(DbFile& file, std::uint64_t offset, std::size_t count, std::uint8_t* out) {
  std::memset(out, 0, count);
  std::size_t got = 0;
  int e = fileSystem().read(file.handle, offset, out, count, got);
  if (e) fail(e == kHostBadHandle ? dberr::kBadHandle : dberr::kPlatformOther);
}

void journalSlot(Database& db, JournalWriter& out, int f, std::uint32_t n,
                 std::vector<std::uint8_t>& slot) {
  DbFile& file = f == 0 ? db.dataFile : db.indexFile;
  const std::size_t size = f == 0 ? db.data.recordLength : db.index(f).pageSize;
  slot.resize(size);
  readCommitted(file, slotOffset(db, f, n), size, slot.data());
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
        std::uint8_t* rec = out.add(journal_record::kSlotPartHeaderSize + (to - from));
        putU16(rec, 0, journal_record::kSlotPart);
        putU16(rec, 2, 0);
        putU32(rec, 4, n);
        putU16(rec, 8, static_cast<std::uint16_t>(from));
        putU16(rec, 10, static_cast<std::uint16_t>(to - from));
        std::memcpy(rec + journal_record::kSlotPartHeaderSize, slot.data() + from, to - from);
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
  std::uint8_t* rec = out.add(8 + size);
  putU16(rec, 0, kSlotImageRecord);
  putU16(rec, 2, static_cast<std::uint16_t>(f));
  putU32(rec, 4, n);
  std::memcpy(rec + 8, slot.data(), size);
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
  for (const auto& [f, n] : r.data.changedSlots()) {
    if (!statusOk()) return;
    journalSlot(db, out, f, n, slot);
  }
  if (db.indexCount >= 1) {
    for (const auto& [f, n] : r.index.changedSlots()) {
      if (!statusOk()) return;
      journalSlot(db, out, f, n, slot);
    }
  }
  out.flush();
  commitFile(db.journalFile);
}

// Runs a step with a clean status and gives back the failure that led here.
template <typename F>
void keepingFailure(F step) {
  DbStatus saved = engineStatus();
  statusReset();
  step();
  engineStatus() = saved;
}

// Rule (6): the images never reach the files again; the journal, if it holds
// anything, puts the previous commit point back.
void undoCommit(Database& db, bool filesTouched) {
  BulkRun& r = *db.bulk;
  r.failed = true;
  r.data.discard();
  if (db.indexCount >= 1) r.index.discard();
  attach(db, false);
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
}

}  // namespace

void startBulkRun(Database& db, std::uint64_t budget, std::uint32_t commitSeconds) {
  if (!statusOk()) return;
  auto run = std::unique_ptr<BulkRun>(new (std::nothrow) BulkRun);
  if (!run) return fail(dberr::kNoDatabaseMemory);
  run->budget = budget;
  run->commitSeconds = commitSeconds;
  run->lastCommit = std::chrono::steady_clock::now();
  run->committedHeader[0] = dataHeaderImage(db);
  for (int k = 1; k <= db.indexCount; ++k) run->committedHeader[k] = indexHeaderImage(db, k);
  const std::uint64_t dataSize = fileSize(db.dataFile);
  const std::uint64_t indexSize = db.indexCount >= 1 ? fileSize(db.indexFile) : 0;
  if (!statusOk()) return;
  if (db.mode != OpenMode::dryRun) {
    createFile(db.journalFile);
    std::uint8_t filler = 0;
    writeAt(db.journalFile, 0, 1, &filler);
    commitFile(db.journalFile);
    if (!statusOk()) {
      keepingFailure([&] {
        closeFile(db.journalFile);
        deleteFile(db.journalFile);
      });
      return;
    }
  }
  db.bulk = std::move(run);
  // Short records share a chunk of about 4 KiB.
  const std::uint64_t length = db.data.recordLength;
  const std::uint64_t dataChunk = length >= 512 ? length : length * (HeldFile::kIndexChunk / length);
  db.bulk->data.start(db.dataFile, dataSize, dataGeometry(db), dataChunk);
  if (db.indexCount >= 1) {
    // When every index has the same page size, a chunk is one page slot: a
    // changed page then holds its slot and nothing of its neighbours.
    std::uint64_t indexChunk = db.index(1).pageSize;
    for (int k = 2; k <= db.indexCount; ++k) {
      if (db.index(k).pageSize != indexChunk) indexChunk = HeldFile::kIndexChunk;
    }
    db.bulk->index.start(db.indexFile, indexSize, indexGeometry(db), indexChunk);
  }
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
  r.lastCommit = std::chrono::steady_clock::now();
  if (!any) return;

  attach(db, false);
  writeJournal(db, writesHeader);
  if (!statusOk()) return undoCommit(db, false);
  attach(db, true);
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
  attach(db, false);
  commitFile(db.dataFile);
  if (db.indexCount >= 1) commitFile(db.indexFile);
  // Once the cut is written the commit is complete; a crash before the cut
  // is forced undoes it, which leaves the previous commit point, and a
  // failure to force it is left to the next commit's forcing of NAME.DIA.
  if (statusOk()) writeAt(db.journalFile, 1, 0, nullptr);
  if (!statusOk()) return undoCommit(db, true);
  commitFile(db.journalFile);
  statusReset();
  attach(db, true);
  r.data.committed({db.data.recordCount});
  if (db.indexCount >= 1) r.index.committed(indexCounts(db));
  for (int f = 0; f <= db.indexCount; ++f) r.committedHeader[f] = now[f];
  ++r.commits;
}

void endBulkRun(Database& db) {
  if (!db.bulk) return;
  BulkRun& r = *db.bulk;
  DbStatus outcome;
  if (db.mode != OpenMode::dryRun && !r.failed) {
    flushDatabase(db, true);
    if (statusOk()) writeDataHeader(db);
    if (statusOk()) commitBulkRun(db);
    outcome = engineStatus();
  }
  attach(db, false);
  noteFileChange();  // a dry run's images never reached the files
  statusReset();
  if (db.journalFile.isOpen()) {
    const std::uint64_t size = fileSize(db.journalFile);
    const bool holdsNothing = statusOk() && size <= 1;
    statusReset();
    closeFile(db.journalFile);
    // A journal that still holds images stays for the next opening.
    if (holdsNothing) deleteFile(db.journalFile);
    statusReset();
  }
  db.bulk.reset();
  engineStatus() = outcome;
}

bool commitPoint(DatabaseHandle handle, bool force) {
  Database* db = beginCall(handle);
  if (!db) return false;
  if (!db->bulk) return true;
  BulkRun& r = *db->bulk;
  if (db->mode == OpenMode::dryRun || r.failed) return false;
  assert(modeAllows(*db, EngineWrite::commit));  // records written ahead reach the file
  r.data.writeAhead(std::min<std::uint64_t>(kWriteAhead, r.budget / 4 + 1));
  if (!statusOk()) {
    undoCommit(*db, false);
    return false;
  }
  const auto age = std::chrono::steady_clock::now() - r.lastCommit;
  const std::size_t held = r.heldBytes() + db->indexCache.cachedBytes();
  if (!force && held < r.budget && age < std::chrono::seconds(r.commitSeconds)) return false;
  commitBulkRun(*db);
  return statusOk();
}

std::uint64_t heldBytes(DatabaseHandle handle) {
  Database* db = beginCall(handle);
  if (!db || !db->bulk) return 0;
  return db->bulk->heldBytes() + db->indexCache.cachedBytes();
}

void visitChangedRecords(
    DatabaseHandle handle,
    const std::function<void(RecordRef, const std::uint8_t*, const std::uint8_t*)>& f) {
  Database* db = beginCall(handle);
  if (!db || !db->bulk) return;
  const std::size_t length = db->data.recordLength;
  std::vector<std::uint8_t> before(length), now(length);
  for (const auto& [kind, n] : db->bulk->data.changedSlots()) {
    readCommitted(db->dataFile, slotOffset(*db, 0, n), length, before.data());
    readAt(db->dataFile, slotOffset(*db, 0, n), length, now.data());
    if (!statusOk()) return;
    f(n, before.data(), now.data());
  }
}

}  // namespace wolbrin
