/*
 * Streams the entries of one index to a callback and renders keys as printable text. The files are
 * opened and the index number checked before a tree walk starts, which then hands over entries and
 * problems through two callbacks.
 */
#include "db/tools/dump.h"

#include <cstdio>

#include "db/storage/database_files.h"
#include "db/btree/tree_walk.h"

namespace wolbrin {

int dumpIndex(std::string_view base, int index, const std::function<void(const DumpEntry&)>& onEntry,
              std::string& message) {
  DatabaseFiles files;
  if (!files.open(base, message)) return 2;
  if (index < 1 || index > files.indexCount()) {
    message = "Index " + std::to_string(index) + " gibt es nicht (die Datenbank hat " +
              std::to_string(files.indexCount()) + ")";
    return 2;
  }
  TreeWalk walk(files, index);
  walk.onProblem = [&](const std::string& line) {
    // Keeps the first problem only, which is why message is cleared before the walk runs.
    if (message.empty()) message = line;
  };
  walk.onEntry = [&](const IndexItem& it, PageRef) { onEntry({it.recordRef, it.key}); };
  message.clear();
  walk.run();
  return walk.damaged ? 1 : 0;
}

int dumpIndex(std::string_view base, int index, std::vector<DumpEntry>& entries,
              std::string& message) {
  // Appends, so entries already in the vector stay.
  return dumpIndex(base, index, [&](const DumpEntry& e) { entries.push_back(e); }, message);
}

std::string escapeKey(const KeyString& key) {
  std::string out;
  for (std::size_t i = 0; i < key.length(); ++i) {
    const std::uint8_t b = key[i];
    // Escaping the backslash too keeps the text unambiguous: bytes 41 5C 0A give A\x5C\x0A.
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

}  // namespace wolbrin
