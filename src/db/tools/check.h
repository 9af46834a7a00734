// The integrity check of a database, reading NAME.DAT and NAME.IX directly
// (read only, past the engine's page pool, one page at a time), so that it
// also works on files the engine refuses to open and costs little memory
// whatever their size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/tools/dump.h"
#include "db/tools/known_layout.h"
#include "db/engine.h"

namespace wolbrin {

struct CheckReport {
  bool opened = false;  // the files could be read at all
  // Damage of the files' structure, one line each with the place found.
  std::vector<std::string> problems;
  // Index entries that point past recordCount or at a free record, and
  // records that no index reaches; for a known layout also every entry whose
  // key is not its record's field, every record reached twice from one index
  // or missing from one, each with index, key and record.
  std::vector<std::string> recordProblems;
  // Found, but harmless to the engine: files longer than their headers say.
  std::vector<std::string> notes;
  bool inUseMark = false;
  bool journalPending = false;             // NAME.DIA holds before-images
  bool journalIdle = false;                // NAME.DIA is its filler byte alone
  std::uint64_t damageCount = 0;           // problems, also those not listed
  std::uint64_t recordsBeyondCount = 0;    // whole record slots behind recordCount
  std::uint64_t unreachableRecords = 0;    // records in use that no index reaches
  bool keysCompared = false;               // the layout was known: keys against fields
  bool structureSound() const { return opened && problems.empty(); }
  bool sound() const { return structureSound() && recordProblems.empty(); }
  // The in-use mark is the only thing wrong: nothing else is damaged and no
  // record lies behind the count.
  bool onlyInUseMark() const {
    return opened && inUseMark && damageCount == 1 && recordProblems.empty() &&
           recordsBeyondCount == 0;
  }
};

// base: the database name as openDatabase takes it ("DIR\Artik_4", "A;B").
// Reports the headers, the in-use mark, both kinds of free chains, every
// tree invariant, the entry counts, pages reached twice or both free and in
// use, file sizes against the headers, entries against the records. With
// the layout of the record length among layouts, each index against the
// records: the index count is the layout's, every entry's key is its
// record's key field, and every record in use is reached exactly once from
// each index (but where its key is longer than the index's keys, or an index
// without duplicates holds the key for another record). For other record
// lengths the structure only, which a note says. Changes nothing. Memory: a
// bit per record and index and per index page visited, one page.
CheckReport checkDatabase(std::string_view base, const std::vector<KnownLayout>& layouts = {});

}  // namespace wolbrin
