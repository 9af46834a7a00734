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
#include "db/engine.h"

namespace wolbrin {

struct CheckReport {
  bool opened = false;  // the files could be read at all
  // Damage of the files' structure, one line each with the place found.
  std::vector<std::string> problems;
  // Index entries that point past recordCount or at a free record, and
  // records that no index reaches.
  std::vector<std::string> recordProblems;
  // Found, but harmless to the engine: files longer than their headers say.
  std::vector<std::string> notes;
  bool inUseMark = false;
  bool journalPending = false;             // NAME.DIA holds before-images
  std::uint64_t damageCount = 0;           // problems, also those not listed
  std::uint64_t recordsBeyondCount = 0;    // whole record slots behind recordCount
  std::uint64_t unreachableRecords = 0;    // records in use that no index reaches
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
// use, file sizes against the headers, entries against the records. Changes
// nothing. Memory: a bit per record and per index page visited, one page.
CheckReport checkDatabase(std::string_view base);

}  // namespace wolbrin
