/*
 * Looks records up by key in a database opened read-only for that one call: one record by its
 * number, or all articles whose key starts with a prefix. Each lookup opens, searches, notes any
 * engine error and closes again, and reports through LookupOutcome. The engine keeps the status of
 * its latest operation in dbStatus(), so it has to be read before the next engine call replaces
 * it.
 */
#include "convert/record_lookup.h"

#include "convert/causes.h"
#include "convert/frame.h"
#include "db/engine.h"

namespace wolbrin {

namespace {

struct KindInfo {
  std::uint16_t recordLength;
  ConversionMessageCode missing, indexError;
};

KindInfo infoOf(RecordKind kind) {
  if (kind == RecordKind::addresses)
    return {AddressRecord::size, kAddressDatabaseMissing, kAddressIndexError};
  return {ArticleRecord::size, kArticleDatabaseMissing, kArticleIndexError};
}

// On failure message and cause are already filled in, and the callers return at once without
// closing.
bool openToLook(DatabaseHandle& db, std::string_view base, RecordKind kind, LookupOutcome& out) {
  const KindInfo k = infoOf(kind);
  out.message = openChecked(db, std::string(base), k.recordLength, k.missing, k.indexError,
                            out.cause, {.mode = OpenMode::readOnly});
  return out.message == 0;
}

// The key operations end a walk with these; anything else is a failure.
bool endOfWalk(std::uint16_t number) {
  // A search that simply finds nothing ends with one of these, so it leaves found at 0 and is not
  // reported as an engine error.
  return number == dberr::kEndOfIndex || number == dberr::kNoKeyAtOrAfter ||
         number == dberr::kKeyNotFound;
}

// An error from the search is kept; a failed close is noted only when there was none before.
void close(DatabaseHandle& db, LookupOutcome& out) {
  closeDatabase(db);
  if (!dbStatus().ok && out.engineError == 0) out.engineError = dbStatus().errorNumber;
}

}  // namespace

LookupOutcome lookUpRecord(std::string_view base, RecordKind kind, std::string_view number,
                           std::uint8_t* record) {
  LookupOutcome out;
  DatabaseHandle db;
  if (!openToLook(db, base, kind, out)) return out;
  RecordRef ref = 0;
  findKey(db, 1, ref, KeyString(number));
  if (dbStatus().ok) {
    // The caller's buffer must hold a whole record of the given kind. It is passed on only after
    // the key was found.
    getRecord(db, ref, record);
    if (dbStatus().ok) out.found = 1;
  }
  // Has to stand before close, whose own engine call sets the status anew.
  if (!dbStatus().ok && !endOfWalk(dbStatus().errorNumber)) out.engineError = dbStatus().errorNumber;
  close(db, out);
  return out;
}

// The same article object is refilled for each hit, so the callback must copy whatever it wants to
// keep. An empty prefix matches every key and walks on to the end of the index.
LookupOutcome findArticles(std::string_view base, std::string_view prefix,
                           const std::function<void(const ArticleRecord&)>& each) {
  LookupOutcome out;
  DatabaseHandle db;
  if (!openToLook(db, base, RecordKind::articles, out)) return out;
  KeyString key(prefix);
  RecordRef ref = 0;
  ArticleRecord article;
  searchKey(db, 2, ref, key);
  // Keys with the same prefix lie next to each other in the index, so the first key without it
  // ends the walk.
  while (dbStatus().ok && key.view().substr(0, prefix.size()) == prefix) {
    getRecord(db, ref, article.data());
    // Leaves before the callback and the count, so found covers only articles that were delivered.
    if (!dbStatus().ok) break;
    each(article);
    ++out.found;
    nextKey(db, 2, ref, key);
  }
  if (!dbStatus().ok && !endOfWalk(dbStatus().errorNumber)) out.engineError = dbStatus().errorNumber;
  close(db, out);
  return out;
}

std::string articleShortText(const ArticleRecord& article) {
  std::string line;
  for (int part = 1; part <= 3; ++part) {
    const TextField f = article::textBlock(part, 1);
    // Pads to the fixed column of the part: with a capacity of 20, part 2 starts at column 20 and
    // part 3 at 40, even when an earlier part is short or empty. Trimming after each part leaves
    // no blanks at the end.
    line.resize(static_cast<std::size_t>((part - 1) * f.capacity), ' ');
    line += article.text(f);
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return line;
}

}  // namespace wolbrin
