/*
 * Creates the empty files of a database, but only once a probe finds none of its three names
 * taken. The headers are built in memory first, then each file is written whole through the
 * engine's file layer. That layer reports through one shared status, so the helpers here reset it
 * before their file calls and again before returning.
 */
#include "db/tools/create_tool.h"

#include <string>

#include "db/database.h"
#include "db/storage/db_file.h"
#include "db/status.h"

namespace wolbrin {

const DatabaseLayout& articleLayout() {
  static const DatabaseLayout layout{kArticleDatabase, 1331, {{25, false}, {25, true}}};
  return layout;
}

const DatabaseLayout& addressLayout() {
  static const DatabaseLayout layout{kAddressDatabase, 931, {{5, false}, {25, true}, {25, true}, {25, true}}};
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
  // The number must be saved before the reset below, which clears it for the next caller.
  std::uint16_t number = statusOk() ? 0 : statusNumber();
  statusReset();
  return number;
}

std::string writeFailure(std::uint16_t number, const std::string& name) {
  if (number == dberr::kCreatePathMissing) return "Verzeichnis nicht gefunden: " + name;
  // 0x84 is ä in code page 437, so this text is not UTF-8; the g after it is no hex digit and ends
  // the escape.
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
  // A leftover NAME.DIA alone is enough to refuse.
  if (std::string there = existingDatabaseFile(base); !there.empty()) {
    message = "Datei existiert bereits: " + there;
    return false;
  }
  // The header is encoded into a buffer of one record, so recordLength must not be smaller than
  // the data header.
  std::vector<std::uint8_t> record0(recordLength, 0);
  DataHeader data;
  data.recordLength = recordLength;
  data.indexCount = static_cast<std::int8_t>(indexes.size());
  encodeDataHeader(data, record0.data());

  // Each index header starts a slot as wide as that index's pages. With key lengths 5 and 25, the
  // second header lies at pageSizeForKeyLength(5).
  std::uint32_t blockSize = 0;
  for (const IndexSpec& spec : indexes) blockSize += pageSizeForKeyLength(spec.keyLength);
  std::vector<std::uint8_t> block0(blockSize, 0);
  std::uint32_t slot = 0;
  for (const IndexSpec& spec : indexes) {
    IndexHeader index;
    index.pageSize = pageSizeForKeyLength(spec.keyLength);
    index.allowDuplicates = spec.allowDuplicates ? 1 : 0;
    encodeIndexHeader(index, block0.data() + slot);
    slot += index.pageSize;
  }

  if (std::uint16_t e = writeWhole(dat, record0)) {
    // Without the directory no file was created; after other errors a partial one may remain.
    if (e != dberr::kCreatePathMissing) removeQuietly(dat);
    message = writeFailure(e, dat);
    return false;
  }
  if (std::uint16_t e = indexes.empty() ? 0 : writeWhole(ix, block0)) {
    removeQuietly(ix);
    removeQuietly(dat);
    message = writeFailure(e, ix);
    return false;
  }
  return true;
}

}  // namespace wolbrin
