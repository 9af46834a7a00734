// "#Farbpalette": five palette names, the current one marked; every change
// shows at once, Esc puts the opening palette back.
#include "kit/palette.h"
#include "shell/dialog_frame.h"
#include "shell/options_dialogs.h"

namespace wolbrin {

namespace {

constexpr std::uint8_t kMarker = 7;
constexpr int kFirstNameRow = 3;  // interior rows 3 to 7
constexpr int kNameColumn = 10;   // interior columns 10 to 32
// With the first column at 10, the click test ends before column 33.
constexpr int kNameWidth = 23;

}  // namespace

std::uint16_t paletteDialog(kit::Kit& kit) {
  kit::Settings& s = kit.settings();
  const std::uint16_t opening = s.paletteIndex;
  const bool mono = kit.monochromeAdapter();
  // Taken from the kit, not from the stored index; opening keeps the stored one for Esc.
  int current = kit.palette();
  DialogFrame frame(kit, {18, 4, 45, 11}, "Farbpalette w\x84hlen");
  kit::Window& w = frame.window();
  auto draw = [&] {
    frame.draw();
    for (int i = 0; i < kit::paletteCount; ++i) {
      const int row = kFirstNameRow + i;
      // The name is written first because two cells are then drawn over it: the marker on its
      // second character and the character at index 6 in another attribute.
      const char* name = kit::paletteNames[static_cast<std::size_t>(i)];
      w.writeText(kNameColumn, row, name);
      if (i == current) w.putChar(kNameColumn + 1, row, kMarker, kit.attr(10));
      w.putChar(kNameColumn + 6, row, static_cast<std::uint8_t>(name[6]), kit.attr(15));
    }
  };
  auto choose = [&](int i) {
    // Covers a range error and, on a monochrome adapter, every palette but the monochrome one.
    if (i < 0 || i >= kit::paletteCount || (mono && i != kit::monochromePalette)) {
      kit.signalTone();
      return;
    }
    if (i == current) return;
    current = i;
    s.paletteIndex = static_cast<std::uint16_t>(i);
    draw();
  };
  // The handlers hold references to locals of this function, so they are valid only while it runs;
  // runDialogLoop is called within that time.
  DialogHandlers handlers;
  // Positions are compared in interior coordinates, so row 5 picks palette 2. A press outside the
  // list does nothing.
  handlers.press = [&](int col, int row) {
    if (row >= kFirstNameRow && row < kFirstNameRow + kit::paletteCount && col >= kNameColumn &&
        col < kNameColumn + kNameWidth)
      choose(row - kFirstNameRow);
  };
  handlers.key = [&](const kit::Event& e) {
    // Movement keys return here; the remaining keys go on to the letters, where an unknown one
    // sounds the tone.
    switch (e.key) {
      case kit::key::tab:
      case kit::key::down:
        if (current == kit::paletteCount - 1) kit.signalTone(); else choose(current + 1);
        return;
      case kit::key::shiftTab:
      case kit::key::up:
        if (current == 0) kit.signalTone(); else choose(current - 1);
        return;
      default:
        break;
    }
    switch (dialogLetter(e)) {
      case 'B': choose(0); break;
      case 'W': choose(1); break;
      case 'K': choose(2); break;
      case 'S': choose(3); break;
      case 'M': choose(4); break;
      default: kit.signalTone(); break;
    }
  };
  frame.open();
  draw();
  // Every change is already in the settings, so only Esc needs work here; any other end keeps the
  // choice.
  if (runDialogLoop(kit, frame, "FARBPALETTE", handlers) == DialogEnd::esc) s.paletteIndex = opening;
  frame.close();
  return s.paletteIndex;
}

}  // namespace wolbrin
