// The terminal backend, through ncursesw: CP437 cells shown as Unicode, the
// 16 text-mode colours (or the monochrome look), xterm mouse tracking, and a
// terminal that is always given back in its old state.
//
// The 80 x 25 screen stands in the top left of a larger terminal; a smaller
// one shows a notice with its size until it is made large enough, and q
// there leaves the program. A terminal that cannot place the cursor is
// refused. Ctrl-C does not end the program while the full screen runs
// (terminal_signals.h); the cells to send come from cell_diff.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/console.h"
#include "kit/key_decoder.h"

namespace wolbrin::kit {

class TerminalConsole final : public Console {
 public:
  // Takes over the terminal. nullptr (and a German message in *error) when
  // standard input or output is no terminal, TERM names one that cannot
  // address the cursor, or curses cannot start. Only one may exist at a time.
  static std::unique_ptr<TerminalConsole> open(std::string* error);
  ~TerminalConsole() override;  // gives the terminal back
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void present(const Screen& screen) override;
  std::optional<Event> readEvent(int timeoutMs) override;
  void tone(unsigned frequencyHz, unsigned durationMs) override;
  bool monochrome() const override;
  void suspend() override;
  void resume() override;

  // Gives the terminal back now (idempotent; the destructor calls it).
  // Afterwards present() does nothing and a waiting readEvent throws
  // std::runtime_error instead of waiting for ever.
  void restore();

  // Run when q is pressed while the too-small notice shows, after the
  // terminal has been given back; the program then ends with status 0.
  void setLeaveHook(std::function<void()> hook);

 private:
  TerminalConsole();
  void showTooSmallNotice(int cols, int rows);
  [[noreturn]] void leave();
  struct State;
  std::unique_ptr<State> state_;
};

// Hooks run when SIGTERM, SIGHUP or SIGQUIT ends the program while the full
// screen runs (e.g. the engine's end-of-program step). They run outside the
// signal handler, at the next input wait or screen refresh, before the
// terminal is given back and the signal ends the process. A second such
// signal ends the program at once without the hooks.
void addTerminationHook(std::function<void()> hook);
void clearTerminationHooks();

}  // namespace wolbrin::kit
