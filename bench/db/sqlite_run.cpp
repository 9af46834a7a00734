/*
 * Puts the same workload through SQLite: insert, point lookup and ordered scan, each on a
 * connection of its own to one database file. insertAll creates the table and both indexes, so it
 * has to run before the other two. Every row read back is compared with the workload, and a failed
 * check ends the process through failCheck.
 */
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "runs.h"

namespace bench {

namespace {

// SQLITE_ROW and SQLITE_DONE are the normal results of sqlite3_step, so they pass as well. Without
// a connection the text comes from the code alone.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    failCheck(std::string("sqlite ") + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
}

sqlite3* openDb(const std::string& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  // These settings belong to the connection, not to the file, so every open has to repeat them.
  check(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr,
                     nullptr),
        db, "pragmas");
  return db;
}

// The SQL text doubles as the label in an error message. The caller must finalize the statement,
// or sqlite3_close reports the connection as busy.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, sql);
  return stmt;
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

double insertAll(const std::string& path, std::uint32_t n, KeyOrder order) {
  Permutation permutation = insertionOrder(n, order);
  std::uint8_t record[kRecordLength];
  // Opening the file and creating the schema fall inside the measured time, as do the commit and
  // the close.
  Stopwatch watch;
  sqlite3* db = openDb(path);
  exec(db,
       "CREATE TABLE artikel(id INTEGER PRIMARY KEY, key1 TEXT NOT NULL, key2 TEXT NOT NULL,"
       " data BLOB NOT NULL);"
       "CREATE UNIQUE INDEX artikel_key1 ON artikel(key1);"
       "CREATE INDEX artikel_key2 ON artikel(key2);");
  // Without an explicit transaction every INSERT would be committed on its own.
  exec(db, "BEGIN");
  sqlite3_stmt* insert = prepare(db, "INSERT INTO artikel(key1, key2, data) VALUES(?1, ?2, ?3)");
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t seq = permutation(i);
    fillRecord(seq, record);
    std::string key1 = primaryKey(seq);
    std::string key2 = secondaryKey(seq);
    // The key strings die at the end of each turn while the binding lives on, so SQLite is told to
    // copy them. The record array outlives the statement and is not refilled before the step, so
    // it needs no copy.
    sqlite3_bind_text(insert, 1, key1.data(), static_cast<int>(key1.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, key2.data(), static_cast<int>(key2.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, record, kRecordLength, SQLITE_STATIC);
    check(sqlite3_step(insert), db, "insert");
    // A statement must be reset before it can be bound and stepped again.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  // The handle is no longer usable after a successful close, so the message is made from the
  // result code.
  check(sqlite3_close(db), nullptr, "close");
  return watch.seconds();
}

double lookupAll(const std::string& path, std::uint32_t n) {
  Permutation permutation = lookupOrder(n);
  std::uint8_t record[kRecordLength];
  sqlite3* db = openDb(path);
  sqlite3_stmt* select = prepare(db, "SELECT data FROM artikel WHERE key1 = ?1");
  Stopwatch watch;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t seq = permutation(i);
    std::string key1 = primaryKey(seq);
    sqlite3_bind_text(select, 1, key1.data(), static_cast<int>(key1.size()), SQLITE_STATIC);
    // Key 1 is unique, so one step gives the only possible row.
    if (sqlite3_step(select) != SQLITE_ROW) failCheck("sqlite: key not found: " + key1);
    const void* blob = sqlite3_column_blob(select, 0);
    if (sqlite3_column_bytes(select, 0) != static_cast<int>(kRecordLength)) {
      failCheck("sqlite: wrong record length for " + key1);
    }
    // The blob belongs to SQLite and is valid only until the statement is stepped or reset, so it
    // is copied before the reset.
    std::memcpy(record, blob, kRecordLength);
    if (!recordMatches(seq, record)) failCheck("sqlite: wrong record for " + key1);
    sqlite3_reset(select);
  }
  double seconds = watch.seconds();
  // Keys that are not there must not be found.
  for (std::uint32_t seq : {n, n + 1, n + 1000}) {
    std::string key1 = primaryKey(seq);
    sqlite3_bind_text(select, 1, key1.data(), static_cast<int>(key1.size()), SQLITE_STATIC);
    // SQLITE_DONE means the query finished without a row; a row or an error fails the check.
    if (sqlite3_step(select) != SQLITE_DONE) failCheck("sqlite: absent key found: " + key1);
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  check(sqlite3_close(db), nullptr, "close");
  return seconds;
}

double scanAll(const std::string& path, std::uint32_t n) {
  std::uint8_t record[kRecordLength];
  sqlite3* db = openDb(path);
  // All keys have 13 digits, so their text order is also their numeric order.
  sqlite3_stmt* scan = prepare(db, "SELECT key1, data FROM artikel ORDER BY key1");
  Stopwatch watch;
  std::uint32_t count = 0;
  int rc;
  while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
    // Key 1 ascends with the sequence number, so entry i is record i.
    std::string key(reinterpret_cast<const char*>(sqlite3_column_text(scan, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(scan, 0)));
    if (key != primaryKey(count)) failCheck("sqlite: scan out of order at " + std::to_string(count));
    std::memcpy(record, sqlite3_column_blob(scan, 1), kRecordLength);
    if (!recordMatches(count, record)) failCheck("sqlite: wrong record in scan for " + key);
    ++count;
  }
  // The loop ends on any code but SQLITE_ROW; this tells the normal end from an error.
  check(rc, db, "scan");
  double seconds = watch.seconds();
  if (count != n) failCheck("sqlite: scan gave " + std::to_string(count) + " rows");
  sqlite3_finalize(scan);
  check(sqlite3_close(db), nullptr, "close");
  return seconds;
}

}  // namespace

// The directory must not hold the database yet, because CREATE TABLE fails on an existing table.
// For the same reason only the two reading phases go through fastestOf.
PhaseTimes runSqlite(const std::string& dir, std::uint32_t n, KeyOrder order) {
  std::string path = dir + "/artikel.sqlite";
  PhaseTimes times;
  times.insertSeconds = insertAll(path, n, order);
  times.lookupSeconds = fastestOf([&] { return lookupAll(path, n); });
  times.scanSeconds = fastestOf([&] { return scanAll(path, n); });
  return times;
}

}  // namespace bench
