// The record kinds of the application whose key fields the database tools
// (check, repair) compare and rebuild: the article and the address layout.
#pragma once

#include <vector>

#include "db/tools/known_layout.h"

namespace wolbrin {

const std::vector<KnownLayout>& knownLayouts();

}  // namespace wolbrin
