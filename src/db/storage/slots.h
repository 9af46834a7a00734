// Slot allocation: the one way record numbers of NAME.DAT and page numbers
// of each index are handed out and taken back. Free slots lie on a chain per
// file that runs through the first 4 bytes of the slots themselves, its head
// and count in the file's header; a new slot comes from the chain before the
// high-water mark (recordCount, pageCount) grows. The rules the chains keep
// are listed at the top of slots.cpp.
#pragma once

#include <cstdint>

#include "db/database.h"

namespace wolbrin {

// File 0 is the data file, f >= 1 index f.
// The head of f's chain (its link read and checked first), else one above
// the high-water mark, growing the index file by a zero block when a page
// needs it. Sets headerChanged and lastFromFreeList. 0 on failure, with the
// chain and the mark as they were (10470 for a damaged chain).
std::uint32_t allocateSlot(Database& db, int f);
// Puts slot n at the head of f's chain, writing the old head as its link.
void releaseSlot(Database& db, int f, std::uint32_t n);
// File offset of slot n of file f.
std::uint64_t slotOffset(const Database& db, int f, std::uint32_t n);

}  // namespace wolbrin
