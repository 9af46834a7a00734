// A Console shows the screen model and delivers input: the terminal backend
// (terminal_console.h) for the program, the headless one (headless_console.h)
// for tests. Drawing never talks to a Console directly; the Kit does.
#pragma once

#include <optional>

#include "kit/event.h"
#include "kit/screen.h"

namespace wolbrin::kit {

class Console {
 public:
  virtual ~Console() = default;

  // Shows the screen; only cells changed since the last call need output.
  virtual void present(const Screen& screen) = 0;
  // The next input event. timeoutMs < 0 waits as long as it takes, 0 only
  // looks. std::nullopt when nothing came in time.
  virtual std::optional<Event> readEvent(int timeoutMs) = 0;
  // Sounds the tone; returns at once (the sound may go on).
  virtual void tone(unsigned frequencyHz, unsigned durationMs) = 0;
  // True when the display counts as the monochrome adapter.
  virtual bool monochrome() const = 0;

  // Lends the terminal to another program (the operating-system shell):
  // suspend() leaves the full screen and gives the terminal its normal state
  // (cooked mode, no mouse tracking, cursor shown, cleared, Ctrl-C and the
  // signals as before); resume() takes it back and shows the last screen
  // again. Consoles without a terminal do nothing.
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace wolbrin::kit
