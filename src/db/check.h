// The integrity check of a database and the listing of an index, both
// reading NAME.DAT and NAME.IX directly (read only, past the engine's page
// pool), so that they also work on files the engine refuses to open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.h"

namespace wolbrin {

struct CheckReport {
  bool opened = false;                // the files could be read at all
  std::vector<std::string> problems;  // one line each, with the place found
  bool sound() const { return opened && problems.empty(); }
};

// base: the database name as openDatabase takes it ("DIR\Artik_4", "A;B").
// Reports the headers, the in-use mark, both kinds of free chains, every
// tree invariant, the entry counts and pages reached twice or both free and
// in use. Changes nothing.
CheckReport checkDatabase(std::string_view base);

struct DumpEntry {
  RecordRef recordRef = 0;
  KeyString key;
};

// Every entry of index `index` in entry order. Returns 0, or with a message
// 1 when the tree is damaged (the entries of the pages that could be read
// are still delivered) and 2 when the files cannot be read or the index does
// not exist.
int dumpIndex(std::string_view base, int index, std::vector<DumpEntry>& entries,
              std::string& message);

// The key's bytes for a line of text: printable ASCII as it is, "\" and
// every other byte as \xHH.
std::string escapeKey(const KeyString& key);

// `wolbrin check BASE` and `wolbrin dump BASE --index N`; argv[1] is the
// tool's name. Return the exit code (0 sound, 1 damaged, 2 cannot open).
int runCheckTool(int argc, char** argv);
int runDumpTool(int argc, char** argv);

}  // namespace wolbrin
