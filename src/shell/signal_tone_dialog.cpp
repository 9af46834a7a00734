// "#Signalton": duration and frequency on scales of 20 steps of 50, and the
// switch; every change is in effect at once, Esc puts the opening values back.
#include <algorithm>

#include "shell/dialog_frame.h"
#include "shell/options_dialogs.h"

namespace wolbrin {

namespace {

constexpr std::uint8_t kMarker = 7;
constexpr int kScaleColumn = 17;  // the first cell; the arrows at 16 and 37
constexpr int kOffFirst = 16, kOffLast = 22;  // "( ) Aus"
constexpr int kOnFirst = 28, kOnLast = 34;    // "( ) Ein"
constexpr int kTestRow = 9, kTestFirst = 42, kTestWidth = 7;  // "F4=Test"

// The interior row of a line: 3 Dauer, 5 Frequenz, 7 Warnton.
constexpr int rowOf(int line) { return 3 + 2 * line; }

}  // namespace

void signalToneDialog(kit::Kit& kit) {
  kit::Settings& s = kit.settings();
  // Positions count from 1, one step being 50. A stored 130 gives 130 / 50 = 2 and is written back
  // as 100; a stored 0 is raised to 50, and 1234 is brought down to 1000.
  int pos[2] = {std::clamp(s.toneDuration / 50, 1, kScaleSteps),
                std::clamp(s.toneFrequency / 50, 1, kScaleSteps)};
  s.toneDuration = static_cast<std::uint16_t>(50 * pos[0]);
  s.toneFrequency = static_cast<std::uint16_t>(50 * pos[1]);
  // Copied after the rounding, so Esc returns to values that lie on the scale.
  const kit::Settings opening = s;
  int line = 0;  // 0 Dauer, 1 Frequenz, 2 Warnton
  DialogFrame frame(kit, {10, 6, 55, 11}, "Warnton einstellen");
  kit::Window& w = frame.window();
  static const char* const labels[] = {"Dauer:", "Frequenz:", "Warnton:"};
  static const char* const units[] = {"ms", "Hertz"};
  auto draw = [&] {
    frame.draw();
    const std::uint8_t a = kit.attr(10);
    for (int i = 0; i < 3; ++i) w.writeText(3, rowOf(i), labels[i], i == line ? kit.attr(12) : a);
    for (int i = 0; i < 2; ++i) {
      drawScale(w, rowOf(i), kScaleColumn, pos[i], a);
      w.writeText(40, rowOf(i), rightAligned(50 * pos[i], 5));
      w.writeText(46, rowOf(i), units[i]);
    }
    w.writeText(kOffFirst, rowOf(2), "( ) Aus     ( ) Ein");
    // The marker goes between the brackets, one column to the right of where each pair starts.
    w.putChar(s.toneOn == 1 ? kOnFirst + 1 : kOffFirst + 1, rowOf(2), kMarker, a);
    w.writeText(kTestFirst, kTestRow, "F4=Test");
  };
  // pos is what the handlers move; the settings and the picture are both derived from it here, so
  // they stay in step.
  auto apply = [&] {
    s.toneDuration = static_cast<std::uint16_t>(50 * pos[0]);
    s.toneFrequency = static_cast<std::uint16_t>(50 * pos[1]);
    draw();
  };
  auto step = [&](int delta) {
    if (line == 2) {
      // For the switch only the direction matters: left is off, right is on, and there is no end
      // stop.
      s.toneOn = delta < 0 ? 0 : 1;
      draw();
      return;
    }
    const int to = pos[line] + delta;
    // At either end the value stays and a tone answers.
    if (to < 1 || to > kScaleSteps) {
      kit.signalTone();
      return;
    }
    pos[line] = to;
    apply();
  };
  DialogHandlers handlers;
  handlers.press = [&](int col, int row) {
    if (row == rowOf(0) || row == rowOf(1) || row == rowOf(2)) {
      line = (row - rowOf(0)) / 2;
      if (line < 2 && col >= kScaleColumn && col < kScaleColumn + kScaleSteps) {
        // Column 17 is step 1, so a click in column 20 selects step 4, which is 200.
        pos[line] = col - kScaleColumn + 1;
        apply();
      } else if (line < 2 && (col == kScaleColumn - 1 || col == kScaleColumn + kScaleSteps)) {
        step(col == kScaleColumn - 1 ? -1 : 1);
      } else if (line == 2 && col >= kOffFirst && col <= kOffLast) {
        step(-1);
      } else if (line == 2 && col >= kOnFirst && col <= kOnLast) {
        step(1);
      } else {
        // A click beside the controls of a line only selects it, and its label has to be drawn in
        // the new colour.
        draw();
      }
    } else if (row == kTestRow && col >= kTestFirst && col < kTestFirst + kTestWidth) {
      kit.signalTone();
    }
  };
  handlers.key = [&](const kit::Event& e) {
    switch (e.key) {
      case kit::key::tab: line = (line + 1) % 3; draw(); return;
      case kit::key::shiftTab: line = (line + 2) % 3; draw(); return;
      case kit::key::left: step(-1); return;
      case kit::key::right: step(1); return;
      default: break;
    }
    switch (dialogLetter(e)) {
      case 'D': line = 0; draw(); break;
      case 'F': line = 1; draw(); break;
      case 'W': line = 2; draw(); break;
      default: kit.signalTone(); break;  // F4 among them: the test
    }
  };
  frame.open();
  draw();
  // Any other end needs no work here, since the values are already in the settings.
  if (runDialogLoop(kit, frame, "WARNTON", handlers) == DialogEnd::esc) {
    s.toneDuration = opening.toneDuration;
    s.toneFrequency = opening.toneFrequency;
    s.toneOn = opening.toneOn;
  }
  frame.close();
}

}  // namespace wolbrin
