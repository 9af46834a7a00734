// The signals of the terminal backend while the full screen runs. Ctrl-C is
// ignored; SIGTERM, SIGHUP and SIGQUIT are only noted, and the console acts
// on them at its next safe point (an input wait or a screen refresh), so
// that the termination hooks and the terminal's hand-back run outside the
// handler; a second such signal before that ends the program at once. A
// crash signal puts the terminal back with async-signal-safe calls only and
// ends the program by the same signal.
#pragma once

#include <csignal>

namespace wolbrin::kit {

class TerminalSignals {
 public:
  // Keeps the terminal's line settings for the emergency hand-back.
  static void saveLineSettings();
  // While set, a crash or a second termination signal resets the terminal.
  static void setFullScreenActive(bool active);

  // The termination signal that came in, 0 when none.
  static int pending();
  // Counts as a hang-up from now on (a terminal that is gone).
  static void notePending(int sig);
  // Runs the termination hooks (each exception dropped).
  static void runTerminationHooks();
  // Ends the process by the signal (its default action), else 128 + sig.
  [[noreturn]] static void endBy(int sig);

  // Our handlers in, the ones found kept for remove().
  void install();
  void remove();

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_[3] {};
  struct sigaction oldCrash_[5] {};
};

}  // namespace wolbrin::kit
