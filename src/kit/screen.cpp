/*
 * Keeps the text screen as one row-major vector of cells and does all drawing and reading on it.
 * Single-cell access checks the range first, and write, fill and the text readers go through it,
 * so they clip or read blanks outside the screen. save and restore index the vector directly for
 * speed of copying and depend on save having clipped the rectangle.
 */
#include "kit/screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"

namespace wolbrin::kit {

namespace {
// Maps (1, 1) to 0 and (80, 25) to 24 * 80 + 79 = 1999, the last cell. There is no check here, so
// a caller must have made sure that the position is on the screen.
std::size_t indexOf(int col, int row) {
  return static_cast<std::size_t>((row - 1) * screenColumns + (col - 1));
}
}  // namespace

Screen::Screen() : cells_(screenColumns * screenRows) {}

Cell Screen::cell(int col, int row) const {
  if (!inside(col, row)) return Cell{};
  return cells_[indexOf(col, row)];
}

void Screen::put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  if (!inside(col, row)) return;
  cells_[indexOf(col, row)] = Cell{ch, attr};
}

void Screen::setAttr(int col, int row, std::uint8_t attr) {
  if (!inside(col, row)) return;
  cells_[indexOf(col, row)].attr = attr;
}

void Screen::write(int col, int row, std::string_view cp437, std::uint8_t attr) {
  for (char c : cp437) {
    // The column goes on counting outside the screen while put drops the cell, so text that starts
    // at column -1 loses its first two characters and the third lands in column 1.
    put(col++, row, static_cast<std::uint8_t>(c), attr);
  }
}

void Screen::fill(const Rect& rect, std::uint8_t ch, std::uint8_t attr) {
  for (int r = rect.row; r < rect.row + rect.height; ++r) {
    for (int c = rect.col; c < rect.col + rect.width; ++c) put(c, r, ch, attr);
  }
}

void Screen::clear(std::uint8_t attr) {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attr});
}

SavedRegion Screen::save(const Rect& rect) const {
  // Clip to the screen so that a shadow hanging over the edge saves only what exists.
  const int c0 = std::max(rect.col, 1);
  const int r0 = std::max(rect.row, 1);
  // c1 and r1 are one past the last cell, hence the + 1. A rectangle at column 70, 12 wide, gives
  // min(82, 81) = 81 and keeps 11 columns.
  const int c1 = std::min(rect.col + rect.width, screenColumns + 1);
  const int r1 = std::min(rect.row + rect.height, screenRows + 1);
  SavedRegion saved;
  // A rectangle wholly outside would give a negative size, which the cast in reserve would turn
  // into a huge count; 0 makes it an empty region.
  saved.rect = Rect{c0, r0, std::max(0, c1 - c0), std::max(0, r1 - r0)};
  saved.cells.reserve(static_cast<std::size_t>(saved.rect.width * saved.rect.height));
  for (int r = r0; r < r1; ++r) {
    for (int c = c0; c < c1; ++c) saved.cells.push_back(cells_[indexOf(c, r)]);
  }
  return saved;
}

void Screen::restore(const SavedRegion& saved) {
  std::size_t i = 0;
  for (int r = saved.rect.row; r < saved.rect.row + saved.rect.height; ++r) {
    for (int c = saved.rect.col; c < saved.rect.col + saved.rect.width; ++c) {
      // Cells come back in the row by row order in which save pushed them. The position is not
      // checked, so the rectangle must be one that save has clipped.
      if (i < saved.cells.size()) cells_[indexOf(c, r)] = saved.cells[i++];
    }
  }
}

std::string Screen::rowText(int row) const { return text(1, row, screenColumns); }

std::string Screen::text(int col, int row, int length) const {
  std::string out;
  for (int c = col; c < col + length; ++c) out.push_back(static_cast<char>(cell(c, row).ch));
  return out;
}

std::string Screen::rowUtf8(int row) const {
  std::string bytes = rowText(row);
  // NUL cells show as blanks.
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');
  return cp437ToUtf8(bytes);
}

std::string Screen::rowAttrs(int row) const {
  std::string out;
  // Two hex digits and the closing NUL; an 8-bit attribute never needs more.
  char buf[3];
  for (int c = 1; c <= screenColumns; ++c) {
    std::snprintf(buf, sizeof buf, "%02X", cell(c, row).attr);
    out += buf;
  }
  return out;
}

std::vector<std::string> Screen::utf8Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= screenRows; ++r) {
    std::string s = rowUtf8(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    rows.push_back(std::move(s));
  }
  return rows;
}

}  // namespace wolbrin::kit
