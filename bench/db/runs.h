// One store's run of the workload (workload.h): insert, point lookups, ordered
// scan, each timed and each result checked. Both runs work in a directory of
// their own that the caller creates and removes.
#pragma once

#include <cstdint>
#include <string>

#include "workload.h"

namespace bench {

// SQLite with its default page cache (2000 KiB), synchronous=OFF and
// journal_mode=OFF, all inserts in one transaction.
PhaseTimes runSqlite(const std::string& dir, std::uint32_t n, KeyOrder order);

// The engine, initialized with memoryRequest. When poolBytes is not 0 the
// host's free memory is presented as memoryRequest + poolBytes, so that a
// plain request yields about poolBytes / 2461 buffers whatever the machine
// has. buffers receives the pool size initEngine reported.
PhaseTimes runEngine(const std::string& dir, std::uint32_t n, KeyOrder order,
                     std::int32_t memoryRequest, std::uint64_t poolBytes,
                     std::uint32_t& buffers);

}  // namespace bench
