/*
 * Draws a framed window straight into the kit's screen and puts back what it covered. open saves
 * the cells and the cursor, then draws frame, interior and shadow; close undoes this from the
 * saved copy. Positions given to the text, line and cursor methods count from 1 inside the
 * interior and are checked against its size before they become screen positions. The drawing
 * methods don't ask whether the window is open, so open must come first.
 */
#include "kit/window.h"

#include <algorithm>

namespace wolbrin::kit {

FrameChars frameChars(FrameStyle style) {
  switch (style) {
    case FrameStyle::doubleLine:
      return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xCC, 0xB9};
    case FrameStyle::single:
    case FrameStyle::none:
      break;
  }
  return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xC3, 0xB4};
}

Window::Window(Kit& kit, Rect outer, WindowStyle style, std::string title)
    : kit_(kit), outer_(outer), style_(style), title_(std::move(title)) {}

Window::~Window() { close(); }

Rect Window::interior() const {
  if (style_.frame == FrameStyle::none) return outer_;
  // Below two columns or rows the size becomes 0, and then every position fails the range checks
  // of the writing methods.
  return Rect{outer_.col + 1, outer_.row + 1, std::max(0, outer_.width - 2),
              std::max(0, outer_.height - 2)};
}

void Window::open() {
  if (open_) return;
  Rect saved = outer_;
  if (style_.shadow) {
    // The shadow reaches two columns right and one row below the window, so these cells must be
    // saved too. A window at column 10, 20 wide, shades columns 30 and 31 and saves 10 to 31.
    saved.width += 2;
    saved.height += 1;
  }
  under_ = kit_.screen().save(saved);
  cursorBefore_ = kit_.screen().cursor();
  open_ = true;
  drawFrame();
  clear();
  if (style_.shadow) {
    Screen& s = kit_.screen();
    const std::uint8_t a = kit_.shadowAttr();
    const int right = outer_.col + outer_.width;
    const int bottom = outer_.row + outer_.height;
    for (int r = outer_.row + 1; r <= bottom; ++r) {
      // Only the attribute changes, so the text under the shadow stays readable. The strip starts
      // one row down and includes the bottom corner, which is why the loop for the bottom row
      // stops before the right edge.
      s.setAttr(right, r, a);
      s.setAttr(right + 1, r, a);
    }
    for (int c = outer_.col + 2; c < right; ++c) s.setAttr(c, bottom, a);
  }
  const Rect in = interior();
  kit_.setCursor(in.col, in.row);
  kit_.refresh();
}

void Window::close() {
  if (!open_) return;
  // This brings back the cells as they were at open, so overlapping windows must close in the
  // reverse order of opening; otherwise old contents would cover a window still in use.
  kit_.screen().restore(under_);
  kit_.screen().cursor() = cursorBefore_;
  under_ = SavedRegion{};
  open_ = false;
  kit_.touch();
  kit_.refresh();
}

void Window::setTitle(std::string title) {
  title_ = std::move(title);
  if (open_) drawFrame();
}

void Window::drawFrame() {
  if (style_.frame == FrameStyle::none || outer_.width < 2 || outer_.height < 2) return;
  Screen& s = kit_.screen();
  const FrameChars f = frameChars(style_.frame);
  const std::uint8_t a = style_.frameAttr;
  const int c0 = outer_.col, c1 = outer_.col + outer_.width - 1;
  const int r0 = outer_.row, r1 = outer_.row + outer_.height - 1;
  s.put(c0, r0, f.topLeft, a);
  s.put(c1, r0, f.topRight, a);
  s.put(c0, r1, f.bottomLeft, a);
  s.put(c1, r1, f.bottomRight, a);
  // The whole top edge is drawn before the title, which also wipes a longer title left by an
  // earlier call from setTitle.
  for (int c = c0 + 1; c < c1; ++c) {
    s.put(c, r0, f.horizontal, a);
    s.put(c, r1, f.horizontal, a);
  }
  for (int r = r0 + 1; r < r1; ++r) {
    s.put(c0, r, f.vertical, a);
    s.put(c1, r, f.vertical, a);
  }
  if (!title_.empty() && outer_.width > 4) {
    std::string t = " " + title_ + " ";
    // The title with its two blanks is cut to leave both corners alone. In a window 20 wide,
    // "Menu" becomes 6 characters and starts (20 - 6) / 2 = 7 columns from the left edge; an odd
    // remainder goes to the right.
    if (static_cast<int>(t.size()) > outer_.width - 2) t.resize(static_cast<std::size_t>(outer_.width - 2));
    const int start = c0 + (outer_.width - static_cast<int>(t.size())) / 2;
    s.write(start, r0, t, style_.titleAttr);
  }
  kit_.touch();
}

void Window::clear() {
  kit_.screen().fill(interior(), ' ', style_.interiorAttr);
  kit_.touch();
}

bool Window::writeText(int col, int row, std::string_view cp437) {
  return writeText(col, row, cp437, style_.interiorAttr);
}

bool Window::writeText(int col, int row, std::string_view cp437, std::uint8_t attr) {
  const Rect in = interior();
  if (col < 1 || row < 1 || col > in.width || row > in.height) return false;
  // Screen::write clips only at the screen's edge, so the text is cut here to keep it off the
  // frame. With an interior 18 wide, column 15 leaves room for 18 - 15 + 1 = 4 characters.
  const std::size_t room = static_cast<std::size_t>(in.width - col + 1);
  kit_.screen().write(screenCol(col), screenRow(row), cp437.substr(0, room), attr);
  kit_.touch();
  kit_.refresh();
  return true;
}

bool Window::putChar(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  const Rect in = interior();
  if (col < 1 || row < 1 || col > in.width || row > in.height) return false;
  kit_.screen().put(screenCol(col), screenRow(row), ch, attr);
  kit_.touch();
  kit_.refresh();
  return true;
}

void Window::horizontalLine(int row) {
  const Rect in = interior();
  if (row < 1 || row > in.height) return;
  const FrameChars f = frameChars(style_.frame == FrameStyle::none ? FrameStyle::single : style_.frame);
  const int r = screenRow(row);
  Screen& s = kit_.screen();
  for (int c = in.col; c < in.col + in.width; ++c) s.put(c, r, f.horizontal, style_.frameAttr);
  if (style_.frame != FrameStyle::none) {
    // The tees replace the side pieces of the frame in this row, joining the line to it; they lie
    // outside the interior, so they use the outer columns.
    s.put(outer_.col, r, f.teeLeft, style_.frameAttr);
    s.put(outer_.col + outer_.width - 1, r, f.teeRight, style_.frameAttr);
  }
  kit_.touch();
}

bool Window::setCursor(int col, int row) {
  const Rect in = interior();
  // A position outside the interior returns false and leaves the cursor where it was.
  if (col < 1 || row < 1 || col > in.width || row > in.height) return false;
  kit_.setCursor(screenCol(col), screenRow(row));
  return true;
}

void Window::showCursor(bool visible) { kit_.showCursor(visible); }

}  // namespace wolbrin::kit
