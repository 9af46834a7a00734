// The 80 x 25 text screen as cells of a code-page-437 byte and a PC text-mode
// attribute (low nibble foreground, high nibble background; 16 colours each,
// bit 7 is a bright background, never blink). The screen knows nothing of
// terminals: every drawing of the kit lands here, and a Console shows it.
//
// Positions are 1-based (column 1..80, row 1..25). Writes outside the screen
// are clipped silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wolbrin::kit {

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The text cursor: position, shape as two scan lines (as the PC video adapter
// has it: 6..7 an underline on colour adapters, 12..13 on monochrome ones,
// 0..7 a block) and visibility.
struct CursorState {
  int col = 1;
  int row = 1;
  std::uint8_t shapeStart = 6;
  std::uint8_t shapeEnd = 7;
  bool visible = false;
  bool operator==(const CursorState&) const = default;
};

// A rectangle of 1-based screen cells.
struct Rect {
  int col = 1;
  int row = 1;
  int width = 0;
  int height = 0;
  bool contains(int c, int r) const {
    return c >= col && c < col + width && r >= row && r < row + height;
  }
};

// Saved cells of a rectangle (clipped to the screen), put back by restore.
struct SavedRegion {
  Rect rect;
  std::vector<Cell> cells;
};

class Screen {
 public:
  Screen();

  Cell cell(int col, int row) const;  // outside: a blank in attribute 07
  void put(int col, int row, std::uint8_t ch, std::uint8_t attr);
  void setAttr(int col, int row, std::uint8_t attr);
  // Writes the CP437 text from (col, row) to the right, clipped at column 80.
  void write(int col, int row, std::string_view cp437, std::uint8_t attr);
  void fill(const Rect& rect, std::uint8_t ch, std::uint8_t attr);
  void clear(std::uint8_t attr);  // all 2000 cells blank

  SavedRegion save(const Rect& rect) const;
  void restore(const SavedRegion& saved);

  CursorState& cursor() { return cursor_; }
  const CursorState& cursor() const { return cursor_; }

  // Snapshots for tests and the backends.
  std::string rowText(int row) const;    // the 80 CP437 bytes of a row
  std::string rowUtf8(int row) const;    // the same, as UTF-8
  std::string text(int col, int row, int length) const;  // CP437 bytes
  // The attributes of a row as two upper-case hex digits per cell.
  std::string rowAttrs(int row) const;
  std::vector<std::string> utf8Rows() const;  // all 25 rows, trailing blanks removed

  bool operator==(const Screen&) const = default;

 private:
  static bool inside(int col, int row) {
    return col >= 1 && col <= screenColumns && row >= 1 && row <= screenRows;
  }
  std::vector<Cell> cells_;
  CursorState cursor_;
};

}  // namespace wolbrin::kit
