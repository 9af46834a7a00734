/*
 * Writes the files of a new, empty database from images built in memory. createEmptyDatabase gives
 * up if any file of that name is found, then fills record 0 and index block 0 and writes the data
 * file before the index file. A failure becomes a German message, and what was already written is
 * removed. The helpers share the engine-wide status and reset it when done, so each takes its
 * result out first.
 */
#include "db/create_tool.h"

#include <string>

#include "db/database.h"
#include "db/db_file.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

const DatabaseLayout& articleLayout() {
  static const DatabaseLayout layout{"Artik_4", 1331, {{25, false}, {25, true}}};
  return layout;
}

const DatabaseLayout& addressLayout() {
  static const DatabaseLayout layout{"Debito_4", 931, {{5, false}, {25, true}, {25, true}, {25, true}}};
  return layout;
}

namespace {

bool exists(const std::string& name) {
  DbFile f;
  prepareFile(f, name);
  statusReset();
  openFile(f, true);
  bool found = statusOk();
  closeFile(f);
  statusReset();
  return found;
}

// 0 or the engine's error number.
std::uint16_t writeWhole(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  DbFile f;
  prepareFile(f, name);
  statusReset();
  createFile(f);
  writeAt(f, 0, bytes.size(), bytes.data());
  commitFile(f);
  closeFile(f);
  // Read after commit and close, so that a failure in either counts too, and before the reset that
  // clears it.
  std::uint16_t number = statusOk() ? 0 : statusNumber();
  statusReset();
  return number;
}

std::string writeFailure(std::uint16_t number, const std::string& name) {
  if (number == dberr::kCreatePathMissing) return "Verzeichnis nicht gefunden: " + name;
  if (number == dberr::kShortWrite) return "Datentr\x84ger voll: " + name;
  return "Datei kann nicht geschrieben werden (Fehler " + std::to_string(number) + "): " + name;
}

void removeQuietly(const std::string& name) {
  DbFile f;
  prepareFile(f, name);
  statusReset();
  deleteFile(f);
  statusReset();
}

}  // namespace

std::string existingDatabaseFile(std::string_view base) {
  // The journal counts as well: a NAME.DIA left behind would be replayed into the new database
  // when it is next opened for writing.
  for (const char* extension : {"DAT", "IX", "DIA"}) {
    std::string name = composeFileName(base, extension);
    if (exists(name)) return name;
  }
  return {};
}

bool createEmptyDatabase(std::string_view base, std::uint32_t recordLength,
                         const std::vector<IndexSpec>& indexes, std::string& message) {
  std::string dat = composeFileName(base, "DAT");
  std::string ix = composeFileName(base, "IX");
  if (std::string there = existingDatabaseFile(base); !there.empty()) {
    message = "Datei existiert bereits: " + there;
    return false;
  }
  std::vector<std::uint8_t> record0(recordLength, 0);
  putU32(record0.data(), data_header::kFreeRecordHead, kEndOfChain);
  putU32(record0.data(), data_header::kFreeRecordCount, 0);
  putU32(record0.data(), data_header::kRecordCount, 0);
  putU32(record0.data(), data_header::kRecordLength, recordLength);
  putI32(record0.data(), data_header::kIndexCount, static_cast<std::int32_t>(indexes.size()));
  record0[data_header::kInUseMark] = 0;

  std::uint32_t blockSize = 0;
  for (const IndexSpec& spec : indexes) blockSize += pageSizeForKeyLength(spec.keyLength);
  std::vector<std::uint8_t> block0(blockSize, 0);
  std::uint32_t slot = 0;
  for (const IndexSpec& spec : indexes) {
    // Each header sits at the start of its index's page slot. With key lengths 5, 25, 25, 25 the
    // page sizes are 874 and three times 2114, so the headers lie at 0, 874, 2988 and 5102 in a
    // block of 7216 bytes.
    std::uint8_t* h = block0.data() + slot;
    putU32(h, index_header::kFreePageHead, kEndOfChain);
    putU32(h, index_header::kFreePageCount, 0);
    putU32(h, index_header::kPageCount, 0);
    putU32(h, index_header::kPageSize, pageSizeForKeyLength(spec.keyLength));
    putU32(h, index_header::kRootPage, 0);
    h[index_header::kAllowDuplicates] = spec.allowDuplicates ? 1 : 0;
    h[index_header::kReserved] = 0;
    putU32(h, index_header::kEntryCount, 0);
    slot += pageSizeForKeyLength(spec.keyLength);
  }

  if (std::uint16_t e = writeWhole(dat, record0)) {
    // With the directory missing no file was made; after any other error a partly written one may
    // remain.
    if (e != dberr::kCreatePathMissing) removeQuietly(dat);
    message = writeFailure(e, dat);
    return false;
  }
  // A database without indexes gets no index file. If this write fails the data file goes too, or
  // a retry would be refused because it exists.
  if (std::uint16_t e = indexes.empty() ? 0 : writeWhole(ix, block0)) {
    removeQuietly(ix);
    removeQuietly(dat);
    message = writeFailure(e, ix);
    return false;
  }
  return true;
}

}  // namespace wolbrin
