// A kind of record whose index keys the tools know: which field of the
// record feeds each index, and the indexes' definitions when the index file
// cannot tell them. The record layouts themselves belong to the converters;
// the application's kinds are handed to the tools from above.
#pragma once

#include <cstdint>
#include <vector>

#include "db/tools/create_tool.h"

namespace wolbrin {

// A ShortString field of the record that feeds an index.
struct KeyField {
  std::uint16_t offset = 0;
  std::uint8_t capacity = 0;
};

struct KnownLayout {
  std::uint32_t recordLength = 0;
  std::vector<IndexSpec> indexes;  // the definitions when NAME.IX cannot tell them
  std::vector<KeyField> keys;      // keys[k - 1] feeds index k
};

// The layout of that record length, nullptr when none is known.
inline const KnownLayout* layoutForLength(const std::vector<KnownLayout>& layouts,
                                          std::uint32_t recordLength) {
  for (const KnownLayout& l : layouts) {
    if (l.recordLength == recordLength) return &l;
  }
  return nullptr;
}

}  // namespace wolbrin
