// The record database engine's public operations. Every operation leaves its
// outcome in the one engine-wide DbStatus (ok, errorNumber); none throws.
// A database is NAME.DAT (fixed-length records), NAME.IX (up to ten B-tree
// indexes) and, when journaling, the undo journal NAME.DIA.
#pragma once

#include <cstdint>
#include <string_view>

#include "encoding/short_string.h"

namespace wolbrin {

struct DbStatus {
  bool ok = true;
  std::uint16_t errorNumber = 0;
};

// The status of the most recent public operation.
const DbStatus& dbStatus();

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
// Returns the number of page buffers; fails with 10000 below 8, 10450 twice.
std::uint32_t initEngine(std::int32_t memoryRequest);
// Closes every open database; on a close failure the engine stays initialized.
void exitEngine();

// name: the base name (code page 437, at most 192 characters; "data;index"
// puts the index file elsewhere). The handle is set on success only.
void openDatabase(DatabaseHandle& handle, std::string_view name, bool readOnly,
                  bool readOnlyView, bool journaling, bool sharedAccess);
// Writes back changed pages and the headers; the handle is cleared once the
// files are closed, even when closing one of them failed (10160).
void closeDatabase(DatabaseHandle& handle);

// buffer holds the database's record length.
void getRecord(DatabaseHandle handle, RecordRef record, void* buffer);
void putRecord(DatabaseHandle handle, RecordRef record, const void* buffer);
void addRecord(DatabaseHandle handle, const void* buffer, RecordRef& record);
std::uint32_t usedRecordCount(DatabaseHandle handle);

// Index numbers run from 1 to the database's number of indexes.
void clearKey(DatabaseHandle handle, int index);
void nextKey(DatabaseHandle handle, int index, RecordRef& record, KeyString& key);
void findKey(DatabaseHandle handle, int index, RecordRef& record, const KeyString& key);
void searchKey(DatabaseHandle handle, int index, RecordRef& record, KeyString& key);
void addKey(DatabaseHandle handle, int index, RecordRef record, const KeyString& key);
void deleteKey(DatabaseHandle handle, int index, RecordRef record, const KeyString& key);

// The end-of-program step: closes every open database if the engine is still
// initialized, ignoring failures. Safe to call more than once.
void closeAllAtProgramEnd();

// The record length of an open database, 0 for a bad handle (no status change).
std::uint16_t recordLength(DatabaseHandle handle);

}  // namespace wolbrin
