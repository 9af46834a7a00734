// The frame and the event loop that the option dialogs and the help window
// share: a framed window with shadow in slot 10, the title centered in
// interior row 1 (slot 12 for the row, 13 for the text), lines below the
// title and above the last row, and the buttons "<─┘=Eingabe" (column 3) and
// "Esc=Abbruch" (column 17) in the last row (slot 11). A click on a button
// acts like its key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kit/kit.h"
#include "kit/window.h"

namespace wolbrin {

class DialogFrame {
 public:
  // outer: the window's screen place and size. Without a title there is no
  // title row and no line below it; without the standard buttons the last
  // row is left to the caller.
  DialogFrame(kit::Kit& kit, kit::Rect outer, std::string title, bool standardButtons = true);
  void open();
  void close();
  // Frame, title row, lines and buttons again in the current palette;
  // clears the interior.
  void draw();
  kit::Window& window() { return window_; }
  // Enter or Esc for a left press on one of the two buttons, else 0.
  kit::KeyCode buttonAt(const kit::Event& e) const;
  int lastRow() const;  // interior row of the buttons

 private:
  kit::Kit& kit_;
  kit::Window window_;
  std::string title_;
  bool standardButtons_;
  kit::CursorState cursorBefore_;
};

// The upper-case letter of a key that is a letter, with or without Alt;
// 0 otherwise.
char dialogLetter(const kit::Event& e);

bool isLeftPress(const kit::Event& e);

// What one dialog does with the events of the shared loop.
struct DialogHandlers {
  // A key other than Enter, Esc and F1.
  std::function<void(const kit::Event& key)> key;
  // A left press inside the window's interior, not on a button, at interior
  // (col, row). Unset: such presses are dropped.
  std::function<void(int col, int row)> press;
};

enum class DialogEnd { enter, esc };

// Waits for events until Enter or Esc (by key or button); F1 opens the help
// for helpContext. Presses outside the interior and other mouse events are
// dropped. The caller opens and closes the frame.
DialogEnd runDialogLoop(kit::Kit& kit, DialogFrame& frame, std::string_view helpContext,
                        const DialogHandlers& handlers);

// The parts of the dialogs' scales: 20 cells (character 176 in attribute 07,
// the current position as character 178 in attribute 01) between the arrow
// characters 27 and 26; `first` is the first cell's interior column.
inline constexpr int kScaleSteps = 20;
void drawScale(kit::Window& w, int row, int first, int position, std::uint8_t arrowAttr);

// The number right-aligned in `width` columns.
std::string rightAligned(int value, int width);

}  // namespace wolbrin
