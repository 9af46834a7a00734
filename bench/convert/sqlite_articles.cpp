/*
 * Stores article records in one SQLite table and finds them again by number. The constructor tunes
 * the connection, creates the table if asked, prepares three statements and opens a transaction
 * that lasts until the destructor commits it. Callers pass the id from lookUp on to store, which
 * inserts for 0 and updates otherwise. An SQL error that is detected ends the process.
 */
#include "sqlite_articles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace wolbrin::bench {

SqliteArticles::SqliteArticles(const std::string& name, bool create, std::uint64_t cacheBytes) {
  if (create) std::filesystem::remove(name);
  if (sqlite3_open(name.c_str(), &db_) != SQLITE_OK) fail("open");
  exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; PRAGMA locking_mode=EXCLUSIVE;"
       " PRAGMA temp_store=MEMORY;");
  // A negative cache_size is in KiB: 64 MiB gives 67108864 >> 10, thus -65536.
  const std::string cache = std::string("PRAGMA cache_size=-").append(std::to_string(cacheBytes >> 10));
  exec(cache.c_str());
  if (create)
    exec("CREATE TABLE artikel(id INTEGER PRIMARY KEY, number TEXT NOT NULL,"
         " matchcode TEXT NOT NULL, data BLOB NOT NULL);"
         "CREATE UNIQUE INDEX artikel_number ON artikel(number);"
         "CREATE INDEX artikel_matchcode ON artikel(matchcode);");
  find_ = prepare("SELECT id, data FROM artikel WHERE number = ?1");
  insert_ = prepare("INSERT INTO artikel(number, matchcode, data) VALUES(?1, ?2, ?3)");
  update_ = prepare("UPDATE artikel SET number = ?1, matchcode = ?2, data = ?3 WHERE id = ?4");
  exec("BEGIN");
}

SqliteArticles::~SqliteArticles() {
  exec("COMMIT");
  for (sqlite3_stmt* s : {find_, insert_, update_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

// SQLite numbers these rows from 1, which leaves 0 free for "absent". The blob belongs to the
// statement and is valid only until the reset, so it is copied before.
sqlite3_int64 SqliteArticles::lookUp(std::string_view number, ArticleRecord* r) {
  sqlite3_bind_text(find_, 1, number.data(), static_cast<int>(number.size()), SQLITE_STATIC);
  sqlite3_int64 id = 0;
  if (sqlite3_step(find_) == SQLITE_ROW) {
    id = sqlite3_column_int64(find_, 0);
    if (r) std::memcpy(r->data(), sqlite3_column_blob(find_, 1), ArticleRecord::size);
  }
  sqlite3_reset(find_);
  return id;
}

// SQLITE_STATIC makes SQLite keep pointers into r, which stays alive until the step is done.
void SqliteArticles::store(const ArticleRecord& r, sqlite3_int64 id) {
  sqlite3_stmt* s = id ? update_ : insert_;
  std::string_view n = r.text(article::articleNumber), m = r.text(article::matchcode);
  sqlite3_bind_text(s, 1, n.data(), static_cast<int>(n.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 2, m.data(), static_cast<int>(m.size()), SQLITE_STATIC);
  sqlite3_bind_blob(s, 3, r.data(), static_cast<int>(ArticleRecord::size), SQLITE_STATIC);
  if (id) sqlite3_bind_int64(s, 4, id);
  if (sqlite3_step(s) != SQLITE_DONE) fail(sqlite3_errmsg(db_));
  sqlite3_reset(s);
}

void SqliteArticles::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
}

sqlite3_stmt* SqliteArticles::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
  return s;
}

void SqliteArticles::fail(const char* what) {
  std::fprintf(stderr, "convert_bench: sqlite: %s\n", what);
  std::exit(1);
}

}  // namespace wolbrin::bench
