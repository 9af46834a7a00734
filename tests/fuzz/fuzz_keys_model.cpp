// Key insertions, deletions and look-ups on one index against a std::set of
// the entries it must hold, in both kinds of index and every key length;
// after the run a walk must give the model's entries in its order and the
// tree must check sound.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "db/tools/check.h"
#include "encoding/bytes.h"
#include "fuzz_support.h"

using namespace wolbrin;

namespace {

// The entry order, written independently of the engine's: without
// duplicates the shorter key first, then the bytes; with duplicates the bytes
// (a prefix first), then the record number.
struct Order {
  bool duplicates;
  bool operator()(const std::pair<std::string, RecordRef>& a,
                  const std::pair<std::string, RecordRef>& b) const {
    if (!duplicates) {
      if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
      return a.first < b.first;
    }
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  }
};

void makeDatabase(MemoryHostFileSystem& mem, int keyLength, bool duplicates) {
  std::vector<std::uint8_t> dat(32, 0);
  putU32(dat.data(), 0, 0xFFFFFFFF);
  putU32(dat.data(), 12, 32);
  putI32(dat.data(), 16, 1);
  mem.contents("K.DAT") = dat;
  const std::uint32_t page = 6 + 62 * static_cast<std::uint32_t>(keyLength + 9);
  std::vector<std::uint8_t> ix(page, 0);
  putU32(ix.data(), 0, 0xFFFFFFFF);
  putU32(ix.data(), 12, page);
  ix[20] = duplicates ? 1 : 0;
  mem.contents("K.IX") = ix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::EngineInMemory engine;
  const std::uint8_t setup = in.u8();
  const int keyLength = 1 + setup % 30;
  const bool duplicates = (setup & 0x20) != 0;
  makeDatabase(engine.mem, keyLength, duplicates);
  DatabaseHandle db;
  openDatabase(db, "K", {.mode = (setup & 0x40) != 0 ? OpenMode::journaled : OpenMode::writeThrough});
  if (!dbStatus().ok) fuzz::broken("open", std::to_string(dbStatus().errorNumber));

  std::set<std::pair<std::string, RecordRef>, Order> model(Order{duplicates});
  // Keys from a small alphabet so that equal keys and splits come often.
  while (!in.empty() && model.size() < 3000) {
    const std::uint8_t op = in.u8();
    const std::size_t length = in.u8() % (keyLength + 1);
    std::string key;
    for (std::size_t i = 0; i < length; ++i) key.push_back(static_cast<char>('A' + in.u8() % 4));
    const RecordRef ref = 1 + in.u8() % 8;
    const std::pair<std::string, RecordRef> entry{key, ref};
    const int repeat = op & 0x80 ? 1 + op % 40 : 1;  // runs of ascending keys
    for (int r = 0; r < repeat; ++r) {
      std::pair<std::string, RecordRef> e = entry;
      if (repeat > 1) e.second = ref + static_cast<RecordRef>(r) * 8;
      if (op % 3 == 0) {
        addKey(db, 1, e.second, KeyString(e.first));
        const bool fresh = model.insert(e).second;
        if (dbStatus().ok != fresh) fuzz::broken("addKey", std::to_string(dbStatus().errorNumber));
      } else if (op % 3 == 1) {
        deleteKey(db, 1, e.second, KeyString(e.first));
        const bool present = model.erase(e) == 1;
        if (dbStatus().ok != present) fuzz::broken("deleteKey", std::to_string(dbStatus().errorNumber));
      } else if (!duplicates) {
        RecordRef found = 0;
        findKey(db, 1, found, KeyString(e.first));
        auto it = model.find({e.first, 0});
        if (dbStatus().ok != (it != model.end())) fuzz::broken("findKey");
        if (dbStatus().ok && found != it->second) fuzz::broken("findKey record");
      }
    }
  }
  clearKey(db, 1);
  auto it = model.begin();
  for (;;) {
    RecordRef ref = 0;
    KeyString key;
    nextKey(db, 1, ref, key);
    if (!dbStatus().ok) break;
    if (it == model.end() || it->first != key.str() || it->second != ref) fuzz::broken("walk");
    ++it;
  }
  if (it != model.end()) fuzz::broken("walk ended early");
  closeDatabase(db);
  CheckReport r = checkDatabase("K");
  if (!r.structureSound()) fuzz::broken("tree not sound", r.problems.front());
  return 0;
}
