// What a dry run of an article import tells of the prices it would change,
// read from the records the run holds changed (visitChangedRecords).
#pragma once

#include "convert/conversions.h"
#include "db/engine.h"

namespace wolbrin {

// Before closing a dry run: the prices it would change, the first few with
// their old and new values, and their number, as warnings. Only an article
// database has prices; on any other nothing is noted.
void notePriceChanges(DatabaseHandle db, ConversionOutcome& out);

}  // namespace wolbrin
