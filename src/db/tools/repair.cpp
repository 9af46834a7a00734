#include "db/tools/repair.h"

#include <algorithm>
#include <cstring>

#include "db/tools/check.h"
#include "db/storage/data_file_hold.h"
#include "db/database.h"
#include "db/storage/database_files.h"
#include "db/storage/db_file.h"
#include "db/storage/file_system.h"
#include "db/frame.h"
#include "db/storage/headers.h"
#include "encoding/bytes.h"
#include "platform/cp437.h"

namespace wolbrin {

namespace {

constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

std::string str(std::uint64_t v) { return std::to_string(v); }

// The permission bits of an open file; false where the file system knows none.
bool permissionsOf(HostFile& file, unsigned& bits) {
  HostFileStatus st;
  if (file.status(st) != 0) return false;
  bits = st.permissions;
  return true;
}

bool exists(const std::string& name) {
  RelockingFile f;
  return f.open(name, HostOpen::read) == 0;
}

// A copy with the original's permission bits, forced to the disk; false
// leaves no copy behind.
bool copyFile(const std::string& from, const std::string& to) {
  RelockingFile in, out;
  std::uint64_t size = 0;
  unsigned bits = 0;
  if (in.open(from, HostOpen::read) != 0 || in.file().size(size) != 0 ||
      out.open(to, HostOpen::createUpdate) != 0) {
    return false;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk)));
  bool ok = true;
  for (std::uint64_t at = 0; ok && at < size; at += buffer.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    std::size_t got = 0;
    ok = in.file().readAt(at, buffer.data(), n, got) == 0 && got == n &&
         out.file().writeAt(at, buffer.data(), n) == 0;
  }
  if (ok && permissionsOf(in.file(), bits)) ok = out.file().setPermissions(bits) == 0;
  ok = ok && out.file().sync() == 0;
  ok = out.close() == 0 && ok;
  if (!ok) fileSystem().remove(to);
  return ok;
}

// The permission bits of file from given to file to (the new one of the
// same name); nothing where the file system knows none.
bool carryPermissions(const std::string& from, const std::string& to) {
  RelockingFile old, rebuilt;
  unsigned bits = 0;
  if (old.open(from, HostOpen::read) != 0 || !permissionsOf(old.file(), bits)) return true;
  return rebuilt.open(to, HostOpen::read) == 0 && rebuilt.file().setPermissions(bits) == 0 &&
         rebuilt.close() == 0;
}

// The files of a database and of the rebuilt one beside it.
struct Names {
  std::string dat, ix, dia;
  std::string newBase, newDat, newIx, newDia;
};

Names namesOf(std::string_view base) {
  const BaseNames split = splitDatabaseName(base);
  Names n;
  n.dat = composeFileName(split.data, "DAT");
  n.ix = composeFileName(split.index, "IX");
  n.dia = composeFileName(split.data, "DIA");
  // The rebuilt files: the same names with "~R" behind the base.
  const std::string data = split.data + "~R";
  const std::string index = split.index + "~R";
  n.newBase = data + ";" + index;
  n.newDat = composeFileName(data, "DAT");
  n.newIx = composeFileName(index, "IX");
  n.newDia = composeFileName(data, "DIA");
  return n;
}

bool replayJournal(std::string_view base) {
  DatabaseHandle db;
  openDatabase(db, base, {});
  if (!dbStatus().ok) return false;
  closeDatabase(db);
  return dbStatus().ok;
}

bool clearInUseMark(const std::string& dat) {
  RelockingFile f;
  const std::uint8_t zero = 0;
  if (f.open(dat, HostOpen::update) != 0 || f.file().writeAt(data_header::kInUseMark, &zero, 1) != 0 ||
      f.file().sync() != 0) {
    return false;
  }
  return f.close() == 0;
}

class Rebuild {
 public:
  Rebuild(std::string_view base, const std::vector<RepairLayout>& layouts, RepairReport& report)
      : base_(base), names_(namesOf(base)), layouts_(layouts), r_(report) {}
  bool run();

 private:
  struct IndexDefinition {
    std::uint32_t pageSize = 0;
    int keyLength = 0;
    bool allowDuplicates = false;
    KeyField key;
  };
  std::string base_;
  Names names_;
  const std::vector<RepairLayout>& layouts_;
  RepairReport& r_;
  DatabaseFiles old_;
  DataHeader header_;
  std::vector<IndexDefinition> indexes_;
  SlotSet free_;
  std::uint32_t freeHead_ = kEndOfChain;
  std::uint32_t freeTail_ = 0;  // its link becomes the end of the chain
  std::uint64_t slots_ = 0;     // slots of the new data file after record 0
  // A repair stopped between its two renames left its new index file
  // without its new data file: the backups are of the files before it.
  bool keepBackups_ = false;
  bool dataInPlace_ = false;
  DataFileHold newDataHold_;  // the new data file's lock, before it takes the name

  bool fail(const std::string& why) {
    r_.error = why;
    return false;
  }
  bool readOld();
  bool chooseIndexes();
  void findFreeSlots();
  void dropEmptyTail();
  bool writeDataFile();
  bool writeIndexFile();
  bool insertKeys();
  bool putInPlace();
  void removeNewFiles();
  void describe();
};

bool Rebuild::run() {
  keepBackups_ = exists(names_.newIx) && !exists(names_.newDat) && exists(names_.dat + ".bak");
  if (!readOld() || !chooseIndexes()) return false;
  findFreeSlots();
  dropEmptyTail();
  const bool built = writeDataFile() && writeIndexFile() && insertKeys();
  if (built && !checkDatabase(names_.newBase, layouts_).sound()) {
    fail("die neu aufgebauten Dateien sind nicht fehlerfrei");
  }
  if (!built || !r_.error.empty() || !putInPlace()) {
    removeNewFiles();
    return false;
  }
  describe();
  return true;
}

bool Rebuild::readOld() {
  std::string why;
  old_.open(base_, why);  // index trouble still leaves the data header
  if (old_.dataSize() < data_header::kSize) return fail(why.empty() ? "Datendatei nicht lesbar" : why);
  header_ = old_.data();
  // The engine's records are at most 65,535 bytes long.
  if (header_.recordLength < data_header::kSize || header_.recordLength > 0xFFFF) {
    return fail("Satzlänge " + str(header_.recordLength) + " im Dateikopf ist unbrauchbar");
  }
  slots_ = std::min<std::uint64_t>(old_.recordSlotsInFile(), kEndOfChain - 1);
  r_.bytesDropped = old_.dataSize() % header_.recordLength;
  return true;
}

// The definitions from the index headers when NAME.IX tells them for every
// index, else those of the record kind; the key fields from the record kind,
// whatever the header's index count says (a damaged byte 16 puts every page
// of the index file at another place, and the kind knows its indexes).
bool Rebuild::chooseIndexes() {
  const int count = header_.indexCount;
  if (count == 0 && !exists(names_.ix)) return true;
  const RepairLayout* layout = layoutForLength(layouts_, header_.recordLength);
  if (layout == nullptr) {
    return fail("Sätze von " + str(header_.recordLength) + " Bytes mit " + std::to_string(count) +
                " Indizes: es ist nicht bekannt, welche Felder die Schlüssel sind");
  }
  const bool fromHeaders = old_.indexCount() == static_cast<int>(layout->keys.size());
  for (std::size_t i = 0; i < layout->keys.size(); ++i) {
    IndexDefinition d;
    d.key = layout->keys[i];
    if (fromHeaders) {
      const IndexHeaderFields& h = old_.index(static_cast<int>(i + 1));
      d.pageSize = h.pageSize;
      d.keyLength = h.keyLength;
      d.allowDuplicates = h.allowDuplicates != 0;
    } else {
      d.keyLength = layout->indexes[i].keyLength;
      d.pageSize = static_cast<std::uint32_t>(pageSizeFor(d.keyLength));
      d.allowDuplicates = layout->indexes[i].allowDuplicates;
    }
    indexes_.push_back(d);
  }
  if (!fromHeaders) {
    r_.lines.push_back("Indexdatei unbrauchbar: die Indizes werden nach dem bekannten Satzaufbau angelegt");
  }
  header_.indexCount = static_cast<std::int8_t>(indexes_.size());
  return true;
}

// A slot is free when the chain reaches it from the head and it holds a link
// (the end or another slot). The chain ends where that stops being so: a slot
// whose link a record has overwritten is in use, and so is every slot behind.
void Rebuild::findFreeSlots() {
  std::uint32_t p = header_.freeRecordHead;
  while (p != kEndOfChain) {
    std::uint32_t link = 0;
    if (p == 0 || p > slots_ || free_.contains(p) || !old_.readRecordLink(p, link)) break;
    if (link != kEndOfChain && (link == 0 || link > slots_)) break;
    if (freeTail_ == 0) freeHead_ = p;
    free_.insert(p);
    freeTail_ = p;
    ++r_.freeSlots;
    p = link;
  }
  if (p != kEndOfChain) {
    r_.lines.push_back("Freikette der Datendatei fehlerhaft: " + str(r_.freeSlots) +
                       " Sätze bleiben frei, die übrigen werden als Daten behalten");
  }
}

// Slots of zeros behind the old count at the end of the file hold no record:
// the file may have been extended without one being written.
void Rebuild::dropEmptyTail() {
  std::vector<std::uint8_t> slot(header_.recordLength);
  while (slots_ > header_.recordCount && !free_.contains(slots_)) {
    if (!old_.readData(slots_ * header_.recordLength, slot.data(), slot.size())) break;
    if (std::any_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b != 0; })) break;
    --slots_;
    ++r_.emptySlotsDropped;
  }
  r_.recordsKept = slots_ - r_.freeSlots;
  r_.recordsRecovered = slots_ > header_.recordCount ? slots_ - header_.recordCount : 0;
}

bool Rebuild::writeDataFile() {
  const std::uint32_t len = header_.recordLength;
  RelockingFile out;
  if (out.open(names_.newDat, HostOpen::createUpdate) != 0) return fail(cp437ToUtf8(names_.newDat) + ": kann nicht angelegt werden");
  std::vector<std::uint8_t> record0(len, 0);
  old_.readData(0, record0.data(), static_cast<std::size_t>(std::min<std::uint64_t>(len, old_.dataSize())));
  DataHeader h = header_;
  h.freeRecordHead = freeHead_;
  h.freeRecordCount = static_cast<std::uint32_t>(r_.freeSlots);
  h.recordCount = static_cast<std::uint32_t>(slots_);
  h.inUseMark = 0;
  encodeDataHeader(h, record0.data());
  bool ok = out.file().writeAt(0, record0.data(), len) == 0;
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, kCopyChunk / len);
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t first = 1; ok && first <= slots_; first += perChunk) {
    const std::uint64_t n = std::min(perChunk, slots_ - first + 1);
    chunk.resize(static_cast<std::size_t>(n * len));
    ok = old_.readData(first * len, chunk.data(), chunk.size());
    if (ok && freeTail_ >= first && freeTail_ < first + n) {
      putU32(chunk.data(), static_cast<std::size_t>((freeTail_ - first) * len), kEndOfChain);
    }
    ok = ok && out.file().writeAt(first * len, chunk.data(), chunk.size()) == 0;
  }
  ok = ok && out.file().sync() == 0;
  ok = out.close() == 0 && ok;
  return ok || fail(cp437ToUtf8(names_.newDat) + ": Schreiben fehlgeschlagen");
}

bool Rebuild::writeIndexFile() {
  if (indexes_.empty()) return true;
  std::uint32_t blockSize = 0;
  for (const IndexDefinition& d : indexes_) blockSize += d.pageSize;
  std::vector<std::uint8_t> block0(blockSize, 0);
  std::uint32_t slot = 0;
  for (const IndexDefinition& d : indexes_) {
    IndexHeader h;
    h.pageSize = d.pageSize;
    h.allowDuplicates = d.allowDuplicates ? 1 : 0;
    encodeIndexHeader(h, block0.data() + slot);
    slot += d.pageSize;
  }
  RelockingFile out;
  bool ok = out.open(names_.newIx, HostOpen::createUpdate) == 0 &&
            out.file().writeAt(0, block0.data(), block0.size()) == 0 && out.file().sync() == 0;
  ok = out.close() == 0 && ok;
  return ok || fail(cp437ToUtf8(names_.newIx) + ": Schreiben fehlgeschlagen");
}

// Record by record in number order, each record's keys index by index, as an
// import into an empty database adds them.
bool Rebuild::insertKeys() {
  if (indexes_.empty()) return true;
  r_.entries.assign(indexes_.size(), 0);
  r_.refused.assign(indexes_.size(), 0);
  DatabaseHandle db;
  openDatabase(db, names_.newBase, {});
  if (!dbStatus().ok) return fail("neue Dateien: Fehler " + str(dbStatus().errorNumber) + " beim Öffnen");
  std::vector<std::uint8_t> record(header_.recordLength);
  bool ok = true;
  for (std::uint64_t n = 1; ok && n <= slots_; ++n) {
    if (free_.contains(n)) continue;
    const RecordRef ref = static_cast<RecordRef>(n);
    getRecord(db, ref, record.data());
    ok = dbStatus().ok;
    for (std::size_t i = 0; ok && i < indexes_.size(); ++i) {
      const IndexDefinition& d = indexes_[i];
      const std::size_t end = static_cast<std::size_t>(d.key.offset) + d.key.capacity + 1;
      const std::string_view text =
          end <= record.size() ? getText(record.data(), d.key.offset, d.key.capacity) : std::string_view();
      if (text.size() > static_cast<std::size_t>(d.keyLength)) {
        ++r_.refused[i];
        continue;
      }
      addKey(db, static_cast<int>(i + 1), ref, KeyString(text));
      if (dbStatus().ok) ++r_.entries[i];
      else if (dbStatus().errorNumber == dberr::kEntryPresent) ++r_.refused[i];
      else ok = false;
    }
  }
  if (!ok) fail("neue Dateien: Fehler " + str(dbStatus().errorNumber) + " beim Aufbau der Indizes");
  closeDatabase(db);
  return (ok && dbStatus().ok) || fail("neue Dateien: Fehler " + str(dbStatus().errorNumber) + " beim Schließen");
}

// The backups first, so that a failure before the renames changes nothing
// the database needs; the journal goes aside before the first rename, since
// its before-images belong to the old files. The new data file is locked
// before it takes the name: the old one's lock stays with the old file.
bool Rebuild::putInPlace() {
  FileSystem& fs = fileSystem();
  if (!keepBackups_ && !copyFile(names_.dat, names_.dat + ".bak")) {
    return fail(cp437ToUtf8(names_.dat) + ".bak: kann nicht geschrieben werden");
  }
  const bool hadIndex = exists(names_.ix);
  const bool indexKept = keepBackups_ && exists(names_.ix + ".bak");
  if (!indexes_.empty() && hadIndex && !indexKept && !copyFile(names_.ix, names_.ix + ".bak")) {
    return fail(cp437ToUtf8(names_.ix) + ".bak: kann nicht geschrieben werden");
  }
  const bool bitsCarried = carryPermissions(names_.dat, names_.newDat) &&
                           (indexes_.empty() || carryPermissions(hadIndex ? names_.ix : names_.dat, names_.newIx));
  if (!bitsCarried) return fail(cp437ToUtf8(names_.newDat) + ": Zugriffsrechte können nicht gesetzt werden");
  std::int64_t holder = 0;
  if (newDataHold_.take(names_.newDat, holder) != 0) {
    return fail(cp437ToUtf8(names_.newDat) + ": kann nicht gesperrt werden");
  }
  const bool hadJournal = exists(names_.dia);
  if (hadJournal && fs.rename(names_.dia, names_.dia + ".bak") != 0) {
    return fail(cp437ToUtf8(names_.dia) + ": kann nicht beiseitegelegt werden");
  }
  if (fs.rename(names_.newDat, names_.dat) != 0) {
    if (hadJournal) fs.rename(names_.dia + ".bak", names_.dia);
    return fail(cp437ToUtf8(names_.dat) + ": kann nicht ersetzt werden");
  }
  dataInPlace_ = true;
  if (!indexes_.empty() && fs.rename(names_.newIx, names_.ix) != 0) {
    return fail(cp437ToUtf8(names_.ix) + ": kann nicht ersetzt werden (die Datendatei ist schon neu: "
                "die Reparatur noch einmal aufrufen)");
  }
  return true;
}

// The new index file goes first and stays once the new data file has its
// name: the next repair knows by it that the backups are of the files
// before this one.
void Rebuild::removeNewFiles() {
  FileSystem& fs = fileSystem();
  for (const std::string& name : {names_.newIx, names_.newDat, names_.newDia}) {
    if (dataInPlace_ && name == names_.newIx) continue;
    if (exists(name)) fs.remove(name);
  }
}

void Rebuild::describe() {
  r_.lines.push_back("Datendatei neu geschrieben: " + str(r_.recordsKept) + " Sätze behalten (davon " +
                     str(r_.recordsRecovered) + " hinter der alten Satzzahl " + str(old_.data().recordCount) +
                     "), " + str(r_.freeSlots) + " frei");
  if (r_.emptySlotsDropped != 0) {
    r_.lines.push_back(str(r_.emptySlotsDropped) + " leere Sätze am Dateiende verworfen");
  }
  if (r_.bytesDropped != 0) {
    r_.lines.push_back(str(r_.bytesDropped) + " Bytes eines unvollständigen Satzes am Dateiende verworfen");
  }
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    std::string line = "Index " + std::to_string(i + 1) + " neu aufgebaut: " + str(r_.entries[i]) + " Einträge";
    if (r_.refused[i] != 0) {
      line += ", " + str(r_.refused[i]) + " Schlüssel abgewiesen (doppelt oder zu lang; die Sätze bleiben)";
    }
    r_.lines.push_back(line);
  }
  if (keepBackups_) {
    r_.lines.push_back("die Sicherungen der unterbrochenen Reparatur bleiben, wie sie sind");
  }
  std::string old = "alte Dateien: " + cp437ToUtf8(names_.dat) + ".bak";
  if (!indexes_.empty() && exists(names_.ix + ".bak")) old += ", " + cp437ToUtf8(names_.ix) + ".bak";
  if (exists(names_.dia + ".bak")) old += ", " + cp437ToUtf8(names_.dia) + ".bak";
  r_.lines.push_back(old);
}

// A database found usable without a rebuild ends a repair stopped between
// its renames: its new index file goes, so that no later repair takes the
// backups for those of an unfinished one.
void dropLeftoverIndex(std::string_view base, RepairReport& r) {
  const Names n = namesOf(base);
  if (!exists(n.newIx) || exists(n.newDat) || fileSystem().remove(n.newIx) != 0) return;
  r.lines.push_back(cp437ToUtf8(n.newIx) + " einer unterbrochenen Reparatur entfernt");
}

// A journal with nothing to replay (a run stopped before or between its
// commits) is in no one's way, but readers that came before this program
// refused it: it goes.
void dropIdleJournal(std::string_view base, const CheckReport& check, RepairReport& r) {
  const Names n = namesOf(base);
  if (!check.journalIdle || fileSystem().remove(n.dia) != 0) return;
  r.lines.push_back(cp437ToUtf8(n.dia) + ": Journal ohne etwas einzuspielen entfernt");
}

// Whole records behind the header's count, which no index reaches (the
// check found the database sound): records written ahead of a commit that
// never came, or of an addition that was undone. The data file is cut to
// the count, and the part of a record at its end goes with them.
void giveBackSpace(std::string_view base, const CheckReport& check, RepairReport& r) {
  if (!check.sound()) return;
  const std::string dat = namesOf(base).dat;
  RelockingFile f;
  std::uint8_t bytes[data_header::kSize];
  std::size_t got = 0;
  std::uint64_t size = 0;
  if (f.open(dat, HostOpen::update) != 0 || f.file().size(size) != 0 ||
      f.file().readAt(0, bytes, sizeof bytes, got) != 0 || got != sizeof bytes) {
    return;
  }
  const DataHeader h = decodeDataHeader(bytes);
  const std::uint64_t end = (std::uint64_t{h.recordCount} + 1) * h.recordLength;
  if (h.recordLength == 0 || size <= end) return;
  if (f.file().truncate(end) != 0 || f.file().sync() != 0 || f.close() != 0) {
    r.lines.push_back(cp437ToUtf8(dat) + ": Sätze hinter der Satzzahl konnten nicht entfernt werden");
    return;
  }
  const std::uint64_t records = (size - end) / h.recordLength;
  r.lines.push_back(cp437ToUtf8(dat) + ": " + str(records) + " Sätze hinter der Satzzahl " + str(h.recordCount) +
                    " entfernt, " + str(size - end) + " Bytes freigegeben");
}

}  // namespace

RepairReport repairDatabase(std::string_view base, const std::vector<RepairLayout>& layouts) {
  RepairReport r;
  // No other program opens the database from here to the end, across every
  // opening and closing of the files below and the renames.
  const std::string dat = namesOf(base).dat;
  DataFileHold hold;
  std::int64_t holder = 0;
  const int locked = hold.take(dat, holder);
  if (locked == kHostLocked) {
    r.error = cp437ToUtf8(dat) + ": Datenbank wird gerade von einem anderen Programm benutzt";
    if (holder > 0) r.error += " (Prozess " + std::to_string(holder) + ")";
    return r;
  }
  if (locked != 0 && locked != kHostNotFound && locked != kHostPathNotFound) {
    r.error = cp437ToUtf8(dat) + ": nicht lesbar";
    return r;
  }
  CheckReport check = checkDatabase(base, layouts);
  if (!check.opened && !exists(namesOf(base).dat)) {
    r.error = check.problems.empty() ? "nicht lesbar" : check.problems.front();
    return r;
  }
  if (check.sound()) {
    r.outcome = RepairReport::Outcome::kSound;
    const std::size_t before = r.lines.size();
    dropIdleJournal(base, check, r);
    giveBackSpace(base, check, r);
    if (r.lines.size() == before) r.lines.push_back("keine Fehler gefunden, nichts geändert");
    dropLeftoverIndex(base, r);
    return r;
  }
  if (check.journalPending && !check.inUseMark && replayJournal(base)) {
    r.lines.push_back("Journal eingespielt");
    check = checkDatabase(base, layouts);
    if (check.sound()) {
      r.outcome = RepairReport::Outcome::kJournalReplayed;
      giveBackSpace(base, check, r);
      dropLeftoverIndex(base, r);
      return r;
    }
  }
  if (check.onlyInUseMark()) {
    if (!clearInUseMark(namesOf(base).dat)) {
      r.error = "Belegt-Marke kann nicht gelöscht werden";
      return r;
    }
    r.outcome = RepairReport::Outcome::kMarkCleared;
    r.lines.push_back("Belegt-Marke gelöscht (sonst keine Fehler)");
    dropLeftoverIndex(base, r);
    return r;
  }
  if (!Rebuild(base, layouts, r).run()) return r;
  r.outcome = RepairReport::Outcome::kRebuilt;
  return r;
}

}  // namespace wolbrin
