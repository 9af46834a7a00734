// An import's database as a bulk run: how it is opened for the run's options,
// its commit points between lines, and what a dry run tells of its memory
// before it drops everything. It knows no record layout: the records a dry
// run would change are the importer's to tell (price_preview.h).
#pragma once

#include "convert/conversions.h"
#include "db/engine.h"

namespace wolbrin {

// The engine's mode of the run's RunMode, with the run's budget for a bulk
// run or a dry run.
OpenOptions importOpenOptions(const RunOptions& run);

// After each stored line: the run's commit point. A failed commit ends the
// run (out.engineStop) with the database at the previous commit point. A
// dry run, which holds every change to its end, notes when it passes the
// budget.
void lineStored(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out);

// Before closing a dry run: the memory it held beyond the budget (noted by
// lineStored), as a warning.
void noteHeldBeyondBudget(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out);

// After closing: the lines the database now holds, or the cause that ended
// the run at the last commit.
void noteClosed(const RunOptions& run, const DbStatus& closed, ConversionOutcome& out);

// For the cause of an ended run: up to which line the database holds it.
void noteHeldLines(const RunOptions& run, ConversionOutcome& out);

}  // namespace wolbrin
