// A valid database with a few bytes of its headers or pages changed (or a
// file cut) by the input, then engine operations. Oracles: a database that
// checks sound stays sound in its structure after the operations and the
// closing, journaled or not; a repair either fails and changes nothing or
// leaves a database whose structure checks sound. And the check that
// compares the indexes with the records: the database the engine built
// checks sound; with only index bytes changed, a database that checks sound
// exports exactly what the one built did (no damage passes unreported).
#include <cstdint>
#include <map>
#include <string>

#include "db/tools/check.h"
#include "db/tools/repair.h"
#include "db_operations.h"
#include "encoding/bytes.h"
#include "fuzz_support.h"

using namespace wolbrin;

namespace {

constexpr std::uint32_t kLength = 40;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

const std::vector<RepairLayout>& layouts() {
  static const std::vector<RepairLayout> l = {{kLength, {{10, false}, {10, true}}, {{4, 10}, {15, 10}}}};
  return l;
}

// 150 records, each under its number in index 1 and one of 7 codes in index 2.
const Files& validDatabase() {
  static const Files files = [] {
    fuzz::EngineInMemory engine;  // the engine must be started before anything is built
    MemoryHostFileSystem& mem = engine.mem;
    std::vector<std::uint8_t> dat(kLength, 0);
    putU32(dat.data(), 0, 0xFFFFFFFF);
    putU32(dat.data(), 12, kLength);
    putI32(dat.data(), 16, 2);
    mem.contents("F.DAT") = dat;
    const std::uint32_t page = 6 + 62 * 19;  // key length 10
    std::vector<std::uint8_t> ix(2 * page, 0);
    for (std::uint32_t at : {0u, page}) {
      putU32(ix.data(), at, 0xFFFFFFFF);
      putU32(ix.data(), at + 12, page);
    }
    ix[page + 20] = 1;
    mem.contents("F.IX") = ix;
    DatabaseHandle db;
    openDatabase(db, "F", {});
    for (int i = 1; i <= 150; ++i) {
      std::vector<std::uint8_t> rec(kLength, 0);
      putText(rec.data(), 4, 10, "A" + std::to_string(1000 + i));
      putText(rec.data(), 15, 10, "M" + std::to_string(i % 7));
      RecordRef ref = 0;
      addRecord(db, rec.data(), ref);
      addKey(db, 1, ref, KeyString(getText(rec.data(), 4, 10)));
      addKey(db, 2, ref, KeyString(getText(rec.data(), 15, 10)));
    }
    closeDatabase(db);
    setHostFileSystem(nullptr);
    return mem.snapshot();
  }();
  return files;
}

// What an export of index 1 delivers: each entry's key and record, in
// order; `stopped` when a reader meets damage (a record not in use, a walk
// that ends elsewhere than its header's count, a page it refuses).
struct Export {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> lines;
  bool stopped = false;
};

Export exportIndex1() {
  Export out;
  DatabaseHandle db;
  openDatabase(db, "F", {.mode = OpenMode::readOnly});
  if (!dbStatus().ok) {
    out.stopped = true;
    return out;
  }
  KeyString key;
  RecordRef ref = 0;
  searchKey(db, 1, ref, key);
  std::uint16_t end = dbStatus().errorNumber;
  while (dbStatus().ok && out.lines.size() <= 1000) {
    if (!recordInUse(db, ref)) {
      out.stopped = true;
      break;
    }
    std::vector<std::uint8_t> rec(kLength);
    getRecord(db, ref, rec.data());
    if (!dbStatus().ok) {
      out.stopped = true;
      break;
    }
    out.lines.emplace_back(key.str(), rec);
    nextKey(db, 1, ref, key);
    end = dbStatus().errorNumber;
  }
  if (end != dberr::kEndOfIndex && end != dberr::kNoKeyAtOrAfter) out.stopped = true;
  if (!out.stopped && out.lines.size() != entryCount(db, 1)) out.stopped = true;
  closeDatabase(db);
  return out;
}

const Export& validExport() {
  static const Export e = [] {
    fuzz::EngineInMemory engine;
    engine.mem.restore(validDatabase());
    CheckReport c = checkDatabase("F", layouts());
    if (!c.sound() || !c.keysCompared) fuzz::broken("the database the engine built is not sound");
    Export x = exportIndex1();
    if (x.stopped || x.lines.size() != 150) {
      fuzz::broken("the database the engine built does not export",
                   std::to_string(x.lines.size()) + " lines, error " + std::to_string(dbStatus().errorNumber));
    }
    return x;
  }();
  return e;
}

void patch(fuzz::Input& in, fuzz::EngineInMemory& engine) {
  const int patches = in.u8() % 9;
  for (int i = 0; i < patches; ++i) {
    const std::uint8_t what = in.u8();
    std::vector<std::uint8_t>& file = engine.mem.contents(what & 1 ? "F.IX" : "F.DAT");
    const std::uint32_t at = in.u16();
    if (what & 2) {
      if (at < file.size()) file.resize(at);
    } else if (!file.empty()) {
      // Headers are hit more often than a uniform offset would.
      const std::uint32_t offset = what & 4 ? at % 26 : at % file.size();
      file[offset] = in.u8();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Files& valid = validDatabase();
  const Export& exported = validExport();
  fuzz::Input in(data, size);
  fuzz::EngineInMemory engine;
  engine.mem.restore(valid);
  patch(in, engine);
  const std::uint8_t mode = in.u8();
  const bool soundBefore = checkDatabase("F").structureSound();
  if (engine.mem.contents("F.DAT") == valid.at("F.DAT") && checkDatabase("F", layouts()).sound()) {
    const Export now = exportIndex1();
    if (now.stopped) fuzz::broken("checks sound, but the export stops");
    if (now.lines != exported.lines) fuzz::broken("checks sound, but exports other articles");
  }

  DatabaseHandle db;
  openDatabase(db, "F", {.mode = (mode & 1) != 0 ? OpenMode::journaled : OpenMode::writeThrough});
  if (dbStatus().ok) {
    fuzz::runOperations(db, in, 2);
    closeDatabase(db);
    if (!dbStatus().ok) fuzz::broken("close failed", std::to_string(dbStatus().errorNumber));
  }
  closeAllAtProgramEnd();
  if (soundBefore) {
    CheckReport after = checkDatabase("F");
    if (!after.structureSound()) fuzz::broken("sound database damaged", after.problems.front());
  }

  const Files before = engine.mem.snapshot();
  RepairReport r = repairDatabase("F", layouts());
  if (r.outcome == RepairReport::Outcome::kFailed) {
    if (engine.mem.snapshot() != before) fuzz::broken("failed repair changed the files", r.error);
  } else {
    CheckReport c = checkDatabase("F");
    if (!c.structureSound()) fuzz::broken("repaired database not sound", c.problems.front());
  }
  return 0;
}
