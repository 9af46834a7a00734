// A walk over every page of one index tree through the engine's open files,
// past the page pool (a damaged page never reaches it), that tells whether
// any entry names a record that an addition could hand out again: one above
// the data file's record count, or one on its chain of deleted records. It
// also counts the entries, so that a tree cut short or grown into another
// one is seen. Pages that are no sound pages are the key operations' to
// refuse when they reach them (they check every page they read); beneath
// such a page the walk can vouch for nothing, and the check names it. Memory: one page slot per level (at most 8) and a bit per
// page visited, whatever the headers claim.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "db/storage/database_files.h"

namespace wolbrin {

// The first fault found in index k, empty when the tree is whole and every
// entry names a record in use or one beyond the end of the data file.
// freeRecords: the records on the data file's chain. Entries beyond the end
// of the file (keys kept for records the file does not hold) are noted in
// beyondFile: no addition may take those numbers. A read error is left in
// the status and ends the walk.
std::string findReachFault(Database& db, int k, const SlotSet& freeRecords, SlotSet& beyondFile);

}  // namespace wolbrin
