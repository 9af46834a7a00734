// The two files of the program's own state: the configuration block at the
// end of the program file and the remembered paths "Wolbrin.pfd". Any bytes
// must load (or be refused) without a read outside the file; what is saved
// must load back as it was saved.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/host_file_doubles.h"
#include "shell/config_block.h"
#include "shell/path_memory.h"

using namespace wolbrin;

namespace {

bool same(const kit::Settings& a, const kit::Settings& b) {
  return a.paletteIndex == b.paletteIndex && a.mouseSpeed == b.mouseSpeed &&
         a.toneFrequency == b.toneFrequency && a.toneDuration == b.toneDuration && a.toneOn == b.toneOn;
}

void configBlock(MemoryHostFileSystem& mem, const std::string& bytes, bool monochrome) {
  mem.setText("prog", bytes);
  kit::Settings settings;
  const ConfigOutcome loaded = loadConfigBlock("prog", settings, monochrome);
  if (loaded.fatalError != 0 || loaded.message != ConfigMessage::none) return;
  settings.mouseSpeed = static_cast<std::uint16_t>(settings.mouseSpeed + 1);
  if (saveConfigBlock("prog", settings, monochrome).message != ConfigMessage::none) return;
  kit::Settings again;
  loadConfigBlock("prog", again, monochrome);
  if (!monochrome && !same(settings, again)) fuzz::broken("configuration block does not read back");
  if (mem.contents("prog").size() < bytes.size()) fuzz::broken("program file shrank");
}

void pathMemory(MemoryHostFileSystem& mem, const std::string& bytes) {
  mem.setText("Wolbrin.pfd", bytes);
  PathMemory memory;
  readPathMemory(memory, "Wolbrin.pfd");
  if (writePathMemory(memory, "Wolbrin.pfd") != 0) fuzz::broken("remembered paths not written");
  PathMemory again;
  readPathMemory(again, "Wolbrin.pfd");
  std::array<std::uint8_t, PathMemory::kFileSize> a{}, b{};
  memory.toImage(a);
  again.toImage(b);
  if (a != b) fuzz::broken("remembered paths do not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  const std::string bytes = in.text(in.left());
  MemoryHostFileSystem mem;
  setHostFileSystem(&mem);
  if (mode & 1) pathMemory(mem, bytes);
  else configBlock(mem, bytes, (mode & 2) != 0);
  setHostFileSystem(nullptr);
  return 0;
}
