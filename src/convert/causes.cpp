/*
 * Explains a failed file or database access in German by looking at the host's files again after
 * the failure. Database names are split into data and index base names and turned into host paths,
 * a probe tests the path, and probeText words what it found. An empty text means that the probe
 * shows no fault, so the callers try one explanation after another and fall back to a general one.
 * The engine's error number decides only where the files themselves show nothing.
 */
#include "convert/causes.h"

#include <cstdio>

#include "convert/records.h"
#include "db/storage/db_file.h"
#include "db/engine.h"
#include "platform/cp437.h"
#include "platform/host_file.h"
#include "platform/host_path.h"
#include "platform/path_probe.h"

namespace wolbrin {

namespace {

// Code page 437: 0x81 \u00fc, 0x84 \u00e4, 0x94 \u00f6, 0xE1 \u00df.
std::string shown(const std::string& hostPath) { return utf8ToCp437(hostPath); }

// Empty when the probe found nothing wrong.
std::string probeText(const PathProbe& p) {
  // The path in the text is the one the probe reports, not the one the caller asked about.
  const std::string place = shown(p.place);
  switch (p.fault) {
    case PathFault::none: return {};
    case PathFault::notFound: return "Datei nicht gefunden: " + place;
    case PathFault::directoryMissing: return "Verzeichnis nicht gefunden: " + place;
    case PathFault::notADirectory: return "kein Verzeichnis: " + place;
    case PathFault::isADirectory: return "ein Verzeichnis, keine Datei: " + place;
    case PathFault::noReadPermission: return "keine Leserechte: " + place;
    case PathFault::noWritePermission: return "keine Schreibrechte: " + place;
    case PathFault::pathTooLong:
      // The literal is split after \x94 because the c that follows is a hex digit and would be
      // read as part of the escape; the other split literals before c, d or f have the same
      // reason.
      return "Pfad zu lang: " + place + " (h\x94" "chstens " + std::to_string(p.limit) +
             " Zeichen)";
    case PathFault::nameTooLong:
      return "Name zu lang: " + place + " (h\x94" "chstens " + std::to_string(p.limit) +
             " Zeichen)";
  }
  // The switch has no default, so a PathFault without a case of its own ends here and reads as no
  // fault.
  return {};
}

// Data and index file can have different base names, so the index flag picks both the name and the
// extension. The search ignores case because the host's file may be spelled differently from the
// engine's name.
std::string hostFileOf(const std::string& databaseName, bool index) {
  const BaseNames names = splitDatabaseName(databaseName);
  return findIgnoringCase(hostName(composeFileName(index ? names.index : names.data,
                                                   index ? "IX" : "DAT")));
}


std::string numbered(const std::string& databaseName, const std::string& what, std::uint16_t number) {
  return databaseName + ": " + what + " (Fehler " + std::to_string(number) + ")";
}

}  // namespace

// An existing file is probed for reading only; a missing write permission is not reported here.
std::string pathProblem(const std::string& hostPath, bool newFile) {
  return probeText(newFile ? probeNewFile(hostPath) : probeExistingFile(hostPath, false));
}

// Never empty: when the probe finds nothing wrong, the general text still names the file.
std::string sourceFileCause(const std::string& hostPath) {
  std::string text = pathProblem(hostPath, false);
  return text.empty() ? "nicht lesbar: " + shown(hostPath) : text;
}

std::string targetFileCause(const std::string& hostPath) {
  std::string text = pathProblem(hostPath, true);
  return text.empty() ? "nicht anzulegen: " + shown(hostPath) : text;
}

// Compares the status of the files instead of their names, so two spellings of one path still
// match. A target without a status, such as one not made yet, gives an empty text, and a source
// without one is skipped.
std::string ownFileTargetCause(const std::string& target, std::initializer_list<std::string> read) {
  HostFileStatus t;
  if (hostFileSystem().status(target, t) != 0) return {};
  for (const std::string& name : read) {
    HostFileStatus r;
    if (hostFileSystem().status(name, r) == 0 && t.sameFile(r))
      return shown(target) + ": die Datei, aus der exportiert wird; sie bleibt, wie sie ist";
  }
  return {};
}

std::string databaseDataFile(const std::string& databaseName) { return hostFileOf(databaseName, false); }
std::string databaseIndexFile(const std::string& databaseName) { return hostFileOf(databaseName, true); }

std::string fileErrorCause(const std::string& hostPath) { return "Datei: " + shown(hostPath); }

// Its own form can only show them as '?'; a malformed sequence is named by
// its first byte.
std::string unmappableCharacters(std::string_view hostName) {
  std::string list;
  for (std::size_t i = 0; i < hostName.size();) {
    // decodeUtf8 moves i on, and the loop has no step of its own, so the start is kept here to
    // name the first byte of a malformed sequence.
    const std::size_t at = i;
    char32_t cp = 0;
    const bool decoded = decodeUtf8(hostName, i, cp);
    if (decoded && unicodeToCp437(cp) >= 0) continue;
    char item[16];
    if (decoded)
      std::snprintf(item, sizeof item, "U+%04X", static_cast<unsigned>(cp));
    else
      std::snprintf(item, sizeof item, "Byte %02X", static_cast<unsigned char>(hostName[at]));
    // Repeats are listed once: for "€A€" the A is skipped because code page 437 has it, and the
    // second euro sign is already in the list as U+20AC.
    if (list.find(item) != std::string::npos) continue;
    if (!list.empty()) list += ", ";
    list += item;
  }
  return list;
}

std::string unmappableNameCause(std::string_view hostName) {
  return "Name mit Zeichen, die Codepage 437 nicht kennt: " + utf8ToCp437(hostName) + " (" +
         unmappableCharacters(hostName) + ")";
}

// The journal takes the data file's base name. Its path is probed as a new file and, unlike the
// database files, not searched for regardless of case.
std::string journalCause(const std::string& databaseName) {
  const BaseNames names = splitDatabaseName(databaseName);
  const std::string journal = hostName(composeFileName(names.data, "DIA"));
  const std::string problem = probeText(probeNewFile(journal));
  if (problem.empty()) return {};
  return "Journal " + shown(journal) + " kann nicht angelegt werden (" + problem +
         "); `--no-journal` schreibt ohne Journal";
}

std::string databaseOpenCause(const std::string& databaseName, std::uint16_t errorNumber,
                              bool journaled) {
  if (const std::string journal = journalNotCreated(); !journal.empty()) {
    // The engine names the journal it could not make: the database files may
    // be writable in a directory that is not, or the disk full.
    const std::string host = hostName(journal);
    // The probe can find nothing, for instance on a full disk; the general word then fills the
    // brackets.
    std::string why = probeText(probeNewFile(host));
    if (why.empty()) why = "nicht anzulegen";
    return "Journal " + shown(host) + " kann nicht angelegt werden (" + why +
           "); `--no-journal` schreibt ohne Journal (Fehler " + std::to_string(errorNumber) + ")";
  }
  const std::string data = hostFileOf(databaseName, false);
  // A journal to replay refuses an opening for reading, which needs no
  // write access to say so.
  const bool writing = errorNumber != dberr::kNotFound && errorNumber != dberr::kReadOnlyJournal;
  // A fault of the data file is told before the error number is looked at, so every case below can
  // take it that the data file passed its probe.
  if (std::string text = probeText(probeExistingFile(data, writing)); !text.empty()) return text;
  switch (errorNumber) {
    case dberr::kIndexFileOrInUse: {
      // One error number covers several states, so they are told apart in order: a fault of the
      // index file, then the in-use mark, then the general text.
      const std::string index = hostFileOf(databaseName, true);
      if (std::string text = probeText(probeExistingFile(index, true)); !text.empty()) return text;
      // 10010 means "index file missing or marked in use".
      if (databaseMarkedInUse(databaseName)) {
        return databaseName +
               ": Datenbank ist als belegt markiert (nicht ordnungsgem\x84\xe1 geschlossen); "
               "`wolbrin repair` hilft";
      }
      return numbered(databaseName, "Indexdatei nicht zu \x94" "ffnen", errorNumber);
    }
    case dberr::kDamagedFile:
      // The place of the damage is named when the engine recorded one. Otherwise the case falls
      // through to the text shared with the header errors.
      if (const std::string place = damageFound(); !place.empty()) {
        return numbered(databaseName,
                        "Datenbank ist besch\x84" "digt (" + place +
                            "); `wolbrin check` zeigt alles, `wolbrin repair` hilft",
                        errorNumber);
      }
      [[fallthrough]];
    case dberr::kTooManyIndexes:
    case dberr::kPageSizeForm:
    case dberr::kKeyLengthRange:
      return numbered(databaseName,
                      "Datenbank ist besch\x84" "digt; `wolbrin check` zeigt wo, "
                      "`wolbrin repair` hilft",
                      errorNumber);
    case dberr::kTooManyFiles: return numbered(databaseName, "zu viele offene Dateien", errorNumber);
    case dberr::kLockedByOtherProgram: {
      std::string text = databaseName + ": Datenbank wird gerade von einem anderen Programm benutzt";
      // The process is named only when the lock holder's number is known, that is, above 0.
      if (lockHolderPid() > 0) text += " (Prozess " + std::to_string(lockHolderPid()) + ")";
      return text;
    }
    case dberr::kDriveNotReady:
      return numbered(databaseName, "Laufwerk nicht bereit", errorNumber);
    case dberr::kReadOnlyJournal:
      return numbered(databaseName,
                      "Journal eines abgebrochenen Laufs (.DIA); erst ein Lauf, der "
                      "schreibt, stellt die Datenbank wieder her",
                      errorNumber);
    // The journal is considered only for a journaled opening whose index file passes its probe
    // too; otherwise, or if the journal could be made, the general text with the number remains.
    default:
      // The data and index files may be fine while the journal beside them
      // cannot be made (a directory the user may not write).
      if (journaled && probeExistingFile(hostFileOf(databaseName, true), true).fault == PathFault::none)
        if (std::string text = journalCause(databaseName); !text.empty()) return text;
      return numbered(databaseName, "Datenbank nicht zu \x94" "ffnen", errorNumber);
  }
}

std::string databaseFilesCause(const std::string& databaseName, bool dataOnly) {
  for (bool index : {false, true}) {
    if (index && dataOnly) break;
    // Data file first, then index file: the first fault ends the search, so one text never names
    // both.
    std::string text = probeText(probeExistingFile(hostFileOf(databaseName, index), false));
    if (!text.empty()) return text;
  }
  return {};
}

std::string recordLengthCause(const std::string& databaseName, std::uint16_t found,
                              std::uint16_t wanted) {
  // The record kind is told from the wanted length alone. A layout of any other length is called
  // "die Daten".
  const char* kind = wanted == ArticleRecord::size   ? "Artikel"
                     : wanted == AddressRecord::size ? "Adressen"
                                                     : "die Daten";
  return databaseName + ": Datensatzl\x84nge " + std::to_string(found) + ", " + kind +
         " brauchen " + std::to_string(wanted);
}

std::string indexCause(const std::string& databaseName, std::uint16_t errorNumber) {
  return numbered(databaseName, "Index 1 nicht nutzbar", errorNumber);
}

// The mismatch comes from comparing two counts, so the damaged-file number is put in here. Found 3
// and wanted 5 reads "Dateikopf nennt 3 Indizes, der Satzaufbau hat 5".
std::string indexCountCause(const std::string& databaseName, int found, int wanted) {
  return numbered(databaseName,
                  "Dateikopf nennt " + std::to_string(found) + " Indizes, der Satzaufbau hat " +
                      std::to_string(wanted) + "; `wolbrin repair` baut sie neu auf",
                  dberr::kDamagedFile);
}

}  // namespace wolbrin
