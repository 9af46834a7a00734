// What a terminal must be sent to show a screen: the cells that differ from
// what it shows (all of them after a full redraw), each as the character
// and the terminal attributes it is drawn with. Knows nothing of curses.
#pragma once

#include <vector>

#include "kit/colour_map.h"
#include "kit/screen.h"

namespace wolbrin::kit {

struct ChangedCell {
  int col = 1;  // 1-based screen position
  int row = 1;
  char32_t ch = U' ';  // Unicode; a blank for character 0 and hidden attributes
  TerminalAttr attr;
  bool operator==(const ChangedCell&) const = default;
};

// The cells of `now` that differ from `shown`, row by row; every cell when
// `all` is set.
std::vector<ChangedCell> changedCells(const Screen& now, const Screen& shown, bool all,
                                      ColourDepth depth);

}  // namespace wolbrin::kit
