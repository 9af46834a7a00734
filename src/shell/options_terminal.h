// Giving the terminal to a child program and taking it back: while a
// TerminalPause lives, the terminal is in its normal state (no mouse
// tracking, cursor shown, default colours, cleared); when it ends, the full
// screen comes back exactly as it was, cursor included. The terminal side is
// the kit's suspend and resume, which also give the child its Ctrl-C back.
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
};

}  // namespace wolbrin
