// An import's database as a bulk run: how it is opened for the run's options,
// its commit points between lines, and what a dry run tells before it drops
// everything.
#pragma once

#include "convert/conversions.h"
#include "db/engine.h"

namespace wolbrin {

// A bulk run with the run's budget unless the run is without journal
// (today's write-through run).
OpenOptions importOpenOptions(const RunOptions& run);

// After each stored line: the run's commit point. A failed commit ends the
// run (out.engineStop) with the database at the previous commit point. A
// dry run, which holds every change to its end, notes when it passes the
// budget.
void lineStored(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out);

// Before closing a dry run: the memory it held beyond the budget, and the
// prices the run would change, the first few with their old and new values,
// as warnings.
void notePreview(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out);

// After closing: the lines the database now holds, or the cause that ended
// the run at the last commit.
void noteClosed(const RunOptions& run, const DbStatus& closed, ConversionOutcome& out);

// For the cause of an ended run: up to which line the database holds it.
void noteHeldLines(const RunOptions& run, ConversionOutcome& out);

}  // namespace wolbrin
