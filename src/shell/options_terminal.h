// Giving the terminal to a child program and taking it back: while a
// TerminalPause lives, the terminal is in its normal state (no mouse
// tracking, cursor shown, default colours, cleared); when it ends, the full
// screen comes back exactly as it was, cursor included. On a console that is
// no terminal (the tests' headless one) only the screen model is cleared and
// put back.
#pragma once

#include "kit/kit.h"
#include "kit/screen.h"

namespace wolbrin {

class TerminalPause {
 public:
  explicit TerminalPause(kit::Kit& kit);
  ~TerminalPause();
  TerminalPause(const TerminalPause&) = delete;
  TerminalPause& operator=(const TerminalPause&) = delete;

 private:
  kit::Kit& kit_;
  kit::Screen saved_;
  bool mouseShown_ = false;
  bool terminal_ = false;
  int cursorVisibility_ = 0;
};

}  // namespace wolbrin
