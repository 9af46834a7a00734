/*
 * Walks the 1-based screen grid row by row and collects the cells a terminal must redraw.
 */
#include "kit/cell_diff.h"

#include "platform/cp437.h"

namespace wolbrin::kit {

std::vector<ChangedCell> changedCells(const Screen& now, const Screen& shown, bool all,
                                      ColourDepth depth) {
  std::vector<ChangedCell> out;
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) {
      const Cell cell = now.cell(c, r);
      if (!all && cell == shown.cell(c, r)) continue;
      ChangedCell changed{c, r, U' ', mapAttribute(cell.attr, depth)};
      // ch starts as a blank, so character 0 and text hidden by the mapped attribute overwrite
      // what was there.
      if (cell.ch != 0 && !changed.attr.hidden) changed.ch = cp437ToUnicode(cell.ch);
      out.push_back(changed);
    }
  }
  return out;
}

}  // namespace wolbrin::kit
