// What opening checks of the headers against the files they stand in, so
// that no later operation acts on a count, chain head or root that the files
// cannot hold: the engine would otherwise grow the index file to any size,
// hand out records and pages that are in use, or start a new tree over an
// old one. A header that fails fails the opening with 10470 and nothing is
// written.
#pragma once

#include <string>

#include "db/database.h"

namespace wolbrin {

// Run once the headers are loaded and a journal left behind is replayed.
// Every opening: the headers fit their files (headers.h: dataHeaderFits,
// indexHeaderFits). An opening that may write also follows every free chain
// exactly as far as its count says (each link a counted slot, an index's
// chain never through its root, the chain ending there: so it has no loop
// and no slot twice), and walks every index tree once (reach_walk.h): an
// entry naming a record above the record count or on the chain of deleted
// records would have the next addition hand that record out again, over the
// live one; a tree that reaches another number of entries than its header
// counts has lost or gained part of itself.
void checkHeadersAgainstFiles(Database& db, bool mayWrite);

// Where the last opening refused with 10470 found the damage, in code page
// 437; empty when none is known. Reset by every opening.
std::string& openDamage();
// The journal the last opening had to create and could not (its name, code
// page 437); empty otherwise. Reset by every opening.
std::string& openJournalNotCreated();

}  // namespace wolbrin
