#include "shell/options_terminal.h"

#include <curses.h>
#include <unistd.h>

#include <cstdio>

#include "kit/terminal_console.h"

namespace wolbrin {

namespace {
// What the kit's terminal backend switches on, and the state a shell expects.
constexpr char kMouseTrackingOff[] = "\033[?1002l\033[?1003l\033[?1006l\033[?1000l";
constexpr char kMouseTrackingOn[] = "\033[?1002h";
constexpr char kPlainScreen[] = "\033[0m\033[?25h\033[H\033[2J";
}  // namespace

TerminalPause::TerminalPause(kit::Kit& kit)
    : kit_(kit), saved_(kit.screen()), mouseShown_(kit.mouseShown()) {
  kit_.flush();
  kit_.hideMouse();
  terminal_ = dynamic_cast<kit::TerminalConsole*>(&kit_.console()) != nullptr;
  if (terminal_) {
    putp(kMouseTrackingOff);
    cursorVisibility_ = curs_set(1);
    def_prog_mode();
    endwin();
    std::fputs(kPlainScreen, stdout);
    std::fflush(stdout);
  } else {
    kit_.screen().clear(0x07);
    kit_.screen().cursor() = kit::CursorState{1, 1, static_cast<std::uint8_t>(kit_.monochromeAdapter() ? 11 : 6),
                                             static_cast<std::uint8_t>(kit_.monochromeAdapter() ? 12 : 7), true};
    kit_.flush();
  }
}

TerminalPause::~TerminalPause() {
  if (terminal_) {
    reset_prog_mode();
    putp(kMouseTrackingOn);
    if (cursorVisibility_ != ERR) curs_set(cursorVisibility_);
    // The terminal shows what the shell left; curses repaints every cell.
    clearok(curscr, TRUE);
    wrefresh(curscr);
  }
  kit_.screen() = saved_;
  if (mouseShown_) kit_.showMouse();
  kit_.touch();
  kit_.flush();
}

}  // namespace wolbrin
