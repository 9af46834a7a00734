// The write-back layer of a bulk run.
//
// A database opened for a bulk run (OpenMode bulk or dryRun) keeps its page
// pool and every rule of it: the same buffers, the same evictions, the same
// writes in the same order. Only the file layer below changes: each write to
// NAME.DAT or NAME.IX lands in a HeldFile, an image of the file in memory,
// and reads see that image. The files on disk keep the state of the last
// commit point; a commit makes the image the file's contents in one step that
// a crash cannot split, through the undo journal NAME.DIA.
//
// Rules the layer keeps:
//  (1) Between commit points nothing of NAME.DAT or NAME.IX that the last
//      commit point holds is written: the disk keeps that state, and the
//      in-use mark stays 0 there (the journal, not the mark, protects a bulk
//      run). Only whole records appended behind the committed end of NAME.DAT
//      are written ahead, in large pieces: no header counts them before the
//      next commit, and a crash leaves them behind the count, unused.
//  (2) The image receives exactly the writes the engine asks for, in order,
//      so the bytes a commit writes are the bytes a write-through run leaves
//      (stale tails of page slots included). A commit adds the headers,
//      written from the descriptors as closing writes them, and the pool's
//      changed pages, written over the image on disk only: the image keeps
//      the bytes a write-through run has there, and the chunks where disk
//      and image differ stay held until a later commit writes them.
//  (3) A commit point lies between two whole units of work of the caller
//      (commitPoint): when the held bytes reach the budget, when the last
//      commit is older than commitSeconds, and at closing.
//  (4) A commit: before-images of every slot of the committed files that the
//      image changed, and of every header it writes, go to NAME.DIA, which is
//      then forced to disk; then the held ranges of both files are written in
//      file order, in pieces of up to 1 MiB, and both files are forced to
//      disk; then the journal is cut back to its filler byte and forced.
//  (5) Slots above the committed high-water mark get no image: the restored
//      header no longer counts them. A slot at or below it gets one whether
//      it is in use or on a free chain, so every chain link a commit
//      overwrites comes back with its slot and the header images need no
//      chain repair value.
//  (6) A failed commit is undone at once by replaying the journal; the
//      database is then at the previous commit point, nothing more is written
//      for this run, and the failure is the caller's outcome. A replay that
//      fails leaves the journal for the next opening. Both files are then cut
//      back to their committed lengths, so that records written ahead and
//      pages the commit appended give their room back to a full disk; a cut
//      that fails is harmless, no header counts what lies behind.
//  (7) A dry run never commits: closing drops the image, no journal is
//      created, and no byte of any file changes.
//  (8) Memory: the held bytes are counted in chunks (records, 4 KiB of the
//      index file) with their bookkeeping, and the block cache's bytes with
//      them; the cache of a bulk run gets a quarter of the budget at most,
//      since no commit shrinks it. The caller's commit points keep the
//      count near the budget. The journal is built and written in pieces,
//      never whole.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "db/storage/db_file.h"

namespace wolbrin {

struct Database;

// One file's image: the committed bytes on disk overlaid with held chunks.
class HeldFile {
 public:
  // Bytes held per chunk: a record's length for the data file, so that a
  // record written whole needs nothing read first; for the index file the
  // page size when all indexes share it, else 4 KiB.
  static constexpr std::uint64_t kIndexChunk = 4096;
  static constexpr std::size_t kChunkOverhead = 64;  // the map's own bytes per chunk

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

// The bulk run of one database: its two images and the commit protocol.
struct BulkRun {
  std::uint64_t budget = 0;
  std::uint32_t commitSeconds = 10;
  bool failed = false;  // a commit failed: nothing more is committed
  HeldFile data;
  HeldFile index;
  // Header images as committed (26 bytes; the data header's first 21 count).
  std::array<std::array<std::uint8_t, 26>, 11> committedHeader{};
  std::chrono::steady_clock::time_point lastCommit;
  std::uint32_t commits = 0;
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
  std::size_t heldBytes() const { return data.heldBytes() + index.heldBytes(); }
};

// Sets up the bulk run of a freshly opened database (OpenMode bulk or
// dryRun): creates NAME.DIA (not for a dry run) and puts the images under
// its files.
void startBulkRun(Database& db, std::uint64_t budget, std::uint32_t commitSeconds);
// Commits the images (rule 4); on failure undoes it (rule 6). A dry run or a
// failed run commits nothing.
void commitBulkRun(Database& db);
// Closing: the images leave the files, NAME.DIA is closed and deleted once it
// holds nothing (a dry run leaves every file as it was).
void endBulkRun(Database& db);

}  // namespace wolbrin
