// Database files of arbitrary bytes (and a journal left behind, replayed at
// the opening): the check, the listing, the repair and
// the engine's operations must neither crash nor loop nor grow a file past
// its limit; whatever the repair rebuilds checks sound.
#include <cstdint>

#include "db/tools/check.h"
#include "db/tools/dump.h"
#include "db/tools/repair.h"
#include "db_operations.h"
#include "fuzz_support.h"

using namespace wolbrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::EngineInMemory engine;
  const std::size_t datSize = in.u16() % 8192;
  engine.mem.contents("F.DAT") = in.bytes(datSize);
  const std::size_t ixSize = in.u16();
  engine.mem.contents("F.IX") = in.bytes(ixSize);
  const std::uint8_t mode = in.u8();
  if (mode & 4) engine.mem.contents("F.DIA") = in.bytes(in.u8() * 4u);

  checkDatabase("F");
  std::string message;
  for (int k = 1; k <= 3; ++k) dumpIndex("F", k, [](const DumpEntry&) {}, message);

  DatabaseHandle db;
  openDatabase(db, "F", {.mode = (mode & 1) != 0 ? OpenMode::journaled : OpenMode::writeThrough});
  if (dbStatus().ok) {
    fuzz::runOperations(db, in, 3);
    closeDatabase(db);
  }
  closeAllAtProgramEnd();

  // Keys at offset 4 of whatever record length the header names.
  if (mode & 2) {
    const std::vector<std::uint8_t>& dat = engine.mem.view("F.DAT");
    if (dat.size() >= 21) {
      const std::uint32_t length = dat[12] | (dat[13] << 8);
      const int count = static_cast<std::int8_t>(dat[16]);
      if (length >= 21 && length <= 2048 && count >= 1 && count <= 3) {
        RepairLayout layout{length, {}, {}};
        for (int k = 0; k < count; ++k) {
          layout.indexes.push_back({10, k > 0});
          layout.keys.push_back({4, 10});
        }
        RepairReport r = repairDatabase("F", {layout});
        if (r.outcome == RepairReport::Outcome::kRebuilt && !checkDatabase("F").structureSound()) {
          fuzz::broken("rebuilt database not sound");
        }
      }
    }
  }
  for (const auto& [name, bytes] : engine.mem.snapshot()) {
    if (bytes.size() > fuzz::EngineInMemory::kFileLimit) fuzz::broken("file grew past its limit", name);
  }
  return 0;
}
