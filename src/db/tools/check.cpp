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
#include "encoding/bytes.h"
#include "platform/cp437.h"

namespace wolbrin {

namespace {

constexpr std::size_t kMaxProblems = 1000;

std::string str(std::uint64_t v) { return std::to_string(v); }

void addLine(std::vector<std::string>& out, const std::string& line) {
  if (out.size() < kMaxProblems) out.push_back(line);
  else if (out.size() == kMaxProblems) out.push_back("... weitere Probleme nicht aufgeführt");
}

// Entries of one index that point where no record in use is.
struct BadReferences {
  std::uint64_t count = 0;
  RecordRef first = 0;
  void add(RecordRef r) {
    if (count++ == 0) first = r;
  }
};

class Checker {
 public:
  explicit Checker(CheckReport& report) : r_(report) {}
  void run(std::string_view base);

 private:
  CheckReport& r_;
  DatabaseFiles files_;
  SlotSet freeRecords_;
  SlotSet known_;                // free or reached by an index
  std::uint64_t inUse_ = 0;      // records 1 .. inUse_ are counted and in the file
  bool recordsKnown_ = false;    // the record length allows looking at records

  void problem(const std::string& line) {
    ++r_.damageCount;
    addLine(r_.problems, line);
  }
  void checkDataFile();
  void checkDataChain();
  void checkIndex(int k);
  void reportReferences(int k, const BadReferences& pastCount, const BadReferences& atFree);
  void checkIndexFileSize();
  void checkUnreachable();
  void checkJournal();
};

void Checker::run(std::string_view base) {
  std::string why;
  const bool layoutOk = files_.open(base, why);
  r_.opened = files_.readable();
  if (!layoutOk) {
    problem(why);
    return;
  }
  checkDataFile();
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
  inUse_ = std::min<std::uint64_t>(h.recordCount, inFile);
  recordsKnown_ = true;
  checkDataChain();
}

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
    if (!files_.readRecordLink(p, p)) return problem("Datenfreikette: Satz nicht lesbar");
  }
  if (length != h.freeRecordCount) {
    problem("Datenfreikette: " + str(length) + " Sätze in der Kette, im Kopf " + str(h.freeRecordCount));
  }
}

void Checker::checkIndex(int k) {
  BadReferences pastCount, atFree;
  const std::uint32_t recordCount = files_.data().recordCount;
  TreeWalk walk(files_, k);
  walk.onProblem = [this](const std::string& line) { problem(line); };
  walk.onEntry = [&](const IndexItem& it, PageRef) {
    if (!recordsKnown_) return;
    if (it.recordRef == 0 || it.recordRef > recordCount) {
      pastCount.add(it.recordRef);
    } else if (freeRecords_.contains(it.recordRef)) {
      atFree.add(it.recordRef);
    } else {
      known_.insert(it.recordRef);
    }
  };
  walk.run();
  walk.checkFreeChain();
  walk.checkLeaks();
  reportReferences(k, pastCount, atFree);
}

void Checker::reportReferences(int k, const BadReferences& pastCount, const BadReferences& atFree) {
  const std::string where = "Index " + std::to_string(k) + ": ";
  if (pastCount.count != 0) {
    addLine(r_.recordProblems, where + str(pastCount.count) + " Einträge zeigen hinter die Satzzahl " +
                                   str(files_.data().recordCount) + " (erster: Satz " +
                                   str(pastCount.first) + ")");
  }
  if (atFree.count != 0) {
    addLine(r_.recordProblems, where + str(atFree.count) + " Einträge zeigen auf freie Sätze (erster: Satz " +
                                   str(atFree.first) + ")");
  }
}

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

void Checker::checkJournal() {
  HostFile journal;
  if (fileSystem().openFile(files_.journalName(), HostOpen::read, journal) != 0) return;  // none
  std::uint64_t size = 0;
  std::uint8_t mark[2] = {0, 0};
  std::size_t got = 0;
  const bool sized = journal.size(size) == 0;
  const bool markRead = sized && size > 2 && journal.readAt(1, mark, 2, got) == 0 && got == 2;
  journal.close();
  const std::uint64_t clean = cleanJournalSize(files_.indexCount());
  if (!sized) return problem(cp437ToUtf8(files_.journalName()) + ": nicht lesbar");
  if (size == 1 || (size == clean && markRead && getU16(mark, 0) == journal_record::kEndMark)) return;
  r_.journalPending = true;
  problem(cp437ToUtf8(files_.journalName()) +
          ": das Journal enthält Vorabbilder (die Datenbank wird beim nächsten Öffnen zurückgesetzt)");
}

}  // namespace

CheckReport checkDatabase(std::string_view base) {
  CheckReport result;
  Checker(result).run(base);
  return result;
}

}  // namespace wolbrin
