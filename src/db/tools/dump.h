// The listing of one index of a database in entry order, read from NAME.IX
// directly one page at a time, so that it works on files the engine refuses
// and streams any number of entries in bounded memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.h"

namespace wolbrin {

struct DumpEntry {
  RecordRef recordRef = 0;
  KeyString key;
};

// Hands every entry of index `index` in entry order to onEntry. Returns 0, or
// with a message 1 when the tree is damaged (the entries of the pages that
// could be read are still delivered) and 2 when the files cannot be read or
// the index does not exist.
int dumpIndex(std::string_view base, int index, const std::function<void(const DumpEntry&)>& onEntry,
              std::string& message);
// The same, collecting the entries (for small indexes).
int dumpIndex(std::string_view base, int index, std::vector<DumpEntry>& entries,
              std::string& message);

// The key's bytes for a line of text: printable ASCII as it is, "\" and
// every other byte as \xHH.
std::string escapeKey(const KeyString& key);

}  // namespace wolbrin
