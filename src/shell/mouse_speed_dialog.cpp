// "#Mausgeschwindigkeit": a scale of 20 steps; each step shown is sent to
// the mouse driver, Esc sends the opening speed again.
#include <algorithm>

#include "shell/dialog_frame.h"
#include "shell/options_dialogs.h"

namespace wolbrin {

namespace {

constexpr int kScaleRow = 6;
constexpr int kScaleColumn = 18;  // the first cell; the arrows at 17 and 38
constexpr unsigned kTickMs = 55;

// A stored speed outside 5..100 (an old block may hold 0) shows the nearest
// step.
int stepOf(int speed) { return std::clamp(speed * 19 / 95, 1, kScaleSteps); }

}  // namespace

int mouseRatio(int step) { return (299 - 14 * step) / 19; }

void mouseSpeedDialog(kit::Kit& kit, const MouseSpeedSink& sink) {
  kit::Settings& s = kit.settings();
  const std::uint16_t opening = s.mouseSpeed;
  int step = stepOf(opening);
  DialogFrame frame(kit, {19, 5, 45, 12}, "Mausgeschwindigkeit");
  kit::Window& w = frame.window();
  auto send = [&](int st) {
    if (sink) sink(mouseRatio(st), 2 * mouseRatio(st));
  };
  auto draw = [&] {
    frame.draw();
    static const char* const picture[] = {"\xDA\xC4\xC2\xC4\xBF", "\xB3 \xB3 \xB3",
                                          "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9"};
    for (int i = 0; i < 4; ++i) w.writeText(5, 4 + i, picture[i]);
    w.writeText(18, 3, "aktuelles Tempo:");
    w.writeText(34, 3, rightAligned(5 * step, 5));
    w.writeText(18, 5, "langsam");
    w.writeText(31, 5, "schnell");
    drawScale(w, kScaleRow, kScaleColumn, step, kit.attr(10));
    send(step);
  };
  auto change = [&](int to) {
    if (to < 1 || to > kScaleSteps) {
      kit.signalTone();
      return;
    }
    step = to;
    s.mouseSpeed = static_cast<std::uint16_t>(step * 95 / 19);
    draw();
  };
  // An arrow: once now, again after 6 clock ticks and then every tick while
  // the button stays down.
  auto holdArrow = [&](int delta) {
    change(step + delta);
    const std::uint64_t pressed = kit.clock().nowMs();
    for (;;) {
      const std::optional<kit::Event> next = kit.pollEvent();
      if (next && next->kind == kit::EventKind::mouseUp) break;
      kit.pause(kTickMs);
      if (kit.clock().nowMs() - pressed >= 6 * kTickMs) change(step + delta);
    }
  };
  DialogHandlers handlers;
  handlers.press = [&](int col, int row) {
    if (row != kScaleRow) return;
    const int cell = col - kScaleColumn + 1;
    if (cell >= 1 && cell <= kScaleSteps) change(cell);
    else if (cell == 0) holdArrow(-1);
    else if (cell == kScaleSteps + 1) holdArrow(1);
  };
  handlers.key = [&](const kit::Event& e) {
    if (e.key == kit::key::left) change(step - 1);
    else if (e.key == kit::key::right) change(step + 1);
    else kit.signalTone();
  };
  frame.open();
  draw();
  if (runDialogLoop(kit, frame, "MAUSTEMPO", handlers) == DialogEnd::esc) {
    s.mouseSpeed = opening;
    send(stepOf(opening));
  }
  frame.close();
}

}  // namespace wolbrin
