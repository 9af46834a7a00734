// The one table from host (POSIX) errno values to the DOS-style error numbers
// that every file of the program reports. Each family of numbers is made
// from these in one place of its own: the text files and the shell's files
// report them as they are (the fatal error report shows them); the engine's
// file layer turns them into its 99xx and 10xxx numbers (db/storage/db_file.cpp).
#pragma once

#include <string>

namespace wolbrin {

inline constexpr int kHostNotFound = 2;            // "Datei nicht gefunden."
inline constexpr int kHostPathNotFound = 3;        // "Pfad nicht gefunden."
inline constexpr int kHostTooManyFiles = 4;        // "Zuviele offene Dateien."
inline constexpr int kHostAccessDenied = 5;        // "Zugriff verweigert."
inline constexpr int kHostBadHandle = 6;           // "Handle ungültig."
inline constexpr int kHostOutOfMemory = 8;         // "Zuwenig Speicher."
inline constexpr int kHostBadAccessMode = 12;      // "Ungültiger Dateimodus."
inline constexpr int kHostLocked = 33;             // another program holds a lock that excludes this one
inline constexpr int kHostFileExists = 80;         // a new file's name is taken
inline constexpr int kHostReadError = 100;         // "Fehler beim Lesen von der Diskette."
inline constexpr int kHostWriteError = 101;        // disk full, or a write that failed
inline constexpr int kHostWriteProtected = 150;    // "Diskette ist schreibgeschützt."
inline constexpr int kHostDriveNotReady = 152;     // the medium is gone
inline constexpr int kHostHardwareFailure = 162;   // "Hardware-Fehler."

enum class HostOperation { open, read, write, close };

// The error number for errno `err` after `op` on `path`:
//   ENOENT 2 (3 when the directory part is missing; the path is looked at
//   only for this), ENOTDIR ENAMETOOLONG ELOOP 3, EMFILE ENFILE 4, EACCES
//   EPERM EISDIR ETXTBSY 5, EBADF 6, ENOMEM 8, EINVAL on open 12, EEXIST 80, ENOSPC
//   EFBIG EDQUOT 101, EROFS 150, ENXIO ENODEV ENOMEDIUM ESTALE 152, EIO 162;
//   anything else 5 on open, 100 on read, 101 on write and close.
int hostErrorCode(int err, HostOperation op, const std::string& path = {});

}  // namespace wolbrin
