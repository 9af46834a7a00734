/*
 * Reduces the article and address layouts to record length, indexes and the place of each key
 * field, in a list built at the first call and shared by all later ones.
 */
#include "convert/known_layouts.h"

#include "convert/records.h"

namespace wolbrin {

namespace {

template <std::size_t N>
KnownLayout layoutOf(const DatabaseLayout& layout, const std::array<TextField, N>& keyFields) {
  KnownLayout r{layout.recordLength, layout.indexes, {}};
  for (const TextField& f : keyFields) {
    // Keys keep the order of keyFields.
    r.keys.push_back({static_cast<std::uint16_t>(f.offset), static_cast<std::uint8_t>(f.capacity)});
  }
  return r;
}

}  // namespace

const std::vector<KnownLayout>& knownLayouts() {
  static const std::vector<KnownLayout> layouts{layoutOf(articleLayout(), articleKeyFields),
                                                layoutOf(addressLayout(), addressKeyFields)};
  return layouts;
}

}  // namespace wolbrin
