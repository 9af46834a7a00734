// The five colour palettes, the user settings and the lookup of a palette
// slot's attribute.
//
// Roles of the slots: 0 screen background; 1 menu bar; 2 highlighted title
// and highlighted pull-down entry; 3 highlighted hot-key letters; 5 pull-down
// frame; 8 pull-down entry texts; 9 pull-down hot-key letters and the help
// line; 10 titled windows and dialogs; 11 dialog button texts and key labels;
// 12/13 title row and title text of dialogs; 15 highlighted first letters in
// the palette dialog; 16 message box; 17 title window, progress bar and error
// message boxes; 18 message box button. Slots 4, 6, 7 and 14 have no role.
#pragma once

#include <array>
#include <cstdint>

namespace wolbrin::kit {

using PaletteSlot = int;  // 0..18

inline constexpr int paletteCount = 5;
inline constexpr int paletteSlotCount = 19;
inline constexpr int monochromePalette = 4;

// The palette table, [paletteIndex][slot].
extern const std::array<std::array<std::uint8_t, paletteSlotCount>, paletteCount> paletteTable;

// The names in the palette dialog, code page 437, each 23 characters.
extern const std::array<const char*, paletteCount> paletteNames;

// The user settings as the rest of the program reads them.
struct Settings {
  std::uint16_t paletteIndex = 0;
  std::uint16_t mouseSpeed = 50;
  std::uint16_t toneFrequency = 1000;  // Hz
  std::uint16_t toneDuration = 200;    // ms
  std::uint8_t toneOn = 1;
};

// The defaults of start-up: palette 4 on a monochrome adapter, 0 otherwise.
Settings defaultSettings(bool monochromeAdapter);

// The palette actually used: the monochrome palette on a monochrome adapter
// whatever paletteIndex holds; an index out of range counts as 0.
int effectivePalette(std::uint16_t paletteIndex, bool monochromeAdapter);

// The attribute of a slot in a palette (slot out of range: attribute 07).
std::uint8_t paletteAttr(int palette, PaletteSlot slot);

}  // namespace wolbrin::kit
