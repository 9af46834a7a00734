// The repair of a database left behind by a crash of this or any other
// program. In the order of what it costs:
//   1. A journal with before-images is replayed by opening the database.
//   2. An in-use mark with nothing else wrong is cleared.
//   3. Otherwise both files are rebuilt from the record slots: every whole
//      slot of NAME.DAT is kept under its number (also those behind the
//      header's count), the free chain decides which slots are free as far
//      as it is sound, and every index is built again from the records' key
//      fields through the engine's own key insertion, so that the new files
//      are what the engine writes for those records. The new files are
//      written beside the old ones and forced to the disk; the old ones are
//      copied to NAME.DAT.bak and NAME.IX.bak and a journal is moved to
//      NAME.DIA.bak before the new ones are renamed over them, so each of
//      the two names holds a whole file at every moment. The new files and
//      the backups get the old files' permission bits. A repair stopped
//      between the two renames leaves its new index file behind without its
//      new data file; the next one then keeps the backups it finds, which
//      are of the files before the stopped one.
// From start to end the repair holds an exclusive lock on the data file
// (data_file_hold.h), also on the new one before it takes the name: another
// program that opens the database meanwhile is refused.
// No record that can be read is lost: a record whose key an index refuses
// (an equal key in an index without duplicates) stays in the data file.
// The engine must be initialized.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/tools/known_layout.h"

namespace wolbrin {

// A kind of record the repair can rebuild indexes for.
using RepairLayout = KnownLayout;

struct RepairReport {
  enum class Outcome { kSound, kJournalReplayed, kMarkCleared, kRebuilt, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::string error;               // why it failed; nothing was changed then
  std::vector<std::string> lines;  // what was found and done, one line each
  // For a rebuild:
  std::uint64_t recordsKept = 0;        // slots in use in the new data file
  std::uint64_t recordsRecovered = 0;   // of those, behind the old count
  std::uint64_t freeSlots = 0;          // kept on the free chain
  std::uint64_t emptySlotsDropped = 0;  // zero slots behind the old count, at the end
  std::uint64_t bytesDropped = 0;       // a part of a record at the end of the file
  std::vector<std::uint64_t> entries;   // by index: entries in the new tree
  std::vector<std::uint64_t> refused;   // by index: keys the index refused
};

// base: the database name as openDatabase takes it. layouts: the record kinds
// known (matched by record length and number of indexes).
RepairReport repairDatabase(std::string_view base, const std::vector<RepairLayout>& layouts);

}  // namespace wolbrin
