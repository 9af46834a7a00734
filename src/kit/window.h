// A framed window on the kit's screen: place and size of the outer frame,
// frame style, title, colours and shadow. open() saves what lies under the
// window and its shadow and draws it; close() (or the destructor) puts the
// saved cells back. Windows must be closed in the reverse order of opening.
//
// Text positions are 1-based and relative to the interior (inside the frame;
// the whole window when it has no frame). writeText refuses a start outside
// the interior and clips the text at the interior's right edge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/kit.h"
#include "kit/screen.h"

namespace wolbrin::kit {

enum class FrameStyle : std::uint8_t { none, single, doubleLine };

// The characters of a frame style (code page 437).
struct FrameChars {
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
  std::uint8_t teeLeft, teeRight;  // where an inner horizontal line meets the frame
};
FrameChars frameChars(FrameStyle style);

struct WindowStyle {
  FrameStyle frame = FrameStyle::single;
  std::uint8_t frameAttr = 0x07;
  std::uint8_t titleAttr = 0x07;
  std::uint8_t interiorAttr = 0x07;
  bool shadow = false;  // two columns right and one row below, where the screen has room

  // Frame, title and interior all in one attribute.
  static WindowStyle uniform(FrameStyle frame, std::uint8_t attr, bool shadow) {
    return {frame, attr, attr, attr, shadow};
  }
};

class Window {
 public:
  // outer: the outer frame's 1-based screen place and size.
  Window(Kit& kit, Rect outer, WindowStyle style, std::string title = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Saves the screen under the window and its shadow, draws frame, title and a
  // cleared interior and puts the cursor at the interior's top left. Opening
  // an open window does nothing.
  void open();
  // Puts the saved screen and the cursor as it was before open() back.
  // Closing a closed window does nothing.
  void close();
  bool isOpen() const { return open_; }

  // Redraws the frame and title (e.g. after a title change).
  void setTitle(std::string title);
  void drawFrame();
  // Fills the interior with blanks in the interior attribute.
  void clear();

  // Writes CP437 text at interior (col, row) in the interior attribute or
  // the given one. Returns false, writing nothing, when (col, row) lies
  // outside the interior; text past the right edge is cut.
  bool writeText(int col, int row, std::string_view cp437);
  bool writeText(int col, int row, std::string_view cp437, std::uint8_t attr);
  // One cell; false when outside the interior.
  bool putChar(int col, int row, std::uint8_t ch, std::uint8_t attr);
  // An inner horizontal line at interior row, joined to the frame.
  void horizontalLine(int row);

  // The text cursor at interior (col, row); false when outside the interior.
  bool setCursor(int col, int row);
  void showCursor(bool visible);

  Rect outer() const { return outer_; }
  Rect interior() const;
  const WindowStyle& style() const { return style_; }
  void setStyle(const WindowStyle& style) { style_ = style; }
  // Screen cell of an interior position.
  int screenCol(int col) const { return interior().col + col - 1; }
  int screenRow(int row) const { return interior().row + row - 1; }

 private:
  Kit& kit_;
  Rect outer_;
  WindowStyle style_;
  std::string title_;
  bool open_ = false;
  SavedRegion under_;
  CursorState cursorBefore_;
};

}  // namespace wolbrin::kit
