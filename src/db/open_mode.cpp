#include "db/open_mode.h"

#include "db/database.h"

namespace wolbrin {

namespace {

// A bulk run's writes to its files go to the image from its setting up on;
// before it (a replay at opening) and while a failed commit is undone they
// reach the files. After that undo the run writes nothing at all.
bool landsInImage(const Database& db) {
  if (!holdsChanges(db.rules()) || !db.bulk || db.bulk->undoing) return true;
  return db.dataFile.held && (db.indexCount < 1 || db.indexFile.held);
}

}  // namespace

const ModeRules* rulesForOptions(const OpenOptions& options) {
  const ModeRules* r = modeRules(options.mode);
  if (!r || holdsChanges(*r) != (options.bulkBudget > 0)) return nullptr;
  return r;
}

bool modeAllows(const Database& db, EngineWrite write) {
  const ModeRules& r = db.rules();
  switch (write) {
    case EngineWrite::record:
      return landsInImage(db);  // files opened for reading get it and refuse it
    case EngineWrite::inUseMark:
      return r.journal != JournalUse::eachOperation && landsInImage(db);
    case EngineWrite::pageOrHeader:
      return r.changes != ChangeWay::refusedByHost && landsInImage(db);
    case EngineWrite::journalImage:
      return r.journal != JournalUse::none;
    case EngineWrite::journalCut:
    case EngineWrite::replay:
      return r.files == FileAccess::write;
    case EngineWrite::commit:
      return r.changes == ChangeWay::heldAndCommitted;
  }
  return false;
}

}  // namespace wolbrin
