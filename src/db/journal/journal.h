// The undo journal NAME.DIA of a database opened journaled: before-
// images of headers and index pages, appended before the change; replayed to
// undo an operation that failed or was interrupted. The rules it keeps are
// listed at the top of journal.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "db/database.h"
#include "db/btree/index_page.h"

namespace wolbrin {

enum class JournalState { kEmpty, kClean, kNeedsRecovery };

constexpr std::uint32_t kNoChainRepair = journal_record::kNoChainRepair;

// Classifies the open journal file (data and index files already open). A
// journal that holds no whole record (1 byte, or cut inside its first
// record: a run stopped while it wrote the before-images of a commit that
// never came) has nothing to replay and is empty. Fails with 10440 for a
// read-only opening when the journal has records to replay.
JournalState examineJournal(Database& db, DbFile& journal, bool readOnly);

// The length of a journal's first record as its first bytes tell it (head:
// got bytes from offset 1; pageSizes[k - 1]: index k's), 0 when they name no
// record such a database can hold (a damaged journal). A journal shorter
// than 1 + that length holds nothing to replay.
std::uint64_t firstJournalRecordLength(const std::uint8_t* head, std::size_t got,
                                       std::uint32_t recordLength,
                                       std::span<const std::uint32_t> pageSizes);

// Starts an operation: nothing is journaled yet in it.
void beginJournaledOperation(Database& db);
// Appends the page's before-image unless it was journaled in this operation
// already, and marks its buffer journaled. Does nothing without journaling.
void journalPage(IndexPage& page);
// Appends the header image of file f (taken before the change) unless file
// f's header was journaled in this operation already. chainRepair: the link
// to write back into the slot that was the chain head in the image, or
// kNoChainRepair. Does nothing without journaling.
void journalHeader(Database& db, int f, const HeaderImage& image, std::uint32_t chainRepair);
// For an operation that takes several slots from file f's free chain before
// anything is written: appends one header image record per slot taken, in
// one piece (a journal on disk holds all of them or none), each with the
// link that slot held. records[0] is the image from before the operation;
// they are appended latest first, so a replay mends every link and ends
// with the header from before the operation. Must be the first journaling
// of f's header in the operation (10470 otherwise). Does nothing without
// journaling.
void journalChainTakes(Database& db, int f, std::span<const HeaderImageRecord> records);
void commitJournal(Database& db);
void truncateJournal(Database& db);
// Replays the journal into the database files, commits them and truncates
// the journal; 10430 read-only, 10180 when the replay fails.
void recoverDatabase(Database& db);

// The API frame's ending of a journaled change: replay on failure (the
// outcome becomes undoneNumber when the replay succeeds), truncate on
// success, then clear the pool's journal marks. Without journaling: nothing.
void finishJournaledOperation(Database& db, std::uint16_t undoneNumber);

}  // namespace wolbrin
