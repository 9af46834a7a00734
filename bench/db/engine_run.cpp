/*
 * Runs the benchmark workload against the database engine and checks what comes back. runEngine
 * initialises the engine, fills a new database once, then times point lookups and an ordered scan
 * on it, and finally walks the index with duplicates untimed. Each phase opens and closes the
 * database itself, so no handle outlives its phase. The engine reports errors through dbStatus,
 * which is why a check follows its calls directly; a failed check goes to failCheck, which ends
 * the program.
 */
#include <cstring>
#include <string>
#include <vector>

#include "db/tools/create_tool.h"
#include "db/engine.h"
#include "db/storage/pool.h"
#include "runs.h"

namespace bench {

namespace {

using wolbrin::DatabaseHandle;
using wolbrin::dbStatus;
using wolbrin::KeyString;
using wolbrin::RecordRef;

// The two failures this run expects: a lookup of an absent key and a walk past the last entry. Any
// other error number counts as a fault.
constexpr std::uint16_t kKeyNotFound = 10200;
constexpr std::uint16_t kEndOfIndex = 10250;

// An empty Artik_4 (record length 1331, index 1 unique, index 2 with
// duplicates, both of key length 25), as `wolbrin create articles` makes it.
void createEmptyDatabase(const std::string& base) {
  const wolbrin::DatabaseLayout& layout = wolbrin::articleLayout();
  // The record buffers here are arrays of kRecordLength bytes and the code addresses indexes 1 and
  // 2, so a changed layout must stop the run before anything is stored.
  if (layout.recordLength != kRecordLength || layout.indexes.size() != 2) {
    failCheck("the article layout is not the one this benchmark was written for");
  }
  std::string message;
  if (!wolbrin::createEmptyDatabase(base, layout.recordLength, layout.indexes, message)) {
    failCheck("cannot create " + base + ": " + message);
  }
}

// Judges the engine call just before it, so no other engine call may come in between.
void expectOk(const char* what) {
  if (!dbStatus().ok) {
    failCheck(std::string("engine ") + what + " failed with " +
              std::to_string(dbStatus().errorNumber));
  }
}

DatabaseHandle open(const std::string& base) {
  DatabaseHandle handle;
  wolbrin::openDatabase(handle, base, {});
  expectOk("openDatabase");
  return handle;
}

void close(DatabaseHandle& handle) {
  wolbrin::closeDatabase(handle);
  expectOk("closeDatabase");
}

double insertAll(const std::string& base, std::uint32_t n, KeyOrder order) {
  Permutation permutation = insertionOrder(n, order);
  std::uint8_t record[kRecordLength];
  createEmptyDatabase(base);
  // Creating the empty files is not timed, but opening and closing are, so whatever the engine
  // writes on closing belongs to the insert time.
  Stopwatch watch;
  DatabaseHandle db = open(base);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t seq = permutation(i);
    fillRecord(seq, record);
    KeyString key1(primaryKey(seq));
    KeyString key2(secondaryKey(seq));
    RecordRef ref = 0;
    // Sets ref, which both keys need, so the record has to go in before them.
    wolbrin::addRecord(db, record, ref);
    expectOk("addRecord");
    wolbrin::addKey(db, 1, ref, key1);
    expectOk("addKey 1");
    wolbrin::addKey(db, 2, ref, key2);
    expectOk("addKey 2");
  }
  close(db);
  return watch.seconds();
}

double lookupAll(const std::string& base, std::uint32_t n) {
  Permutation permutation = lookupOrder(n);
  std::uint8_t record[kRecordLength];
  DatabaseHandle db = open(base);
  if (wolbrin::usedRecordCount(db) != n) failCheck("engine: wrong record count");
  // Started after opening and the count check, so only finding, reading and comparing are timed.
  Stopwatch watch;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t seq = permutation(i);
    KeyString key1(primaryKey(seq));
    RecordRef ref = 0;
    wolbrin::findKey(db, 1, ref, key1);
    expectOk("findKey");
    wolbrin::getRecord(db, ref, record);
    expectOk("getRecord");
    if (!recordMatches(seq, record)) failCheck("engine: wrong record for " + key1.str());
  }
  double seconds = watch.seconds();
  // Sequence numbers 0 to n-1 were inserted, so these three are absent. They are tried after the
  // time is taken, and both success and a different error fail the check.
  for (std::uint32_t seq : {n, n + 1, n + 1000}) {
    RecordRef ref = 0;
    wolbrin::findKey(db, 1, ref, KeyString(primaryKey(seq)));
    if (dbStatus().ok || dbStatus().errorNumber != kKeyNotFound) {
      failCheck("engine: absent key " + primaryKey(seq) + " not reported as missing");
    }
  }
  close(db);
  return seconds;
}

double scanPrimary(const std::string& base, std::uint32_t n) {
  std::uint8_t record[kRecordLength];
  DatabaseHandle db = open(base);
  Stopwatch watch;
  // Resets the position in index 1, so that the first nextKey gives the lowest key.
  wolbrin::clearKey(db, 1);
  expectOk("clearKey");
  std::uint32_t count = 0;
  RecordRef ref = 0;
  KeyString key;
  for (;;) {
    wolbrin::nextKey(db, 1, ref, key);
    if (!dbStatus().ok) break;
    // Key 1 ascends with the sequence number, so entry i is record i.
    if (key.view() != primaryKey(count)) {
      failCheck("engine: scan out of order at " + std::to_string(count));
    }
    wolbrin::getRecord(db, ref, record);
    expectOk("getRecord");
    if (!recordMatches(count, record)) failCheck("engine: wrong record in scan for " + key.str());
    ++count;
  }
  double seconds = watch.seconds();
  // The loop ends on any error. If it was not the end of the index, the status is still bad and
  // expectOk reports it.
  if (dbStatus().errorNumber != kEndOfIndex) expectOk("nextKey");
  if (count != n) failCheck("engine: scan gave " + std::to_string(count) + " entries");
  close(db);
  return seconds;
}

// Index 2 holds duplicates: its walk must give (key 2, record number) in
// ascending order and one entry per record. Not timed.
void checkSecondary(const std::string& base, std::uint32_t n) {
  std::uint8_t record[kRecordLength];
  DatabaseHandle db = open(base);
  wolbrin::clearKey(db, 2);
  std::uint32_t count = 0;
  RecordRef ref = 0, lastRef = 0;
  KeyString key, lastKey;
  for (;;) {
    wolbrin::nextKey(db, 2, ref, key);
    if (!dbStatus().ok) break;
    if (count > 0) {
      int c = wolbrin::compareText(lastKey, key);
      // Within one key the record numbers must rise strictly: 7 then 9 passes, while 7 then 7, the
      // same entry twice, fails like a step back.
      if (c > 0 || (c == 0 && lastRef >= ref)) {
        failCheck("engine: index 2 out of order at " + std::to_string(count));
      }
    }
    wolbrin::getRecord(db, ref, record);
    expectOk("getRecord");
    // Works the expected key out again from the sequence number inside the record, so an entry
    // leading to another group's record is noticed even when the index order is right.
    if (secondaryKey(sequenceOf(record)) != key.view()) {
      failCheck("engine: index 2 entry points to the wrong record");
    }
    lastKey = key;
    lastRef = ref;
    ++count;
  }
  if (dbStatus().errorNumber != kEndOfIndex) expectOk("nextKey on index 2");
  if (count != n) failCheck("engine: index 2 holds " + std::to_string(count) + " entries");
  close(db);
}

// The host as initEngine sees it: exactly g_budget bytes free, in one block.
// The pool counts 2461 bytes per buffer against it.
std::uint64_t g_budget = 0;

wolbrin::MemoryInfo budgetProbe() {
  wolbrin::MemoryInfo info;
  info.totalFree = g_budget;
  info.largestBlock = g_budget;
  return info;
}

}  // namespace

PhaseTimes runEngine(const std::string& dir, std::uint32_t n, KeyOrder order,
                     std::int32_t memoryRequest, std::uint64_t poolBytes,
                     std::uint32_t& buffers) {
  // With poolBytes 0 the engine sees the real memory of the host. Otherwise, 246100 bytes, for
  // example, leave room for about 100 buffers beyond the request.
  if (poolBytes != 0) {
    g_budget = static_cast<std::uint64_t>(memoryRequest) + poolBytes;
    wolbrin::setMemoryProbe(budgetProbe);
  }
  buffers = wolbrin::initEngine(memoryRequest);
  expectOk("initEngine");
  // The made-up budget is for this initialisation alone; left in place, it would also apply to a
  // later run with poolBytes 0.
  wolbrin::setMemoryProbe(nullptr);

  std::string base = dir + "/Artik_4";
  // The engine keeps at most 64 characters of a file name.
  if (base.size() + 4 > 64) failCheck("the directory name is too long for the engine: " + dir);
  PhaseTimes times;
  times.insertSeconds = insertAll(base, n, order);
  // Lookups and scans only read, so they can be repeated on the same files; the insert needs an
  // empty database and is timed once.
  times.lookupSeconds = fastestOf([&] { return lookupAll(base, n); });
  times.scanSeconds = fastestOf([&] { return scanPrimary(base, n); });
  checkSecondary(base, n);
  wolbrin::exitEngine();
  expectOk("exitEngine");
  return times;
}

}  // namespace bench
