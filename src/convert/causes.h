// The causes behind the conversion messages, in plain words (code page 437)
// with the file concerned, for ConversionOutcome::cause: the batch command
// line prints them after the message's own text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace wolbrin {

// What the host path shows against its use (an existing file to read, or a
// file to create), empty when it shows nothing.
std::string pathProblem(const std::string& hostPath, bool newFile);
// A text or record file to read that cannot be opened (host name).
std::string sourceFileCause(const std::string& hostPath);
// A text or record file that cannot be created or appended to (host name).
std::string targetFileCause(const std::string& hostPath);
// The file of a read or write error in the middle of a run (host name).
std::string fileErrorCause(const std::string& hostPath);
// An export's target (host name) that is one of the files it reads (host
// names): replacing it would destroy them. Empty when it is none of them.
std::string ownFileTargetCause(const std::string& target, std::initializer_list<std::string> read);
// The data and index file of a database (its name as openDatabase took it).
std::string databaseDataFile(const std::string& databaseName);
std::string databaseIndexFile(const std::string& databaseName);
// A host name that code page 437, the engine's names, cannot hold.
std::string unmappableNameCause(std::string_view hostName);
// The characters of such a name that code page 437 lacks ("U+20AC, U+0141").
std::string unmappableCharacters(std::string_view hostName);

// A database (its name as openDatabase took it) that failed to open with
// the engine's errorNumber. Opens nothing for writing. journaled: the
// opening makes the journal NAME.DIA (a bulk or journaled run), so a
// directory that takes no new file is named with the way out, --no-journal.
std::string databaseOpenCause(const std::string& databaseName, std::uint16_t errorNumber,
                              bool journaled = false);
// The journal NAME.DIA of a database that cannot be created there, with the
// way out; empty when its directory takes a new file.
std::string journalCause(const std::string& databaseName);
// Why the files of a database cannot be read (its name as the engine takes
// it): the data file's, then the index file's problem; empty when the host
// shows none. dataOnly: the data file alone (a repair rebuilds the index file).
std::string databaseFilesCause(const std::string& databaseName, bool dataOnly = false);
// A database of another record kind than the conversion's layout.
std::string recordLengthCause(const std::string& databaseName, std::uint16_t found,
                              std::uint16_t wanted);
// Index 1 of the database is not usable.
std::string indexCause(const std::string& databaseName, std::uint16_t errorNumber);
// The header's index count is not the layout's: every index page would be
// read from another place.
std::string indexCountCause(const std::string& databaseName, int found, int wanted);

}  // namespace wolbrin
