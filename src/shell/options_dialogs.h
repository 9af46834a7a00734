// The option dialogs of the "Optionen" menu: colour palette, mouse speed,
// signal tone and the operating-system shell, all in the dialog frame: a
// framed window with shadow in slot 10, the title centered in interior row 1
// (slot 12 for the row, 13 for the text), lines below the title and above
// the last row, and the buttons "<─┘=Eingabe" (column 3) and "Esc=Abbruch"
// (column 17) in the last row (slot 11).
#pragma once

#include <functional>
#include <string>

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

// "#Farbpalette": returns the palette current when the dialog closes (also
// left in the settings).
std::uint16_t paletteDialog(kit::Kit& kit);

// The mouse driver's speed for a step of 1 to 20: horizontal movement units
// per 8 pixels; the vertical ratio is twice that.
int mouseRatio(int step);
// What the dialog sends to the mouse driver. A terminal has no driver speed,
// so the program passes nothing and the value is only stored.
using MouseSpeedSink = std::function<void(int horizontal, int vertical)>;

// "#Mausgeschwindigkeit".
void mouseSpeedDialog(kit::Kit& kit, const MouseSpeedSink& sink = {});

// "#Signalton".
void signalToneDialog(kit::Kit& kit);

// "#Betriebssystem". Runs the interpreter between suspending and resuming
// the terminal; `run` is replaceable for tests and returns 0 or the errno of
// a failed start.
using ShellRunner = std::function<int()>;
void shellDialog(kit::Kit& kit, const std::string& programPath, const ShellRunner& run = {});

// The interpreter: COMSPEC, else SHELL, else /bin/sh.
std::string shellInterpreter();
// Starts the interpreter with no arguments and waits for it; 0 or the errno
// of a failed start.
int runShellInterpreter();

}  // namespace wolbrin
