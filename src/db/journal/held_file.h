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

#include "db/storage/db_file.h"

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

  void start(DbFile& file, std::uint64_t diskSize, Geometry geometry, std::uint64_t chunkSize);
  // Platform requests on the image, as FileSystem's (0 or an error code).
  int read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
  int write(std::uint64_t offset, const void* buffer, std::size_t count, std::size_t& put);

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
  std::size_t heldBytes() const { return chunks_.size() * (chunkSize_ + kChunkOverhead); }
  bool empty() const { return chunks_.empty() && cutAt_ == UINT64_MAX; }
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
  std::unordered_map<std::uint64_t, std::unique_ptr<std::uint8_t[]>> chunks_;
  std::vector<std::vector<bool>> changed_;  // per slot kind, by slot number
  std::vector<std::pair<int, std::uint32_t>> changedList_;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> overlays_;

  std::uint8_t* chunk(std::uint64_t index, bool wholeWrite, int& error);
  void noteChanged(std::uint64_t from, std::uint64_t to);
  std::uint64_t writtenAhead_ = 0;  // end of the bytes written ahead, 0 none
  std::uint64_t aheadChunks_ = 0;   // chunks made behind the disk's end since
  // The bytes the disk holds for the image: the committed ones and those
  // written ahead.
  std::uint64_t diskEnd() const { return std::min(std::max(diskSize_, writtenAhead_), cutAt_); }
};

}  // namespace wolbrin
