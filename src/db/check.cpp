// The integrity check and the index listing. Both read the files whole,
// through the engine's file system with read-only handles, and never through
// the page pool: a damaged page must not reach the engine's buffers, and a
// database the engine refuses (in-use mark, odd headers) can still be looked
// at. Every walk is bounded: a page is visited at most once, the tree at most
// 8 levels deep, a chain at most as long as its file has slots.
#include "db/check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "db/database.h"
#include "db/db_file.h"
#include "db/file_system.h"
#include "db/index_page.h"
#include "encoding/bytes.h"
#include "platform/cp437.h"

namespace wolbrin {

namespace {

// Reporter keeps this many lines and then adds one closing line, so the list ends at 1001 entries
// at most.
constexpr std::size_t kMaxProblems = 1000;

// The whole file or nothing: a read that delivers fewer bytes than the size just asked for counts
// as failed. The handle is closed on either outcome once the open has succeeded.
bool readWhole(const std::string& name, std::vector<std::uint8_t>& out) {
  FileSystem& fs = fileSystem();
  int handle = -1;
  if (fs.open(name, true, handle) != 0) return false;
  std::uint64_t size = 0;
  bool ok = fs.size(handle, size) == 0;
  if (ok) {
    out.assign(static_cast<std::size_t>(size), 0);
    std::size_t got = 0;
    ok = fs.read(handle, 0, out.data(), out.size(), got) == 0 && got == out.size();
  }
  fs.close(handle);
  return ok;
}

// The header fields of one index as stored, with two derived values: slotOffset, the sum of the
// page sizes of the indexes before it, and keyLength, worked out from pageSize.
struct IndexLayout {
  std::uint32_t freePageHead = 0, freePageCount = 0, pageCount = 0, pageSize = 0;
  std::uint32_t rootPage = 0, entryCount = 0, slotOffset = 0;
  bool allowDuplicates = false;
  int keyLength = 0;
};

// Both files in memory. A walk keeps references into this struct, so indexes must not grow or go
// away while one is in use.
struct Files {
  std::vector<std::uint8_t> dat;
  std::vector<std::uint8_t> ix;
  int indexCount = 0;
  std::uint32_t blockSize = 0;
  std::vector<IndexLayout> indexes;  // [0] is index 1
};

class Reporter {
 public:
  explicit Reporter(std::vector<std::string>& out) : out_(out) {}
  void operator()(const std::string& line) {
    if (out_.size() < kMaxProblems) out_.push_back(line);
    else if (out_.size() == kMaxProblems) out_.push_back("... weitere Probleme nicht aufgeführt");
  }

 private:
  std::vector<std::string>& out_;
};

std::string str(std::uint64_t v) { return std::to_string(v); }

// Turns the page size back into the key length: 62 items of key length + 9 bytes follow 6 bytes of
// page head. A size of 1246 gives (1246 - 6) / 62 = 20 and so key length 11. Sizes that leave a
// remainder, or a length outside 1 to 30, give 0, which the caller takes as a broken header.
int keyLengthOf(std::uint32_t pageSize) {
  if (pageSize < 6 || (pageSize - 6) % 62 != 0) return 0;
  const std::uint32_t kl = (pageSize - 6) / 62;
  return kl >= 10 && kl <= 39 ? static_cast<int>(kl - 9) : 0;
}

// Reads the headers. False when the files cannot be read at all.
bool loadFiles(std::string_view base, Files& f, Reporter& report, bool& layoutOk) {
  // The two results are separate: the return value tells whether the files could be read, layoutOk
  // whether the headers make sense. A damaged header returns true with layoutOk false, and then
  // indexes and blockSize must not be used.
  layoutOk = false;
  BaseNames names = splitDatabaseName(base);
  const std::string datName = composeFileName(names.data, "DAT");
  const std::string ixName = composeFileName(names.index, "IX");
  if (!readWhole(datName, f.dat)) {
    report(cp437ToUtf8(datName) + ": nicht lesbar");
    return false;
  }
  if (f.dat.size() < data_header::kSize) {
    report(cp437ToUtf8(datName) + ": kürzer als der Dateikopf (21 Bytes)");
    return true;
  }
  // Read as a signed byte, so a stored value from 0x80 up becomes negative and is refused by the
  // range check below.
  f.indexCount = static_cast<std::int8_t>(f.dat[data_header::kIndexCount]);
  if (f.indexCount < 0 || f.indexCount > kMaxIndexes) {
    report("Dateikopf: Anzahl der Indizes " + std::to_string(f.indexCount) +
           " liegt nicht zwischen 0 und 10");
    return true;
  }
  // Without indexes the index file is not opened, and blockSize stays 0; nothing may divide by it
  // then.
  if (f.indexCount == 0) {
    layoutOk = true;
    return true;
  }
  if (!readWhole(ixName, f.ix)) {
    report(cp437ToUtf8(ixName) + ": nicht lesbar");
    return false;
  }
  std::uint32_t slot = 0;
  for (int k = 1; k <= f.indexCount; ++k) {
    IndexLayout L;
    L.slotOffset = slot;
    // Tested before the header is read from memory. The sum is formed in 64 bits, and slot itself
    // stays small because keyLengthOf lets no page size above 2424 through.
    if (static_cast<std::uint64_t>(slot) + index_header::kSize > f.ix.size()) {
      report("Index " + std::to_string(k) + ": Kopf liegt hinter dem Dateiende");
      return true;
    }
    const std::uint8_t* h = f.ix.data() + slot;
    L.freePageHead = getU32(h, index_header::kFreePageHead);
    L.freePageCount = getU32(h, index_header::kFreePageCount);
    L.pageCount = getU32(h, index_header::kPageCount);
    L.pageSize = getU32(h, index_header::kPageSize);
    L.rootPage = getU32(h, index_header::kRootPage);
    L.allowDuplicates = h[index_header::kAllowDuplicates] != 0;
    L.entryCount = getU32(h, index_header::kEntryCount);
    L.keyLength = keyLengthOf(L.pageSize);
    if (L.keyLength == 0) {
      report("Index " + std::to_string(k) + ": Seitengröße " + str(L.pageSize) +
             " hat nicht die Form 6 + 62 x (Schlüssellänge + 9)");
      return true;
    }
    // The header of the next index lies one page size further on. With page sizes 1246 and 700 the
    // slots start at 0 and 1246, and the block, one slot for each index, is 1946 bytes long.
    slot += L.pageSize;
    f.indexes.push_back(L);
  }
  f.blockSize = slot;
  layoutOk = true;
  return true;
}

// Checks the data file's header against its size and follows the chain of deleted records. It
// relies on loadFiles having found at least a complete header.
void checkData(const Files& f, Reporter& report) {
  const std::uint8_t* h = f.dat.data();
  const std::uint32_t head = getU32(h, data_header::kFreeRecordHead);
  const std::uint32_t count = getU32(h, data_header::kFreeRecordCount);
  const std::uint32_t records = getU32(h, data_header::kRecordCount);
  const std::uint32_t length = getU32(h, data_header::kRecordLength);
  if (h[data_header::kInUseMark] != 0) {
    report("Dateikopf: Belegt-Marke gesetzt (die Datenbank wurde geändert und nicht geschlossen)");
  }
  // Ends the check, because the division below and the link offsets depend on this length; from
  // here on it is at least 21, so a complete record has room for its 4 byte link.
  if (length < data_header::kSize) {
    report("Dateikopf: Satzlänge " + str(length) + " ist kleiner als der Dateikopf");
    return;
  }
  // A file of 1000 bytes with records of 100 holds records 0 to 9. Record 0 is not counted in the
  // header, so up to 9 counted records fit.
  const std::uint64_t inFile = f.dat.size() / length;  // records 0 .. inFile-1 complete
  if (static_cast<std::uint64_t>(records) + 1 > inFile) {
    report("Datendatei: " + str(records) + " Sätze gezählt, die Datei enthält nur " +
           str(inFile == 0 ? 0 : inFile - 1));
  }
  if (count > records) {
    report("Datenfreikette: Länge " + str(count) + " größer als die Satzzahl " + str(records));
  }
  // The highest record number that is both counted and complete in the file. Keeping links within
  // it keeps the read of the next link inside the buffer and the size of seen bound to the file,
  // whatever the header claims.
  const std::uint64_t limit = std::min<std::uint64_t>(records, inFile == 0 ? 0 : inFile - 1);
  std::vector<bool> seen(static_cast<std::size_t>(limit) + 1, false);
  std::uint32_t p = head;
  std::uint64_t length2 = 0;
  // Each pass marks a new record or returns, so the walk takes at most limit steps. A fault on the
  // way returns before the length is compared, as a chain cut short would not match anyway.
  while (p != kEndOfChain) {
    if (p == 0 || p > limit) {
      report("Datenfreikette: Glied " + str(length2 + 1) + " zeigt auf Satz " + str(p) +
             " außerhalb der Datei");
      return;
    }
    if (seen[p]) {
      report("Datenfreikette: Schleife bei Satz " + str(p));
      return;
    }
    seen[p] = true;
    ++length2;
    p = getU32(f.dat.data(), static_cast<std::size_t>(p) * length);
  }
  if (length2 != count) {
    report("Datenfreikette: " + str(length2) + " Sätze in der Kette, im Kopf " + str(count));
  }
}

// Visits a tree in entry order, reporting what it finds wrong. onEntry gets
// every entry of the pages it can read.
class TreeWalk {
 public:
  // Needs a layout that loadFiles accepted with at least one index, or blockSize would be 0.
  TreeWalk(const Files& f, const IndexLayout& L, int k, Reporter& report)
      : f_(f), L_(L), k_(k), report_(report) {
    const std::uint64_t blocks = f.ix.size() / f.blockSize;
    // Block 0 holds the headers, so a file of 5 blocks has room for pages 1 to 4. state_ gets one
    // element more, which lets page numbers index it directly.
    pages_ = std::min<std::uint64_t>(L.pageCount, blocks == 0 ? 0 : blocks - 1);
    state_.assign(static_cast<std::size_t>(pages_) + 1, 0);
  }
  std::function<void(const IndexItem&)> onEntry;
  std::uint64_t entries = 0;
  bool damaged = false;

  // An index without a root page is simply empty here; a header that still counts entries for it
  // is told by checkLeaks.
  void run() {
    if (L_.rootPage != 0) visit(L_.rootPage, 1, nullptr, nullptr);
  }
  void checkFreeChain();
  void checkLeaks();

 private:
  const Files& f_;
  const IndexLayout& L_;
  int k_;
  Reporter& report_;
  std::uint64_t pages_ = 0;
  std::vector<std::uint8_t> state_;  // 0 unseen, 1 in the tree, 2 free
  int leafDepth_ = 0;

  std::string at(PageRef p) const {
    return "Index " + std::to_string(k_) + ", Seite " + str(p) + ": ";
  }
  // The flag is set even when the report is full and drops the line, so a caller can rely on it.
  void problem(const std::string& line) {
    damaged = true;
    report_(line);
  }
  std::uint64_t offsetOf(PageRef p) const {
    return pageOffset(p, f_.blockSize, L_.slotOffset);
  }
  void visit(PageRef p, int depth, const IndexItem* low, const IndexItem* high);
};

// Visits the subtree of p in entry order. The range checks come first because state_ and the file
// bytes are indexed with p; a page that is reached twice ends its branch, which also stops
// children leading back up the tree.
void TreeWalk::visit(PageRef p, int depth, const IndexItem* low, const IndexItem* high) {
  if (depth > kCursorLevels) return problem(at(p) + "der Baum ist tiefer als 8 Ebenen");
  if (p == 0 || p > L_.pageCount) {
    return problem(at(p) + "Seitennummer außerhalb 1 bis " + str(L_.pageCount));
  }
  if (p > pages_) return problem(at(p) + "liegt hinter dem Dateiende");
  if (state_[p] == 1) return problem(at(p) + "wird im Baum zweimal erreicht");
  state_[p] = 1;
  IndexPage page;
  PageDamage dmg = unpackPage(f_.ix.data() + offsetOf(p), L_.pageSize, L_.keyLength, page);
  // The count is taken from the raw bytes again so that the message shows the number in the file
  // and not the one in the unpacked page.
  const int stored = getU16(f_.ix.data() + offsetOf(p), 0);
  if (dmg.itemCountTooHigh) problem(at(p) + "Anzahl der Einträge " + str(stored) + " über 62");
  if (dmg.keyTooLong) problem(at(p) + "Schlüssellänge über " + std::to_string(L_.keyLength));
  if (page.itemCount == 0) return problem(at(p) + "Seite ohne Einträge im Baum");
  if (depth > 1 && page.itemCount < MinItemsPerPage) {
    problem(at(p) + "nur " + str(page.itemCount) + " Einträge (mindestens 31)");
  }
  const bool leaf = page.firstChild == 0;
  // The first child decides whether the page is a leaf, and the items have to agree. One mismatch
  // is told per page, then the loop ends.
  for (int i = 1; i <= page.itemCount; ++i) {
    if ((page.item(i).child == 0) != leaf) {
      problem(at(p) + (leaf ? "Blattseite mit Verweis in Eintrag " : "innere Seite ohne Verweis in Eintrag ") +
              std::to_string(i));
      break;
    }
  }
  if (leaf) {
    if (leafDepth_ == 0) leafDepth_ = depth;
    if (depth != leafDepth_) {
      problem(at(p) + "Blatt in Tiefe " + std::to_string(depth) + ", andere in Tiefe " +
              std::to_string(leafDepth_));
    }
  }
  const bool dup = L_.allowDuplicates;
  for (int i = 1; i <= page.itemCount; ++i) {
    const IndexItem& it = page.item(i);
    if (i > 1 && compareEntry(page.item(i - 1).key, page.item(i - 1).recordRef, it, dup) >= 0) {
      problem(at(p) + "Eintrag " + std::to_string(i) + " steht nicht in Schlüsselfolge");
    }
    // Entries must lie strictly between the parent's entries on both sides. If the parent holds 10
    // and 20, an entry 20 in the child between them is already wrong.
    if (low && compareEntry(low->key, low->recordRef, it, dup) >= 0) {
      problem(at(p) + "Eintrag " + std::to_string(i) + " gehört nicht in diesen Teilbaum");
    } else if (high && compareEntry(it.key, it.recordRef, *high, dup) >= 0) {
      problem(at(p) + "Eintrag " + std::to_string(i) + " gehört nicht in diesen Teilbaum");
    }
  }
  // The subtree before item 1 has no lower entry on this page, so it takes over the low bound this
  // page was given.
  if (!leaf) visit(page.firstChild, depth + 1, low, &page.item(1));
  for (int i = 1; i <= page.itemCount; ++i) {
    ++entries;
    if (onEntry) onEntry(page.item(i));
    // A child of 0 in an inner page was told above; it is skipped here, so that the walk goes on
    // with the other items.
    if (!leaf && page.item(i).child != 0) {
      visit(page.item(i).child, depth + 1, &page.item(i),
            i < page.itemCount ? &page.item(i + 1) : high);
    }
  }
}

// Follows the links held in the first 4 bytes of the free pages. It has to come after run(),
// because a page that is both free and in use is recognised by the state the tree walk left.
void TreeWalk::checkFreeChain() {
  const std::string where = "Index " + std::to_string(k_) + ", Freikette: ";
  std::uint32_t p = L_.freePageHead;
  std::uint64_t length = 0;
  while (p != kEndOfChain) {
    if (p == 0 || p > L_.pageCount || p > pages_) {
      problem(where + "Glied " + str(length + 1) + " zeigt auf Seite " + str(p) +
              " außerhalb der Datei");
      return;
    }
    if (state_[p] == 2) return problem(where + "Schleife bei Seite " + str(p));
    if (state_[p] == 1) return problem(where + "Seite " + str(p) + " ist frei und zugleich im Baum");
    state_[p] = 2;
    ++length;
    p = getU32(f_.ix.data() + offsetOf(p), 0);
  }
  if (length != L_.freePageCount) {
    problem(where + str(length) + " Seiten in der Kette, im Kopf " + str(L_.freePageCount));
  }
}

// Comes last: a page counts as lost when its state is still 0 after the tree and the free chain
// were followed. If either was cut short by a fault, the pages behind that point are told here
// too.
void TreeWalk::checkLeaks() {
  const std::string where = "Index " + std::to_string(k_) + ": ";
  if (L_.pageCount > pages_) {
    problem(where + str(L_.pageCount) + " Seiten gezählt, die Datei hat Platz für " + str(pages_));
  }
  for (std::uint64_t p = 1; p <= pages_; ++p) {
    if (state_[p] == 0) problem(where + "Seite " + str(p) + " ist weder im Baum noch frei");
  }
  if (entries != L_.entryCount) {
    problem(where + str(entries) + " Einträge im Baum, im Kopf " + str(L_.entryCount));
  }
}

// Tells whether the journal holds images that the next opening would put back. A missing journal
// is no problem, and since readWhole cannot tell a missing file from an unreadable one, the open
// is tried by itself first.
void checkJournal(std::string_view base, int indexCount, Reporter& report) {
  BaseNames names = splitDatabaseName(base);
  const std::string name = composeFileName(names.data, "DIA");
  std::vector<std::uint8_t> dia;
  FileSystem& fs = fileSystem();
  int handle = -1;
  if (fs.open(name, true, handle) != 0) return;  // no journal
  fs.close(handle);
  if (!readWhole(name, dia)) return report(cp437ToUtf8(name) + ": nicht lesbar");
  // 3 indexes give 4 / 8 + 4 = 4 bytes, 7 indexes give 8 / 8 + 4 = 5. The size is compared before
  // the two bytes at offset 1 are read, which keeps that read inside the buffer.
  const std::size_t clean = static_cast<std::size_t>((indexCount + 1) / 8 + 4);
  if (dia.size() == 1) return;
  if (dia.size() == clean && getU16(dia.data(), 1) == 2000) return;
  report(cp437ToUtf8(name) + ": das Journal enthält Vorabbilder (die Datenbank wird beim nächsten Öffnen "
                "zurückgesetzt)");
}

}  // namespace

// Runs the checks in the order they depend on each other. With unreadable files or broken headers
// it returns early with what was reported so far, as the later checks compute offsets from those
// headers.
CheckReport checkDatabase(std::string_view base) {
  CheckReport result;
  Reporter report(result.problems);
  Files f;
  bool layoutOk = false;
  result.opened = loadFiles(base, f, report, layoutOk);
  if (!result.opened || !layoutOk) return result;
  checkData(f, report);
  for (int k = 1; k <= f.indexCount; ++k) {
    TreeWalk walk(f, f.indexes[static_cast<std::size_t>(k - 1)], k, report);
    walk.run();
    walk.checkFreeChain();
    walk.checkLeaks();
  }
  checkJournal(base, f.indexCount, report);
  return result;
}

// Appends the entries of one index in tree order. Returns 0 for a tree without faults, 1 when the
// walk found some (entries then holds what could be read, message the first fault), and 2 when
// there is nothing to walk. The free chain and the header's counts are not looked at.
int dumpIndex(std::string_view base, int index, std::vector<DumpEntry>& entries,
              std::string& message) {
  std::vector<std::string> problems;
  Reporter report(problems);
  Files f;
  bool layoutOk = false;
  if (!loadFiles(base, f, report, layoutOk) || !layoutOk) {
    message = problems.empty() ? "nicht lesbar" : problems.front();
    return 2;
  }
  if (index < 1 || index > f.indexCount) {
    message = "Index " + std::to_string(index) + " gibt es nicht (die Datenbank hat " +
              std::to_string(f.indexCount) + ")";
    return 2;
  }
  TreeWalk walk(f, f.indexes[static_cast<std::size_t>(index - 1)], index, report);
  walk.onEntry = [&](const IndexItem& it) { entries.push_back({it.recordRef, it.key}); };
  walk.run();
  if (walk.damaged) {
    message = problems.front();
    return 1;
  }
  return 0;
}

// Printable ASCII stays as it is and other bytes become \xNN: 0x84 is written \x84. The backslash
// is escaped too, as \x5C, so a backslash in the result can only begin an escape.
std::string escapeKey(const KeyString& key) {
  std::string out;
  for (std::size_t i = 0; i < key.length(); ++i) {
    const std::uint8_t b = key[i];
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  return out;
}

// Exit code 0 means sound, 1 problems found, 2 wrong call or unreadable files. The lines collected
// are printed before the code is chosen, so an unreadable file is named as well.
int runCheckTool(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Aufruf: wolbrin check BASIS\n", stderr);
    return 2;
  }
  CheckReport r = checkDatabase(utf8ToCp437(argv[2]));
  for (const std::string& line : r.problems) std::printf("%s\n", line.c_str());
  if (!r.opened) return 2;
  if (r.sound()) std::printf("%s: keine Fehler gefunden\n", argv[2]);
  return r.sound() ? 0 : 1;
}

int runDumpTool(int argc, char** argv) {
  int index = 0;
  // atoi gives 0 for text that is no number, so such an argument ends in the usage message, like a
  // missing one.
  if (argc == 5 && std::string_view(argv[3]) == "--index") index = std::atoi(argv[4]);
  if (index < 1) {
    std::fputs("Aufruf: wolbrin dump BASIS --index N\n", stderr);
    return 2;
  }
  std::vector<DumpEntry> entries;
  std::string message;
  const int code = dumpIndex(utf8ToCp437(argv[2]), index, entries, message);
  // Printed whatever the code is: a damaged tree still lists its readable entries on stdout, while
  // the fault goes to stderr and leaves the listing unmixed.
  for (const DumpEntry& e : entries) {
    std::printf("%u\t%s\n", e.recordRef, escapeKey(e.key).c_str());
  }
  if (code != 0) std::fprintf(stderr, "wolbrin: %s\n", message.c_str());
  return code;
}

}  // namespace wolbrin
