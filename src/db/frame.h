// The call frame every public operation runs through: status reset, the
// engine's and the handle's checks (and the index number for key
// operations), and the exit step that marks platform failures on databases
// whose files are opened for reading.
#pragma once

#include "db/database.h"

namespace wolbrin {

bool engineInitialized();
// The status reset, then the checks that the engine is initialized and the
// handle names an open database: nullptr with the status set when one fails.
Database* beginCall(DatabaseHandle handle);
// The same, and the check of the index number, for the key operations.
Database* beginKeyCall(DatabaseHandle handle, int index);
// After the work: an unclassified platform failure (10140) on a database
// whose mode leaves changes to the host to refuse is reported as 10397.
void endCall(const Database* db);

// The open database list (open_close.cpp).
DatabaseHandle registerDatabase(std::unique_ptr<Database> db);
bool isRegistered(const Database* db);
void unregisterDatabase(Database* db);  // releases the record
std::vector<Database*> openDatabasesInOrder();
// The host's record locks belong to the process: closing any handle of a
// data file ends them for every opening of that file in this program. Called
// after such a close (id: the closed file's), each of them takes its lock
// again.
void relockDataFiles(const FileId& id);
// The work of closeDatabase, without the frame.
void closeDatabaseWork(Database& db, DatabaseHandle& handle);
// Closes every open database; the first failure is reported.
void closeAllDatabases();

}  // namespace wolbrin
