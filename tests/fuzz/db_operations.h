// A short run of engine operations chosen by the input, for the database
// targets: key operations on every index, record additions with their keys,
// reads and writes of records, walks along an index.
#pragma once

#include <vector>

#include "db/engine.h"
#include "fuzz_support.h"

namespace wolbrin::fuzz {

inline void runOperations(DatabaseHandle db, Input& in, int indexes) {
  std::vector<std::uint8_t> record(recordLength(db), 0);
  for (int n = 0; n < 24 && !in.empty(); ++n) {
    const int op = in.u8() % 7;
    const int k = 1 + in.u8() % (indexes > 0 ? indexes : 1);
    KeyString key(in.text(in.u8() % 12));
    RecordRef ref = in.u8();
    switch (op) {
      case 0: addKey(db, k, ref, key); break;
      case 1: deleteKey(db, k, ref, key); break;
      case 2: findKey(db, k, ref, key); break;
      case 3:
        searchKey(db, k, ref, key);
        for (int i = 0; i < 70 && dbStatus().ok; ++i) nextKey(db, k, ref, key);
        break;
      case 4:
        if (!record.empty()) record[0] = static_cast<std::uint8_t>(n);
        addRecord(db, record.data(), ref);
        if (dbStatus().ok) addKey(db, k, ref, key);
        break;
      case 5: if (!record.empty()) getRecord(db, ref, record.data()); break;
      case 6: if (!record.empty()) putRecord(db, ref, record.data()); break;
    }
  }
}

}  // namespace wolbrin::fuzz
