// How much memory the host can give, which initEngine sizes the page pool
// by. Replaceable, so that a test can pretend a small machine.
#pragma once

#include <cstdint>

namespace wolbrin {

struct MemoryInfo {
  std::uint64_t totalFree = 0;
  std::uint64_t largestBlock = 0;
};
using MemoryProbe = MemoryInfo (*)();
// nullptr restores the host probe (MemAvailable of /proc/meminfo, else sysinfo).
void setMemoryProbe(MemoryProbe probe);
// What the installed probe tells now.
MemoryInfo probeMemory();

}  // namespace wolbrin
