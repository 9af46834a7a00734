/*
 * Reports free host memory through a function pointer that setMemoryProbe can swap, so probeMemory
 * runs whichever probe is installed at that moment.
 */
#include "db/storage/memory_probe.h"

#include <sstream>
#include <string>

#include <sys/sysinfo.h>

#include "platform/host_file.h"

namespace wolbrin {

namespace {

MemoryInfo hostMemory() {
  MemoryInfo info;
  std::string text;
  readWholeFile("/proc/meminfo", text, std::uint64_t{1} << 20);
  std::istringstream meminfo(text);
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream in(line.substr(13));
      std::uint64_t kb = 0;
      in >> kb;
      info.totalFree = kb * 1024;
    }
  }
  // Also reached when no MemAvailable line was found. If sysinfo fails too, 0 remains and
  // createPool makes no buffers.
  if (info.totalFree == 0) {
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) info.totalFree = static_cast<std::uint64_t>(si.freeram) * si.mem_unit;
  }
  // One figure serves for both, so createPool's block test adds no limit here.
  info.largestBlock = info.totalFree;
  return info;
}
MemoryProbe gProbe = hostMemory;

}  // namespace

void setMemoryProbe(MemoryProbe probe) { gProbe = probe ? probe : hostMemory; }

MemoryInfo probeMemory() { return gProbe(); }

}  // namespace wolbrin
