// A bulk run's image of one file (write_back.h has the rules it keeps): the
// committed bytes on disk overlaid with held chunks, and the slots of the
// committed file that the held chunks change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/journal/ahead_writer.h"
#include "db/journal/chunk_map.h"
#include "db/storage/db_file.h"
#include "platform/host_read_map.h"

namespace wolbrin {

// One file's image: the committed bytes on disk overlaid with held chunks.
class HeldFile {
 public:
  // Bytes held per chunk: a record's length for the data file, so that a
  // record written whole needs nothing read first; for the index file the
  // page size when all indexes share it, else 4 KiB.
  static constexpr std::uint64_t kIndexChunk = 4096;
  static constexpr std::size_t kChunkOverhead = 64;  // the map's own bytes per chunk
  static constexpr std::size_t kPiece = std::size_t{1} << 20;  // bytes per file write

  // Slot geometry, for the slots of the committed file a write changes.
  // Data file: slotSize = recordLength, one slot per stride. Index file:
  // stride = blockSize, one slot per index at slotStart[k] in each block.
  struct Geometry {
    std::uint64_t stride = 0;
    std::vector<std::uint32_t> slotStart;  // [0] for the data file
    std::vector<std::uint32_t> slotSize;
    std::vector<std::uint32_t> committedCount;  // slots 1 to this have images when changed
  };

  ~HeldFile() { settleAhead(); }
  void start(DbFile& file, std::uint64_t diskSize, Geometry geometry, std::uint64_t chunkSize);
  // Platform requests on the image, as FileSystem's (0 or an error code).
  int read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
  // known: the bytes the image holds at [offset, offset + count) before the
  // write, when the caller has them (the record read window); a record of
  // the committed file written whole then keeps only its changed bytes, or
  // nothing when it is written back unchanged.
  int write(std::uint64_t offset, const void* buffer, std::size_t count, std::size_t& put,
            const std::uint8_t* known = nullptr);

  // A committed record changed in few bytes: from its first to its last
  // changed byte, the bytes the disk has there (before) and the image's.
  struct Span {
    std::uint16_t from = 0;
    std::uint16_t count = 0;
    std::uint8_t* bytes = nullptr;  // count bytes before, then count now; in spanStore_
    const std::uint8_t* before() const { return bytes; }
    const std::uint8_t* now() const { return bytes + count; }
  };
  // [offset, offset + count) where one held chunk holds all of it (the
  // image's bytes, as read gives them), else nullptr. Valid until the image
  // next changes.
  const std::uint8_t* viewHeld(std::uint64_t offset, std::size_t count) const;
  // As viewHeld, and else, while clean chunks are kept (keepCleanBelow) and
  // fit, reads the chunk from the disk and keeps it clean: the image is
  // then the cache of the pages read again. nullptr when it did neither.
  const std::uint8_t* viewKeeping(std::uint64_t offset, std::size_t count);
  // The span held for the record at offset, else nullptr.
  const Span* heldSpan(std::uint64_t offset) const;

  // Bytes that the next commit writes over the image's at offset, without
  // changing the image: the pool's changed pages, which a write-through run
  // writes later or never. Their chunks stay held after the commit, since
  // the disk then differs from the image there.
  int overlay(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
  // Forgets the chunk that is exactly [offset, offset + count) when it holds
  // the bytes the disk holds there (disk); true when it did.
  bool dropIfUnchanged(std::uint64_t offset, const std::uint8_t* disk, std::size_t count);
  // The held bytes of [offset, offset + count) when one chunk is exactly that
  // range, else nullptr.
  const std::uint8_t* heldChunk(std::uint64_t offset, std::size_t count) const;
  // From this image size on, a span counts its own bytes; below it, as a
  // whole chunk, so that a small file's commits come as they always did.
  static constexpr std::uint64_t kSpansApart = std::uint64_t{16} << 20;
  std::size_t heldBytes() const {
    const std::size_t spans = size_ >= kSpansApart
                                  ? spanStore_.taken() + spans_.size() * kChunkOverhead
                                  : spans_.size() * (chunkSize_ + kChunkOverhead);
    return chunks_.size() * (chunkSize_ + kChunkOverhead) + spans;
  }
  bool empty() const {
    return chunks_.size() == cleanCount_ && spans_.empty() && cutAt_ == UINT64_MAX;
  }
  // After a commit, the chunks stay as clean copies of the disk while the
  // held bytes are below limit (0: never, the data file's case).
  void keepCleanBelow(std::uint64_t limit) { keepClean_ = limit; }
  // Changed slots of the committed file as (slot kind, number), sorted.
  std::vector<std::pair<int, std::uint32_t>> changedSlots() const;
  // Writes the chunks behind the file's committed end that follow each other
  // from there, once they hold at least threshold bytes, and forgets them
  // (rule 1); the status tells the outcome.
  void writeAhead(std::uint64_t threshold);
  // Writes the image to disk in file order (the file layer's writes, so the
  // engine's error numbers); the status tells the outcome.
  void writeOut();
  // The image is now the file on disk: forget the chunks, new counts.
  void committed(std::vector<std::uint32_t> counts);
  // Drops every held byte without writing.
  void discard();
  std::uint64_t size() const { return size_; }
  std::uint64_t committedSize() const { return diskSize_; }

 private:
  DbFile* file_ = nullptr;
  std::uint64_t chunkSize_ = kIndexChunk;  // bytes per chunk
  std::uint64_t diskSize_ = 0;  // the file's committed length
  std::uint64_t size_ = 0;      // the image's length
  std::uint64_t cutAt_ = UINT64_MAX;  // lowest end set by a cut since the commit
  Geometry geometry_;
  // A chunk is clean when it holds the bytes the disk holds: kept from the
  // last commit as a cache of the index file, written and journaled only
  // once changed again.
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    bool clean = false;
    std::uint8_t* get() const { return bytes.get(); }
  };
  ChunkMap<Chunk> chunks_;
  std::size_t cleanCount_ = 0;
  std::uint64_t keepClean_ = 0;  // the held bytes up to which a commit keeps chunks clean
  std::vector<std::vector<bool>> changed_;  // per slot kind, by slot number
  std::vector<std::pair<int, std::uint32_t>> changedList_;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> overlays_;
  ChunkMap<Span> spans_;  // by chunk, none where a chunk is
  // The spans' bytes, in blocks freed together at the commit: a price run
  // makes a span for every record it changes, and one allocation each cost
  // as much as the rest of holding it. A span forgotten early keeps its bytes
  // until then, and they are counted as held.
  class SpanStore {
   public:
    std::uint8_t* take(std::size_t count);  // nullptr when out of memory
    std::size_t taken() const { return taken_; }
    void clear();

   private:
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t size_ = 0;  // of the last block
    std::size_t used_ = 0;  // of it
    std::size_t taken_ = 0;
  };
  SpanStore spanStore_;
  std::vector<std::uint8_t> diskBytes_;  // a record's bytes on disk, while a span is redone

  // The committed file mapped from its start (nullptr: reads go to the
  // file), remade when a commit changes the file's length.
  std::unique_ptr<HostReadMap> map_;
  static constexpr std::size_t kMappedRead = 16384;  // larger reads go to the file
  // A read of the disk's bytes, as FileSystem::read.
  int readDisk(std::uint64_t offset, std::uint8_t* out, std::size_t count, std::size_t& got);
  void mapDisk();
  // Bytes written ahead go out on the writer's thread where the host allows
  // it (writeAhead); settleAhead waits for them and tells their outcome.
  std::unique_ptr<AheadWriter> ahead_;
  bool aheadPending_ = false;
  AheadWriter::Outcome settleAhead();
  void handAhead(std::uint64_t offset, std::vector<std::uint8_t>& run);

  std::uint8_t* chunk(std::uint64_t index, bool wholeWrite, int& error);
  // A whole write of a committed record whose bytes before are known: held
  // as a span or not at all; false when it needs a chunk.
  bool writeAsSpan(std::uint64_t offset, const std::uint8_t* in, std::size_t count,
                   const std::uint8_t* known);
  void noteChanged(std::uint64_t from, std::uint64_t to);
  std::uint64_t writtenAhead_ = 0;  // end of the bytes written ahead, 0 none
  std::uint64_t aheadChunks_ = 0;   // chunks made behind the disk's end since
  // The bytes the disk holds for the image: the committed ones and those
  // written ahead.
  std::uint64_t diskEnd() const { return std::min(std::max(diskSize_, writtenAhead_), cutAt_); }
};

}  // namespace wolbrin
