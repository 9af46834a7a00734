#include "shell/options_terminal.h"

namespace wolbrin {

TerminalPause::TerminalPause(kit::Kit& kit)
    : kit_(kit), saved_(kit.screen()), mouseShown_(kit.mouseShown()) {
  kit_.hideMouse();
  // The screen model is cleared too, so a console without a terminal shows
  // the same hand-over as the terminal does.
  const bool mono = kit_.monochromeAdapter();
  kit_.screen().clear(0x07);
  kit_.screen().cursor() = kit::CursorState{1, 1, static_cast<std::uint8_t>(mono ? 11 : 6),
                                           static_cast<std::uint8_t>(mono ? 12 : 7), true};
  kit_.flush();
  kit_.suspendTerminal();
}

TerminalPause::~TerminalPause() {
  kit_.screen() = saved_;
  kit_.touch();
  kit_.resumeTerminal();
  if (mouseShown_) kit_.showMouse();
  kit_.flush();
}

}  // namespace wolbrin
