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
//      (stale tails of page slots included). A committed record written whole
//      whose bytes before the read window still holds keeps only the span
//      from its first to its last changed byte, with the bytes before, when
//      that is less than half of it (its journal image then comes from
//      memory and the commit writes the span alone), and nothing at all when
//      it is written back unchanged: the image's bytes are the same. A commit adds the headers,
//      written from the descriptors as closing writes them, and the pool's
//      changed pages, written over the image on disk only: the image keeps
//      the bytes a write-through run has there, and the chunks where disk
//      and image differ stay held until a later commit writes them.
//  (3) A commit point lies between two whole units of work of the caller
//      (commitPoint): when the held bytes reach the budget, when the last
//      commit is older than commitSeconds and than four times what it took
//      (so that commits of a large index take at most a quarter of the run),
//      and at closing.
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
//      for this run, and the failure is the caller's outcome. Every later
//      write operation is refused (10500) before it changes anything, and
//      the descriptors go back to the committed headers, so that reads
//      follow what the files hold. A replay that
//      fails leaves the journal for the next opening. Both files are then cut
//      back to their committed lengths, so that records written ahead and
//      pages the commit appended give their room back to a full disk; a cut
//      that fails is harmless, no header counts what lies behind.
//  (7) A dry run never commits: closing drops the image, no journal is
//      created, and no byte of any file changes.
//  (8) Memory: the held bytes are counted in chunks (records, page slots or
//      4 KiB of the index file) with their bookkeeping; a span counts its
//      bytes twice and the bookkeeping once, but as a whole record while the
//      data image is smaller than 16 MiB. While the index
//      image is smaller than 16 MiB, they count together with the block
//      cache's bytes against the budget. From 16 MiB on, the data file's
//      chunks and the cache count against the budget, and the index file's
//      chunks apart, against an allowance that grows with the index: a
//      quarter more than the index image's size, at least the budget, and
//      at most the ceiling: the larger of the budget and a quarter of the
//      memory available when the run starts. A run then holds every index
//      page it changes between two commits, so an index larger than the
//      budget is not journaled and written again at every commit. In that
//      case a commit also keeps the index chunks it wrote, as clean copies
//      of the disk's bytes, while they are below the allowance: the pages a
//      run reads again come from memory, and only those it changes again
//      are journaled and written at the next commit. The cache of a bulk run gets a quarter of the
//      budget at most, since no commit shrinks it. The caller's commit
//      points keep each part near its limit. The journal is built and
//      written in pieces, never whole.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "db/journal/held_file.h"

namespace wolbrin {

struct Database;

// The bulk run of one database: its two images and the commit protocol.
struct BulkRun {
  std::uint64_t budget = 0;        // the data file's held bytes
  std::uint64_t indexCeiling = 0;  // the most the index part may hold (rule 8)
  std::uint32_t commitSeconds = 10;
  bool failed = false;    // a commit failed: nothing more is written
  bool undoing = false;   // the failed commit's undo writes the files
  HeldFile data;
  HeldFile index;
  // Header images as committed (26 bytes; the data header's first 21 count).
  std::array<std::array<std::uint8_t, 26>, 11> committedHeader{};
  std::chrono::steady_clock::time_point lastCommit;
  std::chrono::steady_clock::duration lastCommitTook{};
  std::uint32_t commits = 0;
  std::size_t heldBytes() const { return data.heldBytes() + index.heldBytes(); }
  // Rule (8): an index image from this size on counts apart from the budget.
  static constexpr std::uint64_t kIndexApart = std::uint64_t{16} << 20;
  // True when the held bytes (with cached, the index cache's) call for a
  // commit: rule (8).
  bool full(std::uint64_t cached) const {
    if (index.size() < kIndexApart) return heldBytes() + cached >= budget;
    return data.heldBytes() + cached >= budget || index.heldBytes() >= indexAllowance();
  }
  // What the index chunks may hold once the index image counts apart.
  std::uint64_t indexAllowance() const {
    const std::uint64_t grown = index.size() + index.size() / 4;
    return std::min(indexCeiling, std::max(budget, grown));
  }
};

// Rule (3)'s time rule: commitSeconds 0 commits at every commit point.
inline bool commitDueByAge(std::chrono::steady_clock::duration age, std::uint32_t commitSeconds,
                           std::chrono::steady_clock::duration lastCommitTook) {
  if (commitSeconds == 0) return true;
  return age >= std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(commitSeconds),
                                                              4 * lastCommitTook);
}

// Sets up the bulk run of a freshly opened database (OpenMode bulk or
// dryRun): creates NAME.DIA (not for a dry run) and puts the images under
// its files.
void startBulkRun(Database& db, std::uint64_t budget, std::uint32_t commitSeconds);
// Commits the images (rule 4); on failure undoes it (rule 6). A dry run or a
// failed run commits nothing.
void commitBulkRun(Database& db);
// True, with 10500 set, when a commit of the database's bulk run has failed:
// the write operation asking stops before it changes anything (rule 6).
bool refusedAfterFailedCommit(const Database& db);
// Closing: the images leave the files, NAME.DIA is closed and deleted once it
// holds nothing (a dry run leaves every file as it was).
void endBulkRun(Database& db);

}  // namespace wolbrin
