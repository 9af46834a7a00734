// The integrity check. Every walk is bounded (tree_walk.h); what is kept of
// the files is a bit per record (free, reached by an index) and per page
// visited, in chunks allocated when touched.
#include "db/tools/check.h"

#include <algorithm>
#include <array>

#include "db/database.h"
#include "db/storage/database_files.h"
#include "db/storage/file_system.h"
#include "db/btree/tree_walk.h"
#include "db/journal/journal.h"
#include "encoding/bytes.h"
#include "platform/cp437.h"

namespace wolbrin {

namespace {

constexpr std::size_t kMaxProblems = 1000;

std::string str(std::uint64_t v) { return std::to_string(v); }

// The line after the last one kept is replaced by a closing remark, which brings the size to
// kMaxProblems + 1 so that neither branch matches again. With 1000 as the limit a list ends at
// 1001 lines, however many are offered.
void addLine(std::vector<std::string>& out, const std::string& line) {
  if (out.size() < kMaxProblems) out.push_back(line);
  else if (out.size() == kMaxProblems) out.push_back("... weitere Probleme nicht aufgeführt");
}

// Entries of one index that point where no record in use is.
struct BadReferences {
  // Counts every bad entry, while `first` and `firstKey` stay those of the first one; they mean
  // something only once count is not 0.
  std::uint64_t count = 0;
  RecordRef first = 0;
  std::string firstKey;
  void add(const IndexItem& it) {
    if (count++ != 0) return;
    first = it.recordRef;
    firstKey = cp437ToUtf8(it.key.str());
  }
  std::string firstText() const { return "(erster: Satz " + std::to_string(first) + ", Schlüssel \"" + firstKey + "\")"; }
};

std::string quoted(std::string_view key) { return "\"" + cp437ToUtf8(std::string(key)) + "\""; }

// Holds the state of one check, gathered step by step: the data file check fills the free set and
// the record range, the index walks add to `known_`, and the later steps read both. The report and
// the layouts are references and must outlive the object.
class Checker {
 public:
  Checker(CheckReport& report, const std::vector<KnownLayout>& layouts)
      : r_(report), layouts_(layouts) {}
  void run(std::string_view base);

 private:
  CheckReport& r_;
  const std::vector<KnownLayout>& layouts_;
  const KnownLayout* layout_ = nullptr;  // the keys are compared with the records
  DatabaseFiles files_;
  SlotSet freeRecords_;
  SlotSet known_;                // free or reached by an index
  std::uint64_t inUse_ = 0;      // records 1 .. inUse_ are counted and in the file
  bool recordsKnown_ = false;    // the record length allows looking at records

  // Only lines that come through here raise damageCount, and they do so even when the list is
  // full. Notes and recordProblems go straight to addLine and leave the count alone.
  void problem(const std::string& line) {
    ++r_.damageCount;
    addLine(r_.problems, line);
  }
  void checkDataFile();
  void checkDataChain();
  void chooseLayout();
  bool readKeyField(RecordRef n, const KeyField& field, std::string& out);
  bool keyPresent(int k, const KeyString& key);
  void compareEntry(int k, const IndexItem& it, SlotSet& reached);
  void checkMissing(int k, const SlotSet& reached);
  void checkIndex(int k);
  void reportReferences(int k, const BadReferences& pastCount, const BadReferences& atFree);
  void checkIndexFileSize();
  void checkUnreachable();
  void checkJournal();
};

// The order matters: checkDataFile sets inUse_, recordsKnown_ and freeRecords_, chooseLayout needs
// the second of these, checkIndex needs them all and the layout, and checkUnreachable reads what
// all the index walks left in known_. When the files do not open as a database, the reason is the
// only problem reported.
void Checker::run(std::string_view base) {
  std::string why;
  const bool layoutOk = files_.open(base, why);
  r_.opened = files_.readable();
  if (!layoutOk) {
    problem(why);
    return;
  }
  checkDataFile();
  chooseLayout();
  for (int k = 1; k <= files_.indexCount(); ++k) checkIndex(k);
  checkIndexFileSize();
  checkUnreachable();
  checkJournal();
}

void Checker::checkDataFile() {
  const DataHeader& h = files_.data();
  if (h.inUseMark != 0) {
    r_.inUseMark = true;
    problem("Dateikopf: Belegt-Marke gesetzt (die Datenbank wurde geändert und nicht geschlossen)");
  }
  // Leaves recordsKnown_ false and inUse_ 0, so no later step computes a record position from this
  // length; it also keeps the remainder below from dividing by 0.
  if (h.recordLength < data_header::kSize) {
    return problem("Dateikopf: Satzlänge " + str(h.recordLength) + " ist kleiner als der Dateikopf");
  }
  const std::uint64_t inFile = files_.recordSlotsInFile();
  if (h.recordCount > inFile) {
    problem("Datendatei: " + str(h.recordCount) + " Sätze gezählt, die Datei enthält nur " + str(inFile));
  } else if (inFile > h.recordCount) {
    r_.recordsBeyondCount = inFile - h.recordCount;
    addLine(r_.notes, "Datendatei: " + str(r_.recordsBeyondCount) + " ganze Sätze hinter der Satzzahl " +
                          str(h.recordCount));
  }
  if (const std::uint64_t rest = files_.dataSize() % h.recordLength; rest != 0) {
    addLine(r_.notes, "Datendatei: " + str(rest) + " Bytes eines unvollständigen Satzes am Ende");
  }
  // The smaller of the two counts, so that each number up to it is both counted and whole in the
  // file. With 120 records counted and 100 in the file, 1 to 100 are looked at.
  inUse_ = std::min<std::uint64_t>(h.recordCount, inFile);
  recordsKnown_ = true;
  checkDataChain();
}

// Follows the links from the header's head and enters each slot in both freeRecords_ and known_.
// Each pass either stops or adds a new slot no higher than inUse_, so a damaged chain ends too.
// After an early stop the slots met so far stay marked free, and the lengths are not compared.
void Checker::checkDataChain() {
  const DataHeader& h = files_.data();
  if (h.freeRecordCount > h.recordCount) {
    problem("Datenfreikette: Länge " + str(h.freeRecordCount) + " größer als die Satzzahl " +
            str(h.recordCount));
  }
  std::uint32_t p = h.freeRecordHead;
  std::uint64_t length = 0;
  while (p != kEndOfChain) {
    if (p == 0 || p > inUse_) {
      return problem("Datenfreikette: Glied " + str(length + 1) + " zeigt auf Satz " + str(p) +
                     " außerhalb der Datei");
    }
    if (freeRecords_.contains(p)) return problem("Datenfreikette: Schleife bei Satz " + str(p));
    freeRecords_.insert(p);
    known_.insert(p);
    ++length;
    // The link read replaces p, so the number just entered is gone after this call.
    if (!files_.readRecordLink(p, p)) return problem("Datenfreikette: Satz nicht lesbar");
  }
  if (length != h.freeRecordCount) {
    problem("Datenfreikette: " + str(length) + " Sätze in der Kette, im Kopf " + str(h.freeRecordCount));
  }
}

// The layout of the record length, when it is known and the header's index
// count is the layout's: a count that is not would put every page of the
// index file at another place.
void Checker::chooseLayout() {
  if (!recordsKnown_) return;
  const KnownLayout* l = layoutForLength(layouts_, files_.data().recordLength);
  if (l == nullptr) {
    // Without any layouts a comparison was not asked for, so its absence is worth no note.
    if (!layouts_.empty()) {
      addLine(r_.notes, "Sätze von " + str(files_.data().recordLength) +
                            " Bytes: Satzaufbau unbekannt, nur der Aufbau der Dateien geprüft, "
                            "die Schlüssel nicht mit den Sätzen verglichen");
    }
    return;
  }
  if (static_cast<std::size_t>(files_.data().indexCount) != l->keys.size()) {
    problem("Dateikopf: " + std::to_string(files_.data().indexCount) + " Indizes, der Satzaufbau von " +
            str(l->recordLength) + " Bytes hat " + str(l->keys.size()));
    return;
  }
  layout_ = l;
  r_.keysCompared = true;
}

// Slot 0 is the file header, so record n starts at n times the record length: with records of 100
// bytes and a field at offset 10, the field of record 3 starts at 310. One byte more than the
// capacity is read, so a capacity may be at most 255 for the buffer to hold it.
bool Checker::readKeyField(RecordRef n, const KeyField& field, std::string& out) {
  std::uint8_t bytes[256] = {};
  const std::uint64_t at = static_cast<std::uint64_t>(n) * files_.data().recordLength + field.offset;
  if (!files_.readData(at, bytes, static_cast<std::size_t>(field.capacity) + 1)) return false;
  out.assign(getText(bytes, 0, field.capacity));
  return true;
}

// An entry with this key in index k (one without duplicates), by the search
// the engine does; a page that cannot be read ends it as not present.
bool Checker::keyPresent(int k, const KeyString& key) {
  PageRef p = files_.index(k).rootPage;
  // The depth limit ends the descent even when damaged child links lead in a circle.
  for (int depth = 0; p != 0 && depth < kCursorLevels; ++depth) {
    IndexPage page;
    PageDamage damage;
    std::uint16_t stored = 0;
    if (!files_.readPage(k, p, page, damage, stored)) return false;
    const PageSearch s = searchPage(page, key, 0, false);
    if (s.found) return true;
    p = page.childAfter(s.r);
  }
  return false;
}

// Needs a layout and a record no higher than inUse_. The first entry that reaches a record is the
// one compared with it; a second one is reported as such and its key is not looked at. The keys
// are compared as stored, and `quoted` converts them for the message only.
void Checker::compareEntry(int k, const IndexItem& it, SlotSet& reached) {
  const RecordRef r = it.recordRef;
  const std::string where = "Index " + std::to_string(k) + ", Schlüssel " + quoted(it.key.view()) + ": ";
  if (reached.contains(r)) {
    addLine(r_.recordProblems, where + "Satz " + str(r) + " wird zweimal erreicht");
    return;
  }
  reached.insert(r);
  std::string field;
  if (!readKeyField(r, layout_->keys[static_cast<std::size_t>(k - 1)], field)) {
    addLine(r_.recordProblems, where + "Satz " + str(r) + " nicht lesbar");
  } else if (field != it.key.view()) {
    addLine(r_.recordProblems, where + "Satz " + str(r) + " hat im Schlüsselfeld " + quoted(field));
  }
}

// Records in use that index k does not reach, though their key fits it and
// no entry holds that key for another record (where equal keys are refused).
void Checker::checkMissing(int k, const SlotSet& reached) {
  const KeyField& field = layout_->keys[static_cast<std::size_t>(k - 1)];
  const IndexHeaderFields& h = files_.index(k);
  // The counter has 64 bits, so it passes inUse_ even when that is the highest 32-bit number,
  // instead of starting again at 0.
  for (std::uint64_t n = 1; n <= inUse_; ++n) {
    if (reached.contains(n) || freeRecords_.contains(n)) continue;
    std::string key;
    if (!readKeyField(static_cast<RecordRef>(n), field, key)) continue;
    // A key longer than the index's key length could not be entered there in full, so its absence
    // is not reported.
    if (key.size() > static_cast<std::size_t>(h.keyLength)) continue;
    // Where duplicates are refused, a second record with the same key has no entry of its own;
    // without this search each such record would be reported as missing.
    if (h.allowDuplicates == 0 && keyPresent(k, KeyString(key))) continue;
    addLine(r_.recordProblems, "Index " + std::to_string(k) + ", Schlüssel " + quoted(key) + ": Satz " +
                                   str(n) + " fehlt im Index");
  }
}

void Checker::checkIndex(int k) {
  BadReferences pastCount, atFree;
  const std::uint32_t recordCount = files_.data().recordCount;
  SlotSet reached;  // by this index, with a layout
  TreeWalk walk(files_, k);
  walk.onProblem = [this](const std::string& line) { problem(line); };
  // Sorts each entry by its record number into one of three cases: past the count, free, or
  // reached. A number above inUse_ but within the count is marked known yet not compared, since
  // the file does not hold that record whole. With 120 counted and 100 in the file, an entry for
  // 110 takes this path.
  walk.onEntry = [&](const IndexItem& it, PageRef) {
    if (!recordsKnown_) return;
    if (it.recordRef == 0 || it.recordRef > recordCount) {
      pastCount.add(it);
    } else if (freeRecords_.contains(it.recordRef)) {
      atFree.add(it);
    } else {
      known_.insert(it.recordRef);
      if (layout_ && it.recordRef <= inUse_) compareEntry(k, it, reached);
    }
  };
  walk.run();
  walk.checkFreeChain();
  walk.checkLeaks();
  reportReferences(k, pastCount, atFree);
  // Has to follow the walk, which fills `reached`; any record the walk did not get to because of
  // damage may be reported here as missing.
  if (layout_) checkMissing(k, reached);
}

void Checker::reportReferences(int k, const BadReferences& pastCount, const BadReferences& atFree) {
  const std::string where = "Index " + std::to_string(k) + ": ";
  if (pastCount.count != 0) {
    addLine(r_.recordProblems, where + str(pastCount.count) + " Einträge zeigen hinter die Satzzahl " +
                                   str(files_.data().recordCount) + " " + pastCount.firstText());
  }
  if (atFree.count != 0) {
    addLine(r_.recordProblems, where + str(atFree.count) + " Einträge zeigen auf freie Sätze " +
                                   atFree.firstText());
  }
}

// All indexes share the blocks, page n of each lying in block n, so the highest page count tells
// how many are needed. With indexes of 5 and 8 pages and 10 blocks in the file, 2 are left over.
void Checker::checkIndexFileSize() {
  if (files_.indexCount() == 0) return;
  std::uint32_t highest = 0;
  for (int k = 1; k <= files_.indexCount(); ++k) highest = std::max(highest, files_.index(k).pageCount);
  const std::uint64_t blocks = files_.pageBlocksInFile();
  if (blocks > highest) {
    addLine(r_.notes, "Indexdatei: " + str(blocks - highest) + " Blöcke hinter der höchsten Seitenzahl " +
                          str(highest));
  }
  if (const std::uint64_t rest = files_.indexSize() % files_.blockSize(); rest != 0) {
    addLine(r_.notes, "Indexdatei: " + str(rest) + " Bytes eines unvollständigen Blocks am Ende");
  }
}

// Free records count as known, so only records in use that no index walk met are left. With
// records 1 to 5 and 1, 2 and 4 known, the result is 2 and the first is 3. Without an index every
// record would be listed, hence the early return.
void Checker::checkUnreachable() {
  if (files_.indexCount() == 0 || !recordsKnown_ || inUse_ == 0) return;
  std::uint64_t first = 0;
  r_.unreachableRecords = known_.countMissing(inUse_, first);
  if (r_.unreachableRecords != 0) {
    addLine(r_.recordProblems, "Datendatei: " + str(r_.unreachableRecords) +
                                   " Sätze sind über keinen Index erreichbar (erster: Satz " + str(first) +
                                   ")");
  }
}

// What the next opening does with a journal found: nothing to replay (its
// filler byte, or cut inside its first record), a replay, or a refusal.
void Checker::checkJournal() {
  HostFile journal;
  if (fileSystem().openFile(files_.journalName(), HostOpen::read, journal) != 0) return;  // none
  std::uint64_t size = 0;
  std::uint8_t head[journal_record::kSlotPartHeaderSize] = {};
  std::size_t got = 0;
  const bool sized = journal.size(size) == 0;
  // Records start at offset 1, behind a single leading byte, so a journal of one byte or none has
  // no head to read.
  const bool headRead = sized && size > 1 && journal.readAt(1, head, sizeof head, got) == 0;
  journal.close();
  const std::string name = cp437ToUtf8(files_.journalName());
  if (!sized || (size > 1 && !headRead)) return problem(name + ": nicht lesbar");
  // For an empty journal size - 1 wraps to the highest value, and the minimum then keeps `got` at
  // 0.
  got = static_cast<std::size_t>(std::min<std::uint64_t>(got, size - 1));
  const std::uint64_t clean = cleanJournalSize(files_.indexCount());
  // A journal of exactly the clean size that begins with the end mark is the normal state and gets
  // no line at all.
  if (size == clean && got >= 2 && getU16(head, 0) == journal_record::kEndMark) return;
  std::array<std::uint32_t, kMaxIndexes> pageSizes{};
  for (int k = 1; k <= files_.indexCount(); ++k) pageSizes[static_cast<std::size_t>(k - 1)] = files_.index(k).pageSize;
  const std::uint64_t first =
      size <= 1 ? 1 : firstJournalRecordLength(head, got, files_.data().recordLength,
                                               std::span<const std::uint32_t>(pageSizes.data(),
                                                                              static_cast<std::size_t>(files_.indexCount())));
  // The first record is cut short when fewer bytes follow the leading one than it needs: at a
  // length of 500, a journal of 400 bytes has 399 and counts as idle. A `first` of 0 means an
  // unknown kind of record and must not end here.
  if (size <= 1 || (first != 0 && size - 1 < first)) {
    r_.journalIdle = true;
    addLine(r_.notes, name + ": Journal ohne etwas einzuspielen (das nächste schreibende Öffnen und "
                             "`wolbrin repair` entfernen es)");
    return;
  }
  // Set for the damaged journal as well as for the one that will be replayed; both also count as
  // damage through `problem`.
  r_.journalPending = true;
  if (first == 0) {
    return problem(name + ": Journal beschädigt (unbekannte Satzart " + str(getU16(head, 0)) +
                   "); das nächste Öffnen weist die Datenbank ab (Fehler 10180), `wolbrin repair` baut "
                   "sie neu auf");
  }
  problem(name + ": das Journal enthält Vorabbilder; das nächste schreibende Öffnen spielt sie ein und "
                 "setzt die Datenbank zurück, lesende Öffnungen weisen sie bis dahin ab");
}

}  // namespace

CheckReport checkDatabase(std::string_view base, const std::vector<KnownLayout>& layouts) {
  CheckReport result;
  Checker(result, layouts).run(base);
  return result;
}

}  // namespace wolbrin
