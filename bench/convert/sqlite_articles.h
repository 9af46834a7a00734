// SQLite with the layout of the article database, as the conversion
// benchmark's reference store: the record as a blob, number (unique) and
// match code (with duplicates) as indexed columns; set up for speed as far
// as it goes: prepared statements, one transaction, no journal, no syncing,
// an exclusive lock, and a page cache of the given size.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/records.h"

namespace wolbrin::bench {

class SqliteArticles {
 public:
  // create: a new, empty table in a new file; else the file's table.
  SqliteArticles(const std::string& name, bool create, std::uint64_t cacheBytes);
  ~SqliteArticles();
  SqliteArticles(const SqliteArticles&) = delete;
  SqliteArticles& operator=(const SqliteArticles&) = delete;

  // The id of the article, 0 when absent; its record into r when found.
  sqlite3_int64 lookUp(std::string_view number, ArticleRecord* r);
  // Inserts the record (id 0) or updates the row id.
  void store(const ArticleRecord& r, sqlite3_int64 id);

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt *find_ = nullptr, *insert_ = nullptr, *update_ = nullptr;

  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  [[noreturn]] void fail(const char* what);
};

}  // namespace wolbrin::bench
