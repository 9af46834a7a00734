// What each OpenMode (engine.h) allows, as one table, and the check of every
// write the engine makes against it, asserted in debug builds. The table in
// engine.h's comment is this one, with what follows from its columns: a
// journal left behind is replayed only where the files are written, and the
// in-use mark is written wherever changes are but no journal is kept per
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "db/engine.h"

namespace wolbrin {

struct Database;

enum class FileAccess : std::uint8_t { read, write };
enum class LockKind : std::uint8_t { none, shared, exclusive };

// Where a change that a caller asks for (a record, a key) goes.
enum class ChangeWay : std::uint8_t {
  written,           // to the files, as it is made
  heldAndCommitted,  // to an image in memory, to the files at commit points (write_back.h)
  heldAndDropped,    // to an image in memory that closing drops
  refusedByHost,     // to files opened for reading, which refuse it (10397)
};

// What NAME.DIA holds while the database is open.
enum class JournalUse : std::uint8_t {
  none,           // nothing: a journal left behind is replayed or refused at opening
  eachOperation,  // the before-images of every operation, cut back at its end
  eachCommit,     // the before-images of every commit point of a bulk run
};

struct ModeRules {
  OpenMode mode;
  FileAccess files;
  LockKind lock;
  ChangeWay changes;
  JournalUse journal;
  bool caches;  // the index block cache and the record read window
};

inline constexpr ModeRules kModeRules[] = {
    // mode                  files               lock                 changes                       journal                    caches
    {OpenMode::writeThrough, FileAccess::write, LockKind::exclusive, ChangeWay::written,          JournalUse::none,          true},
    {OpenMode::journaled,    FileAccess::write, LockKind::exclusive, ChangeWay::written,          JournalUse::eachOperation, true},
    {OpenMode::bulk,         FileAccess::write, LockKind::exclusive, ChangeWay::heldAndCommitted, JournalUse::eachCommit,    true},
    {OpenMode::dryRun,       FileAccess::read,  LockKind::shared,    ChangeWay::heldAndDropped,   JournalUse::none,          true},
    {OpenMode::readOnly,     FileAccess::read,  LockKind::shared,    ChangeWay::refusedByHost,    JournalUse::none,          true},
    {OpenMode::sharedReader, FileAccess::read,  LockKind::none,      ChangeWay::refusedByHost,    JournalUse::none,          false},
};

// The rules of a mode; nullptr for a value that is no mode.
inline const ModeRules* modeRules(OpenMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  return i < std::size(kModeRules) ? &kModeRules[i] : nullptr;
}
// The table lists the modes in the enum's order.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kModeRules); ++i) {
    if (static_cast<std::size_t>(kModeRules[i].mode) != i) return false;
  }
  return true;
}());

// The mode's rules when the options are a combination the table holds (a
// budget exactly in the modes that hold changes), else nullptr.
const ModeRules* rulesForOptions(const OpenOptions& options);

inline bool holdsChanges(const ModeRules& r) {
  return r.changes == ChangeWay::heldAndCommitted || r.changes == ChangeWay::heldAndDropped;
}

// The writes the engine makes, for the check against the mode.
enum class EngineWrite : std::uint8_t {
  record,        // a record or its chain link in NAME.DAT, at a caller's request
  inUseMark,     // the in-use mark at the first change
  pageOrHeader,  // an index page, its chain link or a header
  journalImage,  // before-images appended to NAME.DIA
  journalCut,    // NAME.DIA cut back (at the end of an operation, a commit or a replay)
  replay,        // the images of NAME.DIA written back
  commit,        // a bulk run's commit point
};

// True when the database's mode allows the write. In a bulk run or a dry run
// the files' writes must land in the run's image (write_back.h, rule 1),
// except while the run sets up or undoes a failed commit; once that is
// undone, no write is allowed (rule 6).
bool modeAllows(const Database& db, EngineWrite write);

}  // namespace wolbrin
