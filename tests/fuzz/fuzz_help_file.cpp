// The help database: any bytes as SAAHILFE.HLP must load or be refused, and
// every entry's text decode or be refused, without a read outside the file or
// a decode without end; a help source the writer accepts must read back
// through the reader as the same entries and lines.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/host_file_doubles.h"
#include "shell/help_database.h"
#include "shell/help_writer.h"

using namespace wolbrin;

namespace {

void readAll(MemoryHostFileSystem& mem, const std::string& bytes) {
  mem.setText("h.hlp", bytes);
  HelpDatabase help;
  if (help.load("h.hlp") != HelpError::none) return;
  for (const HelpIndexEntry& e : help.entries()) {
    std::vector<std::string> lines;
    if (help.readText(e, lines) == HelpError::none) paginateHelp(lines, help.tabWidth());
  }
}

void roundTrip(MemoryHostFileSystem& mem, std::string_view source) {
  HelpSource parsed;
  HelpBuildError error;
  std::vector<std::uint8_t> image;
  if (!parseHelpSource(source, parsed, error) || !buildHelpDatabase(parsed, image, error)) return;
  mem.contents("h.hlp").assign(image.begin(), image.end());
  HelpDatabase help;
  if (help.load("h.hlp") != HelpError::none) fuzz::broken("written help file refused");
  for (const HelpSourceEntry& e : parsed.entries) {
    const HelpIndexEntry* found = help.find(e.name);
    if (found == nullptr) fuzz::broken("entry not found", e.name);
    std::vector<std::string> lines;
    if (help.readText(*found, lines) != HelpError::none) fuzz::broken("entry not readable", e.name);
    // An earlier entry alike in first character, length and CRC is found
    // in its place.
    bool shadowed = false;
    for (const HelpSourceEntry& other : parsed.entries) {
      if (&other == &e) break;
      shadowed = shadowed || (!other.name.empty() && !e.name.empty() && other.name[0] == e.name[0] &&
                              other.name.size() == e.name.size() &&
                              crc16Arc(other.name) == crc16Arc(e.name));
    }
    if (!shadowed && lines != e.lines) fuzz::broken("entry reads back differently", e.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  const std::string bytes = in.text(in.left());
  MemoryHostFileSystem mem;
  setHostFileSystem(&mem);
  if (mode & 1) roundTrip(mem, bytes);
  else readAll(mem, bytes);
  setHostFileSystem(nullptr);
  return 0;
}
