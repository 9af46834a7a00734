/*
 * Translates between characters and Alt key codes through one scan code table, and builds events
 * whose unused fields keep their defaults. altKeyCode and altKeyLetter undo each other for letters
 * and digits, so a change to the table reaches both.
 */
#include "kit/event.h"

#include <cstring>

namespace wolbrin::kit {

namespace {

// PC scan codes of the letter keys, A to Z.
constexpr std::uint8_t letterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
// Alt with the digit keys 1..9, 0 gives scan codes 0x78..0x81.
constexpr std::uint8_t altDigitBase = 0x78;

}  // namespace

KeyCode altKeyCode(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // For 'a' or 'A' the index is 0 and the result 256 + 0x1E = 286.
  if (c >= 'A' && c <= 'Z') return static_cast<KeyCode>(256 + letterScanCodes[c - 'A']);
  if (c >= '1' && c <= '9') return static_cast<KeyCode>(256 + altDigitBase + (c - '1'));
  // The 0 key follows 9, so its scan code is 0x78 + 9 = 0x81 and the result 385.
  if (c == '0') return static_cast<KeyCode>(256 + altDigitBase + 9);
  return 0;
}

char altKeyLetter(KeyCode code) {
  // Codes below 256 are plain characters, not Alt keys.
  if (code < 256) return 0;
  const int scan = code - 256;
  for (int i = 0; i < 26; ++i) {
    if (letterScanCodes[i] == scan) return static_cast<char>('A' + i);
  }
  if (scan >= altDigitBase && scan < altDigitBase + 9) return static_cast<char>('1' + scan - altDigitBase);
  if (scan == altDigitBase + 9) return '0';
  return 0;
}

Event Event::keyPress(KeyCode k, std::uint8_t shiftState) {
  Event e;
  e.kind = EventKind::key;
  e.key = k;
  e.shift = shiftState;
  return e;
}

Event Event::mouse(EventKind kind, int col, int row, std::uint8_t button, std::uint8_t buttons) {
  Event e;
  e.kind = kind;
  e.col = col;
  e.row = row;
  e.button = button;
  e.buttons = buttons;
  return e;
}

Event Event::commandEvent(std::int16_t code) {
  Event e;
  e.kind = EventKind::command;
  e.command = code;
  return e;
}

}  // namespace wolbrin::kit
