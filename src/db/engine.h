// The record database engine's public operations. Every operation leaves its
// outcome in the one engine-wide DbStatus (ok, errorNumber); none throws.
// A database is NAME.DAT (fixed-length records), NAME.IX (up to ten B-tree
// indexes) and, for a journaled opening or a bulk run, the undo journal
// NAME.DIA.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "encoding/short_string.h"

namespace wolbrin {

struct DbStatus {
  bool ok = true;
  std::uint16_t errorNumber = 0;
};

// The error numbers dbStatus().errorNumber can hold: 9900 to 9908 the host's
// file errors, 10000 and up the engine's own conditions.
namespace dberr {
constexpr std::uint16_t kCreatePathMissing = 9900;
constexpr std::uint16_t kTooManyFiles = 9901;
constexpr std::uint16_t kNotFound = 9903;
constexpr std::uint16_t kBadHandle = 9904;
constexpr std::uint16_t kAccessMode = 9908;
constexpr std::uint16_t kTooFewBuffers = 10000;
constexpr std::uint16_t kAddRecordUndone = 10001;
// Not one of the application's numbers (it has no deleteRecord): a failed
// deleteRecord whose journal replay brought the database back.
constexpr std::uint16_t kDeleteRecordUndone = 10002;
constexpr std::uint16_t kAddKeyUndone = 10003;
constexpr std::uint16_t kDeleteKeyUndone = 10004;
constexpr std::uint16_t kIndexFileOrInUse = 10010;
constexpr std::uint16_t kNoDescriptorMemory = 10030;
constexpr std::uint16_t kTooManyIndexes = 10060;
constexpr std::uint16_t kShortRead = 10070;
constexpr std::uint16_t kShortWrite = 10075;
constexpr std::uint16_t kNotInOpenList = 10080;
constexpr std::uint16_t kNoDatabaseMemory = 10100;
constexpr std::uint16_t kDriveNotReady = 10110;
constexpr std::uint16_t kKeyLengthRange = 10120;
constexpr std::uint16_t kPageSizeForm = 10121;
constexpr std::uint16_t kKeyTooLong = 10125;
constexpr std::uint16_t kRecordZero = 10130;
constexpr std::uint16_t kPlatformOther = 10140;
constexpr std::uint16_t kCloseFailed = 10160;
constexpr std::uint16_t kBadIndexNumber = 10164;
constexpr std::uint16_t kRecoveryFailed = 10180;
constexpr std::uint16_t kKeyNotFound = 10200;
constexpr std::uint16_t kNoKeyAtOrAfter = 10210;
constexpr std::uint16_t kDeleteNotFound = 10220;
constexpr std::uint16_t kEntryPresent = 10230;
constexpr std::uint16_t kEndOfIndex = 10250;
constexpr std::uint16_t kReadOnlyPlatform = 10397;
constexpr std::uint16_t kRecoveryReadOnly = 10430;
constexpr std::uint16_t kReadOnlyJournal = 10440;
constexpr std::uint16_t kBadDatabaseHandle = 10445;
constexpr std::uint16_t kAlreadyInitialized = 10450;
constexpr std::uint16_t kNotInitialized = 10455;
// Not one of the application's numbers: a header, page number, chain link or
// page content lies outside what the file can hold. The operation stops
// before it reads or writes anything on the strength of that value.
constexpr std::uint16_t kDamagedFile = 10470;
// Not one of the application's numbers either: another program has the
// database open, a writer of it or (for a writer) any program at all; the
// opening changed nothing. lockHolderPid() names that program where the
// host tells.
constexpr std::uint16_t kLockedByOtherProgram = 10480;
// Nor this one: openDatabase was given a mode with options it does not take
// (a budget outside a bulk run, none in one) or a mode that does not exist.
constexpr std::uint16_t kOpenModeRefused = 10490;
}  // namespace dberr

// The status of the most recent public operation.
const DbStatus& dbStatus();

// What each operation below can leave in errorNumber. Every operation fails
// with 10455 before initEngine (and after exitEngine), every one that takes
// a handle with 10445 for a handle that is not open, every key operation
// with 10164 for an index number outside 1 to the number of indexes.
// "File errors" are the file layer's: 9904 (bad handle), 10070 (the file
// ended), 10075 (disk full), 10110 (drive not ready) and 10140 (anything
// else the host reports), which becomes 10397 on a read-only database.

using RecordRef = std::uint32_t;  // record number from 1
using PageRef = std::uint32_t;    // page number from 1
using KeyString = ShortString<30>;

// A reference into the engine's registry of open databases; 0 is no database.
// A handle whose database was closed is rejected with 10445, never followed.
struct DatabaseHandle {
  std::uint32_t id = 0;
  bool operator==(const DatabaseHandle&) const = default;
};

// memoryRequest >= 0x40000000 limits the pool to 8 buffers and keeps
// memoryRequest - 0x40000000 bytes free; otherwise up to 65535 buffers.
// Returns the number of page buffers.
// Errors: 10450 already initialized; 10000 fewer than 8 buffers.
std::uint32_t initEngine(std::int32_t memoryRequest);
// Closes every open database; on a close failure the engine stays initialized.
// Errors: the first failure of closing one of them (as closeDatabase).
void exitEngine();

// How a database name becomes the names of its files, for the whole run of
// the program (set once at start; dos until then).
enum class NameRule {
  dos,   // the application's: every blank removed, a file name cut to 64 characters
  host,  // the host's: blanks kept, as long as the host allows
};
void setNameRule(NameRule rule);
NameRule nameRule();

// What an opening of a database may do, one mode for the whole time it is
// open (the table in open_mode.h). Every write the engine makes checks the
// mode in debug builds.
//
// mode          files  lock       changes reach the files    NAME.DIA holds  a journal left behind
// writeThrough  write  exclusive  when made                  nothing         is replayed, removed
// journaled     write  exclusive  when made, each undoable   each operation  is replayed, kept
// bulk          write  exclusive  at commit points           each commit     is replayed, made anew
// dryRun        read   shared     never: closing drops them  nothing         refuses it (10440)
// readOnly      read   shared     never: the host refuses    nothing         refuses it (10440)
// sharedReader  read   none       never: the host refuses    nothing         refuses it (10440)
//
// "The host refuses": a write request goes to files opened for reading and
// is reported as 10397. The in-use mark is written on the first change
// where no journal is kept per operation: on disk for writeThrough, in the
// held image for bulk and dryRun. Only sharedReader goes without the index
// block cache and the record read window: another program may change the
// files meanwhile, so every read reaches them.
enum class OpenMode : std::uint8_t {
  writeThrough,  // the application's way: changes written as they are made
  journaled,     // every change undoable through NAME.DIA
  bulk,          // changes held in memory, each commit point undoable as a whole
  dryRun,        // a bulk run that is never committed
  readOnly,      // for reading, locked against writers
  sharedReader,  // for reading beside other programs that may write
};

// How openDatabase opens the files. bulkBudget belongs to the two modes
// that hold changes, bulk and dryRun, and must be above 0 there and 0 in
// every other mode; any other combination is refused with 10490.
struct OpenOptions {
  OpenMode mode = OpenMode::writeThrough;
  // The held bytes of the data file at which commitPoint commits, with the
  // index cache (which gets a quarter of it at most); the index pages count
  // apart, within an allowance that grows with the index file
  // (write_back.h, rule 8).
  std::uint64_t bulkBudget = 0;
  std::uint32_t commitSeconds = 10;  // bulk: commitPoint commits at least this often
};

// name: the base name (code page 437; "data;index" puts the index file
// elsewhere; under NameRule::dos at most 192 characters). The handle is set
// on success only, and a failed opening leaves no file open and changes
// nothing (but a journal replayed before the failure).
// Errors: 9901 too many open files; 9903 the data file (or a journal that
// must be created: 9900 its path) not found; 9908 access mode refused;
// 10060 more than 10 indexes; 10010 the index file cannot be opened, or the
// data file carries the in-use mark; 10120, 10121 a page size outside the
// index format; 10030, 10100 no memory; 10440 a read-only opening finds a
// journal with changes; 10180 a journal left behind cannot be replayed;
// 10470 a header does not fit its file (open_checks.h); 10480 another
// program uses the database; 10490 options that OpenMode's table does not
// hold (nothing is opened); file errors (10070: a file shorter than its
// headers).
// While open, the data file is locked against other programs as the mode's
// table says. Two openings in one program do not exclude each other.
void openDatabase(DatabaseHandle& handle, std::string_view name, const OpenOptions& options);
// The process id of the program whose lock refused the last opening with
// 10480; 0 when the host did not tell, or the last opening was not refused
// so.
std::int64_t lockHolderPid();
// Where the last opening refused with 10470 found the damage (index, page,
// entry and record, in code page 437); empty when that opening was not
// refused so or the place is not known.
std::string damageFound();
// The journal (NAME.DIA, code page 437) that the last opening had to create
// for a bulk run or for journaling and could not; empty otherwise.
std::string journalNotCreated();
// Whether the data file of the database `name` (as for openDatabase) carries
// the in-use mark: the last program that wrote it did not close it. False
// when the file or its header cannot be read. Opens nothing that stays open
// and changes no status.
bool databaseMarkedInUse(std::string_view name);
// A bulk run's point between two whole units of work (an imported line):
// commits when the held changes reach the budget (or the index pages their
// allowance) or the last commit is
// commitSeconds old, or always with force. True when the files now hold
// every change made so far (always true outside a bulk run; never in a dry
// run). A failed commit is undone: the files stay at the previous commit
// point, the status tells the cause, and the run writes nothing more.
bool commitPoint(DatabaseHandle handle, bool force = false);
// The bytes a bulk run holds in memory now (its changes and the index
// cache), 0 outside one. A dry run holds every change to its end.
std::uint64_t heldBytes(DatabaseHandle handle);
// The records a bulk run overwrote since its last commit point (for a dry
// run: since opening), in record order: f(record, bytes before, bytes now),
// recordLength bytes each. Records added above the committed count are not
// visited; a deleted record taken again is (its bytes before are stale).
void visitChangedRecords(
    DatabaseHandle handle,
    const std::function<void(RecordRef, const std::uint8_t*, const std::uint8_t*)>& f);
// Writes back changed pages and the headers; the handle is cleared once the
// files are closed, even when closing one of them failed.
// Errors: 10080 not in the open database list; file errors of the write-back
// (the database stays open, a later close tries again); 10160 closing one of
// its files failed (the database is closed all the same).
void closeDatabase(DatabaseHandle& handle);

// buffer holds the database's record length.
// Errors: file errors (10070: the record lies beyond the end of the file).
void getRecord(DatabaseHandle handle, RecordRef record, void* buffer);
// Errors: 10130 record 0; file errors.
void putRecord(DatabaseHandle handle, RecordRef record, const void* buffer);
// The number of the new record in `record`: the head of the chain of deleted
// records, else one above the highest.
// Errors: file errors; 10470 the chain of deleted records is damaged; on a
// journaled database 10001 the addition failed and was undone, 10180 it
// could not be undone (the journal stays for the next opening).
void addRecord(DatabaseHandle handle, const void* buffer, RecordRef& record);
// Hands a record in use (1 to the highest number handed out) back to the free
// chain, where addRecord takes it again; its keys are the caller's to delete
// first. Errors: 10130 record 0; 10470 above the highest number; file
// errors; on a journaled database 10002 the deletion failed and was undone,
// 10180 it could not be undone.
void deleteRecord(DatabaseHandle handle, RecordRef record);
// Records in use: recordCount - freeRecordCount; 0 when the call fails.
std::uint32_t usedRecordCount(DatabaseHandle handle);

// Index numbers run from 1 to the database's number of indexes. A key
// operation that meets a page, child or chain link the file cannot hold
// fails with 10470 and changes nothing.
// Sets the index's cursor before its first entry. No errors of its own.
void clearKey(DatabaseHandle handle, int index);
// The entry after the cursor. Errors: 10250 end of the index; 10470; file
// errors.
void nextKey(DatabaseHandle handle, int index, RecordRef& record, KeyString& key);
// Errors: 10200 no entry with this key; 10470; file errors.
void findKey(DatabaseHandle handle, int index, RecordRef& record, const KeyString& key);
// The first entry at or after the key. Errors: 10210 none; 10470; file
// errors.
void searchKey(DatabaseHandle handle, int index, RecordRef& record, KeyString& key);
// Errors: 10125 the key is longer than the index's key length; 10230 the
// entry is present already; 10470; file errors (10075: the index file could
// not grow); on a journaled database 10003 the insertion failed and was
// undone, 10180 it could not be undone.
void addKey(DatabaseHandle handle, int index, RecordRef record, const KeyString& key);
// Errors: 10220 no such entry; 10470; file errors; on a journaled database
// 10004 the deletion failed and was undone, 10180 it could not be undone.
void deleteKey(DatabaseHandle handle, int index, RecordRef record, const KeyString& key);

// The end-of-program step: closes every open database if the engine is still
// initialized, ignoring failures. Safe to call more than once.
void closeAllAtProgramEnd();

// The record length of an open database, 0 for a bad handle (no status change).
std::uint16_t recordLength(DatabaseHandle handle);
// The number of indexes of an open database, -1 for a bad handle (no
// status change).
int indexCount(DatabaseHandle handle);
// The entries index k's header counts, 0 for a bad handle or index number
// (no status change). A walk of the index that delivers another number was
// cut short or led astray.
std::uint32_t entryCount(DatabaseHandle handle, int index);
// Whether an index entry may name the record: handed out (1 to the highest
// number) and not on the chain of deleted records. The chain is followed
// once when first asked, and again after a change of it.
// Errors: 10470 the chain is damaged; file errors (false then).
bool recordInUse(DatabaseHandle handle, RecordRef record);

}  // namespace wolbrin
