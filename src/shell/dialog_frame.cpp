/*
 * Paints the framed window of a dialog and runs its modal loop. open() remembers the cursor, hides
 * it and draws; runDialogLoop() then takes one event after another, turns a click on a button into
 * that button's key through buttonAt(), and hands other keys and interior clicks to the caller's
 * handlers until Enter or Esc ends it. close() gives the cursor back. Window text uses 1-based
 * interior coordinates while mouse events carry screen coordinates, so the hit tests and the press
 * handler convert between them.
 */
#include "shell/dialog_frame.h"

#include <algorithm>
#include <cstdio>

#include "shell/help_window.h"

namespace wolbrin {

namespace {

constexpr const char* kEnterButton = "<\xC4\xD9=Eingabe";
constexpr const char* kEscButton = "Esc=Abbruch";
// Both button texts are 11 characters long, so one width serves both hit tests in buttonAt().
constexpr int kButtonWidth = 11;

constexpr std::uint8_t kArrowLeft = 27;
constexpr std::uint8_t kArrowRight = 26;
constexpr std::uint8_t kScaleCell = 176;
constexpr std::uint8_t kScaleMark = 178;
constexpr std::uint8_t kScaleAttr = 0x07;
constexpr std::uint8_t kMarkAttr = 0x01;

}  // namespace

DialogFrame::DialogFrame(kit::Kit& kit, kit::Rect outer, std::string title, bool standardButtons)
    : kit_(kit),
      window_(kit, outer, kit::WindowStyle{}),
      title_(std::move(title)),
      standardButtons_(standardButtons) {}

void DialogFrame::open() {
  const std::uint8_t a = kit_.attr(10);
  window_.setStyle(kit::WindowStyle{kit::FrameStyle::doubleLine, a, a, a, true});
  cursorBefore_ = kit_.screen().cursor();
  window_.open();
  kit_.showCursor(false);
  draw();
}

void DialogFrame::close() {
  // Without this test a close() before open() would put back a cursor state that was never saved.
  if (!window_.isOpen()) return;
  window_.close();
  kit_.screen().cursor() = cursorBefore_;
  kit_.touch();
}

int DialogFrame::lastRow() const { return window_.interior().height; }

void DialogFrame::draw() {
  // The palette is read again on each call, so a palette change shows after draw() without
  // reopening the window.
  const std::uint8_t a = kit_.attr(10);
  window_.setStyle(kit::WindowStyle{kit::FrameStyle::doubleLine, a, a, a, true});
  window_.drawFrame();
  window_.clear();
  const int width = window_.interior().width;
  if (!title_.empty()) {
    window_.writeText(1, 1, std::string(static_cast<std::size_t>(width), ' '), kit_.attr(12));
    // A 10-character title in a 40-column interior starts at (40 - 10) / 2 + 1 = 16. A title wider
    // than the interior can give a column below 1, hence the max() below.
    const int col = (width - static_cast<int>(title_.size())) / 2 + 1;
    window_.writeText(std::max(1, col), 1, title_, kit_.attr(13));
    window_.horizontalLine(2);
  }
  window_.horizontalLine(lastRow() - 1);
  if (standardButtons_) {
    window_.writeText(3, lastRow(), kEnterButton, kit_.attr(11));
    window_.writeText(17, lastRow(), kEscButton, kit_.attr(11));
  }
  kit_.touch();
}

kit::KeyCode DialogFrame::buttonAt(const kit::Event& e) const {
  if (!standardButtons_ || !isLeftPress(e) || e.row != window_.screenRow(lastRow())) return 0;
  // The end is exclusive: interior columns 3 to 13 count as Enter, 17 to 27 as Esc.
  if (e.col >= window_.screenCol(3) && e.col < window_.screenCol(3) + kButtonWidth) return kit::key::enter;
  if (e.col >= window_.screenCol(17) && e.col < window_.screenCol(17) + kButtonWidth) return kit::key::esc;
  return 0;
}

char dialogLetter(const kit::Event& e) {
  if (!e.isKey()) return 0;
  if (e.key >= 'a' && e.key <= 'z') return static_cast<char>(e.key - 'a' + 'A');
  if (e.key >= 'A' && e.key <= 'Z') return static_cast<char>(e.key);
  const char alt = kit::altKeyLetter(e.key);
  return alt >= 'A' && alt <= 'Z' ? alt : 0;
}

bool isLeftPress(const kit::Event& e) {
  return e.kind == kit::EventKind::mouseDown && e.button == kit::button::left;
}

DialogEnd runDialogLoop(kit::Kit& kit, DialogFrame& frame, std::string_view helpContext,
                        const DialogHandlers& handlers) {
  for (;;) {
    const kit::Event e = kit.waitEvent();
    kit::KeyCode k = frame.buttonAt(e);
    if (k == 0 && isLeftPress(e)) {
      const kit::Rect in = frame.window().interior();
      if (handlers.press && in.contains(e.col, e.row))
        handlers.press(e.col - in.col + 1, e.row - in.row + 1);
      continue;
    }
    if (k == 0 && !e.isKey()) continue;
    // A button click has set k already; whatever else gets here is a key event, so handlers.key is
    // never called with a mouse event.
    if (k == 0) k = e.key;
    if (k == kit::key::enter) return DialogEnd::enter;
    if (k == kit::key::esc) return DialogEnd::esc;
    if (k == kit::key::f1) {
      showHelp(kit, helpContext);
    } else if (handlers.key) {
      handlers.key(e);
    }
  }
}

void drawScale(kit::Window& w, int row, int first, int position, std::uint8_t arrowAttr) {
  w.putChar(first - 1, row, kArrowLeft, arrowAttr);
  // The cells fill columns first to first + 19, with the arrows at first - 1 and first + 20. A
  // position outside 1..20 marks no cell.
  for (int i = 1; i <= kScaleSteps; ++i)
    w.putChar(first + i - 1, row, i == position ? kScaleMark : kScaleCell,
              i == position ? kMarkAttr : kScaleAttr);
  w.putChar(first + kScaleSteps, row, kArrowRight, arrowAttr);
}

std::string rightAligned(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, value);
  return buf;
}

}  // namespace wolbrin
