// A bulk run's image of one file; the rules are listed in write_back.h.
#include "db/journal/held_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "db/storage/file_system.h"
#include "db/status.h"

namespace wolbrin {

namespace {

// Eight bytes at a time: a record that changed in a price is mostly equal.
std::size_t firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The number of bytes up to and including the last that differs, 0 if none.
std::size_t lastDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t end = n;
  for (; end >= 8; end -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + end - 8, 8);
    std::memcpy(&y, b + end - 8, 8);
    if (x != y) break;
  }
  while (end > 0 && a[end - 1] == b[end - 1]) --end;
  return end;
}

// The writes of a commit or of new records ahead go to the host's write-back
// every kStep bytes of the file, in file order: the disk works while the run
// goes on, and the sync waits for the last step only. The bytes are the same
// either way.
class WriteBackSteps {
 public:
  static constexpr std::uint64_t kStep = std::uint64_t{16} << 20;
  // [at, end) was just written; start(offset, count) hands a step over.
  template <typename Start>
  void wrote(std::uint64_t at, std::uint64_t end, Start&& start) {
    if (from_ == UINT64_MAX || at < from_) from_ = at;
    if (end < from_ + kStep) return;
    start(from_, end - from_);
    from_ = UINT64_MAX;
  }

 private:
  std::uint64_t from_ = UINT64_MAX;  // the first byte not handed over
};

}  // namespace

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

AheadWriter::Outcome HeldFile::settleAhead() {
  if (!aheadPending_) return {};
  aheadPending_ = false;
  return ahead_->drain();
}

void HeldFile::handAhead(std::uint64_t offset, std::vector<std::uint8_t>& run) {
  HostFileSystem& host = hostFileSystem();
  if (!ahead_ && host.takesRequestsFromAnyThread()) {
    const int handle = file_->handle;
    auto write = [&host, handle, steps = WriteBackSteps{}](
                     std::uint64_t at, const std::uint8_t* bytes, std::size_t count,
                     std::size_t& put) mutable {
      put = 0;
      while (put < count) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - put, kLargestTransfer));
        std::size_t done = 0;
        if (int e = host.write(handle, at + put, bytes + put, n, done)) return e;
        put += done;
        if (done < n) break;  // the disk is full
      }
      steps.wrote(at, at + put, [&](std::uint64_t from, std::uint64_t n) {
        host.startWriteBack(handle, from, n);
      });
      return 0;
    };
    ahead_ = std::make_unique<AheadWriter>(write);
  }
  if (!ahead_) {
    writeAt(*file_, offset, run.size(), run.data());
    run.clear();
    return;
  }
  // The new records need not wait for the disk: nothing reads them from
  // there before settleAhead, and no commit counts them before it.
  noteWriteLater(*file_, offset, run.size(), run.data());
  ahead_->add(offset, std::move(run));
  aheadPending_ = true;
  run = {};
}

void HeldFile::mapDisk() {
  if (map_ && map_->size() == diskSize_) return;
  map_.reset();
  // A run jumps from record to record: one system call per read would cost
  // as much as the rest of the run.
  map_ = fileSystem().mapForReading(file_->handle, diskSize_);
}

int HeldFile::readDisk(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                       std::size_t& got) {
  if (aheadPending_ && offset + count > diskSize_) {
    const AheadWriter::Outcome ahead = settleAhead();
    if (!ahead.ok()) {
      got = 0;
      return ahead.hostError();
    }
  }
  // Only reads that jump (a record, a page) go through the mapping: a read
  // window walks the file in large pieces, where a system call costs little,
  // and the pages it maps would only stay counted as the run's memory.
  if (map_ && count <= kMappedRead && offset + count <= map_->size()) {
    got = 0;
    if (int e = map_->copy(offset, out, count)) return e;
    got = count;
    return 0;
  }
  return fileSystem().read(file_->handle, offset, out, count, got);
}

std::uint8_t* HeldFile::chunk(std::uint64_t index, bool wholeWrite, int& error) {
  if (Chunk* found = chunks_.find(index)) {
    if (found->clean) {  // about to change: no longer the disk's bytes
      found->clean = false;
      --cleanCount_;
    }
    return found->get();
  }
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
    error = readDisk(start, bytes.get(), want, got);
    if (error) return nullptr;
  }
  std::uint8_t* p = bytes.get();
  if (start >= diskEnd()) ++aheadChunks_;
  if (const Span* span = spans_.find(index)) {  // the chunk takes the span's bytes over
    if (!wholeWrite) std::memcpy(p + span->from, span->now(), span->count);
    spans_.erase(index);
  }
  chunks_.insert(index, Chunk{std::move(bytes), false});
  return p;
}

std::uint8_t* HeldFile::SpanStore::take(std::size_t count) {
  if (count > size_ - used_) {
    // Blocks grow with the run, from 64 KiB to 1 MiB, so a small run stays small.
    const std::size_t grown = std::size_t{64 << 10} << std::min<std::size_t>(blocks_.size(), 4);
    const std::size_t size = std::max(count, std::min(kPiece, grown));
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) return nullptr;
    taken_ += size_ - used_;  // the last block's tail stays unused until the commit
    blocks_.push_back(std::move(block));
    size_ = size;
    used_ = 0;
  }
  std::uint8_t* p = blocks_.back().get() + used_;
  used_ += count;
  taken_ += count;
  return p;
}

void HeldFile::SpanStore::clear() {
  blocks_.clear();
  size_ = used_ = taken_ = 0;
}

bool HeldFile::writeAsSpan(std::uint64_t offset, const std::uint8_t* in, std::size_t count,
                           const std::uint8_t* known) {
  // One record per chunk, whole, in the committed file, not the header's.
  if (!known || count != chunkSize_ || chunkSize_ != geometry_.stride ||
      geometry_.slotStart.size() != 1 || offset % chunkSize_ != 0 || offset == 0 ||
      offset + count > std::min(diskSize_, diskEnd())) {
    return false;
  }
  const std::uint64_t c = offset / chunkSize_;
  if (chunks_.contains(c)) return false;  // the image differs from the disk there
  const Span* held = spans_.find(c);
  if (held) {
    // The disk's bytes are the image's with the span's bytes before.
    diskBytes_.assign(known, known + count);
    std::memcpy(diskBytes_.data() + held->from, held->before(), held->count);
    known = diskBytes_.data();
  }
  const std::size_t from = firstDifference(in, known, count);
  const std::size_t rest = from == count ? 0 : count - from - 1;
  const std::size_t to =
      from == count ? count : from + 1 + lastDifference(in + from + 1, known + from + 1, rest);
  if (to - from >= count / 2) return false;  // the chunk takes the span over
  // A span redone no larger keeps its place in the store.
  std::uint8_t* place = held && to - from <= held->count ? held->bytes : nullptr;
  if (held) spans_.erase(c);
  if (from == count) return true;  // the disk's bytes again: the image keeps them
  Span span;
  span.from = static_cast<std::uint16_t>(from);
  span.count = static_cast<std::uint16_t>(to - from);
  span.bytes = place ? place : spanStore_.take(2 * span.count);
  if (!span.bytes) return false;
  std::memcpy(span.bytes, known + from, span.count);
  std::memcpy(span.bytes + span.count, in + from, span.count);
  spans_.insert(c, span);
  noteChanged(offset, offset + count);
  return true;
}

const std::uint8_t* HeldFile::viewHeld(std::uint64_t offset, std::size_t count) const {
  const std::uint64_t c = offset / chunkSize_;
  if (count == 0 || (offset + count - 1) / chunkSize_ != c || offset + count > size_) return nullptr;
  const Chunk* found = chunks_.find(c);
  if (!found || spans_.contains(c)) return nullptr;
  return found->get() + (offset - c * chunkSize_);
}

const std::uint8_t* HeldFile::viewKeeping(std::uint64_t offset, std::size_t count) {
  if (const std::uint8_t* held = viewHeld(offset, count)) return held;
  const std::uint64_t c = offset / chunkSize_;
  const std::uint64_t start = c * chunkSize_;
  if (keepClean_ == 0 || count == 0 || (offset + count - 1) / chunkSize_ != c ||
      start + chunkSize_ > std::min(size_, diskEnd()) || chunks_.contains(c) || spans_.contains(c) ||
      heldBytes() + chunkSize_ + kChunkOverhead >= keepClean_) {
    return nullptr;
  }
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[chunkSize_]);
  if (!bytes) return nullptr;
  std::size_t got = 0;
  if (readDisk(start, bytes.get(), chunkSize_, got) != 0 || got != chunkSize_) {
    return nullptr;  // the plain read tells the failure
  }
  const std::uint8_t* kept = bytes.get() + (offset - start);
  chunks_.insert(c, Chunk{std::move(bytes), true});
  ++cleanCount_;
  return kept;
}

const HeldFile::Span* HeldFile::heldSpan(std::uint64_t offset) const {
  if (spans_.empty() || offset % chunkSize_ != 0) return nullptr;
  return spans_.find(offset / chunkSize_);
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
  for (std::uint64_t c = first; c <= last && allHeld; ++c) allHeld = chunks_.contains(c);
  if (!allHeld) {
    const std::uint64_t diskTo = std::min(end, std::max(offset, diskEnd()));
    std::size_t fromDisk = 0;
    if (diskTo > offset) {
      int e = readDisk(offset, out, diskTo - offset, fromDisk);
      if (e) return e;
    }
    std::memset(out + fromDisk, 0, n - fromDisk);  // grown by the image: zeros until written
  }
  for (std::uint64_t c = first; c <= last; ++c) {
    const Chunk* found = chunks_.find(c);
    if (!found) continue;
    const std::uint64_t from = std::max(offset, c * chunkSize_);
    const std::uint64_t to = std::min(end, (c + 1) * chunkSize_);
    std::memcpy(out + (from - offset), found->get() + (from - c * chunkSize_), to - from);
  }
  for (std::uint64_t c = first; c <= last && !spans_.empty(); ++c) {
    const Span* found = spans_.find(c);
    if (!found) continue;
    const Span& sp = *found;
    const std::uint64_t at = c * chunkSize_ + sp.from;
    const std::uint64_t from = std::max(offset, at);
    const std::uint64_t to = std::min(end, at + sp.count);
    if (from < to) std::memcpy(out + (from - offset), sp.now() + (from - at), to - from);
  }
  got = n;
  return 0;
}

int HeldFile::write(std::uint64_t offset, const void* buffer, std::size_t count,
                    std::size_t& put, const std::uint8_t* known) {
  put = 0;
  if (count == 0) {  // the end of the file is set here
    const AheadWriter::Outcome ahead = settleAhead();
    if (!ahead.ok()) return ahead.hostError();
    // Spans behind the cut become chunks, which the cut then clears.
    std::vector<std::uint64_t> behind;
    spans_.forEach([&](std::uint64_t c, const Span&) {
      if ((c + 1) * chunkSize_ > offset) behind.push_back(c);
    });
    for (std::uint64_t c : behind) {
      int e = 0;
      if (!chunk(c, false, e)) return e;
    }
    if (offset < diskEnd()) noteChanged(offset, diskEnd());
    chunks_.forEach([&](std::uint64_t index, Chunk& held) {
      const std::uint64_t start = index * chunkSize_;
      if (start + chunkSize_ <= offset) return;
      const std::uint64_t from = std::max(offset, start) - start;
      std::memset(held.get() + from, 0, chunkSize_ - from);
      if (held.clean) {
        held.clean = false;
        --cleanCount_;
      }
    });
    cutAt_ = std::min(cutAt_, offset);
    size_ = offset;
    return 0;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (writeAsSpan(offset, in, count, known)) {
    put = count;
    return 0;
  }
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
  const Chunk* found = chunks_.find(offset / chunkSize_);
  if (!found || std::memcmp(found->get(), disk, count) != 0) return false;
  if (found->clean) --cleanCount_;
  chunks_.erase(offset / chunkSize_);
  return true;
}

const std::uint8_t* HeldFile::heldChunk(std::uint64_t offset, std::size_t count) const {
  if (count != chunkSize_ || offset % chunkSize_ != 0) return nullptr;
  const Chunk* found = chunks_.find(offset / chunkSize_);
  return found ? found->get() : nullptr;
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
  const AheadWriter::Outcome ahead = settleAhead();
  if (!tellWriteOutcome(ahead.error, ahead.put, ahead.count)) return;
  HeldFile* self = file_->held;
  file_->held = nullptr;  // these writes reach the disk
  if (cutAt_ != UINT64_MAX) writeAt(*file_, cutAt_, 0, nullptr);
  // Chunks and spans in file order; neighbours go out as one write.
  struct Piece {
    std::uint64_t at;
    const std::uint8_t* bytes;
    std::uint64_t count;
  };
  std::vector<Piece> pieces;
  pieces.reserve(chunks_.size() + spans_.size());
  chunks_.forEach([&](std::uint64_t c, const Chunk& held) {
    const std::uint64_t start = c * chunkSize_;
    if (held.clean || start >= size_) return;
    pieces.push_back({start, held.get(), std::min(chunkSize_, size_ - start)});
  });
  spans_.forEach([&](std::uint64_t c, const Span& span) {
    pieces.push_back({c * chunkSize_ + span.from, span.now(), span.count});
  });
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
  std::vector<std::uint8_t> run;
  std::uint64_t runStart = 0;
  WriteBackSteps steps;
  auto flush = [&] {
    if (run.empty()) return;
    const std::uint64_t runEnd = runStart + run.size();
    for (const auto& [at, bytes] : overlays_) {
      const std::uint64_t from = std::max(at, runStart);
      const std::uint64_t to = std::min(at + bytes.size(), runEnd);
      if (from < to) std::memcpy(run.data() + (from - runStart), bytes.data() + (from - at), to - from);
    }
    writeAt(*file_, runStart, run.size(), run.data());
    steps.wrote(runStart, runEnd, [&](std::uint64_t from, std::uint64_t n) {
      fileSystem().startWriteBack(file_->handle, from, n);
    });
    run.clear();
  };
  for (const Piece& p : pieces) {
    if (!run.empty() && (runStart + run.size() != p.at || run.size() + p.count > kPiece)) flush();
    if (!statusOk()) break;
    if (run.empty()) runStart = p.at;
    run.insert(run.end(), p.bytes, p.bytes + p.count);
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
  if (ahead_ && ahead_->failed()) {  // told now, as a write of our own would have been
    const AheadWriter::Outcome ahead = settleAhead();
    tellWriteOutcome(ahead.error, ahead.put, ahead.count);
    return;
  }
  HeldFile* self = file_->held;
  file_->held = nullptr;
  std::vector<std::uint8_t> run;
  std::uint64_t runStart = c * chunkSize_;
  for (Chunk* found = chunks_.find(c); found && c * chunkSize_ < size_;
       found = chunks_.find(++c)) {
    const std::uint64_t length = std::min(chunkSize_, size_ - c * chunkSize_);
    if (run.empty()) run.reserve(kPiece + chunkSize_);
    run.insert(run.end(), found->get(), found->get() + length);
    if (found->clean) --cleanCount_;
    chunks_.erase(c);
    if (run.size() >= kPiece) {
      const std::uint64_t count = run.size();
      handAhead(runStart, run);
      runStart += count;
    }
  }
  const std::uint64_t count = run.size();
  if (count > 0) handAhead(runStart, run);
  writtenAhead_ = runStart + count;
  file_->held = self;
}

void HeldFile::committed(std::vector<std::uint32_t> counts) {
  // Where an overlay went to disk, the image still holds other bytes: those
  // chunks stay changed. The others are the disk's bytes now: kept clean
  // while they fit, else forgotten.
  std::unordered_map<std::uint64_t, bool> differs;
  for (const auto& [at, bytes] : overlays_) {
    for (std::uint64_t c = at / chunkSize_; c <= (at + bytes.size() - 1) / chunkSize_; ++c) {
      differs[c] = true;
    }
  }
  overlays_.clear();
  const bool keep = heldBytes() < keepClean_;
  cleanCount_ = 0;
  chunks_.eraseWhere([&](std::uint64_t c, Chunk& held) {
    const bool changed = differs.count(c) != 0;
    if (!changed && (!keep || c * chunkSize_ >= size_)) return true;
    held.clean = !changed;
    if (!changed) ++cleanCount_;
    return false;
  });
  spans_.clear();
  spanStore_.clear();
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
  mapDisk();
  chunks_.forEach([&](std::uint64_t c, const Chunk& held) {
    if (!held.clean) noteChanged(c * chunkSize_, (c + 1) * chunkSize_);
  });
}

void HeldFile::discard() {
  settleAhead();  // the undo cuts the file: nothing may land behind it
  size_ = diskSize_;
  overlays_.clear();
  chunks_.clear();
  committed(geometry_.committedCount);
}

}  // namespace wolbrin
