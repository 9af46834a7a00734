// The commit protocol of a bulk run (rules (4) to (6) of write_back.h) and
// what the run's start, commit points and end share with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/journal/held_file.h"
#include "db/status.h"

namespace wolbrin {

struct Database;

// The counts and geometry of both files as the descriptors give them now.
std::vector<std::uint32_t> indexCounts(const Database& db);
HeldFile::Geometry dataGeometry(const Database& db);
HeldFile::Geometry indexGeometry(const Database& db);
// Puts the images under the files (on) or takes them away: the file layer's
// requests then reach the disk.
void attachImages(Database& db, bool on);
// The committed bytes of a slot; a slot the file ends in reads as zeros.
void readCommitted(DbFile& file, std::uint64_t offset, std::size_t count, std::uint8_t* out);
// Rule (6): the images never reach the files again; the journal, if it holds
// anything (filesTouched), puts the previous commit point back.
void undoCommit(Database& db, bool filesTouched);

// Runs a step with a clean status and gives back the failure that led here.
template <typename F>
void keepingFailure(F step) {
  DbStatus saved = engineStatus();
  statusReset();
  step();
  engineStatus() = saved;
}

}  // namespace wolbrin
