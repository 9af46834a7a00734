// Key codes and the events of the window kit's event source.
//
// A KeyCode is the character code (1..255, code page 437) for keys that have
// one, and 256 plus the PC keyboard scan code for the others. Alt+letter keys
// follow the same rule (256 plus the letter's scan code) and also carry the
// Alt bit in the shift state.
#pragma once

#include <cstdint>

namespace wolbrin::kit {

using KeyCode = std::uint16_t;

namespace key {
inline constexpr KeyCode backspace = 8;
inline constexpr KeyCode tab = 9;
inline constexpr KeyCode enter = 13;
inline constexpr KeyCode esc = 27;
inline constexpr KeyCode shiftTab = 271;
inline constexpr KeyCode f1 = 315;  // F1..F10 are 315..324
inline constexpr KeyCode f10 = 324;
inline constexpr KeyCode home = 327;
inline constexpr KeyCode up = 328;
inline constexpr KeyCode pgUp = 329;
inline constexpr KeyCode left = 331;
inline constexpr KeyCode right = 333;
inline constexpr KeyCode end = 335;
inline constexpr KeyCode down = 336;
inline constexpr KeyCode pgDn = 337;
inline constexpr KeyCode ins = 338;
inline constexpr KeyCode del = 339;
inline constexpr KeyCode shiftF1 = 340;  // Shift-F1..F10 are 340..349
inline constexpr KeyCode f11 = 389;
inline constexpr KeyCode f12 = 390;

constexpr KeyCode function(int n) { return static_cast<KeyCode>(f1 + n - 1); }  // n = 1..10
}  // namespace key

// The KeyCode of Alt together with a letter (either case) or digit, or 0 for
// any other character.
KeyCode altKeyCode(char c);
// The upper-case letter or digit of an Alt key code, or 0 when it is none.
char altKeyLetter(KeyCode code);

// Shift state bits, as the PC keyboard reports them.
namespace shift {
inline constexpr std::uint8_t rightShift = 0x01;
inline constexpr std::uint8_t leftShift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
}  // namespace shift

// Mouse button bits.
namespace button {
inline constexpr std::uint8_t left = 0x01;
inline constexpr std::uint8_t right = 0x02;
inline constexpr std::uint8_t middle = 0x04;
}  // namespace button

enum class EventKind : std::uint8_t {
  none,
  key,          // key, shift
  mouseMove,    // col, row, buttons (the buttons held during the move)
  mouseDown,    // col, row, button (pressed), buttons (held after it)
  mouseUp,      // col, row, button (released), buttons (held after it)
  altPressed,   // Alt pressed alone; never sent by a terminal (see README)
  altReleased,  // Alt released without another key; never sent by a terminal
  command,      // command: the code of a chosen menu entry
};

struct Event {
  EventKind kind = EventKind::none;
  KeyCode key = 0;
  std::uint8_t shift = 0;
  int col = 0;  // 1-based screen cell of mouse events
  int row = 0;
  std::uint8_t button = 0;
  std::uint8_t buttons = 0;
  std::int16_t command = 0;

  bool isKey() const { return kind == EventKind::key; }
  bool isKey(KeyCode k) const { return kind == EventKind::key && key == k; }
  bool isCommand() const { return kind == EventKind::command; }

  static Event keyPress(KeyCode k, std::uint8_t shiftState = 0);
  static Event mouse(EventKind kind, int col, int row, std::uint8_t button, std::uint8_t buttons);
  static Event commandEvent(std::int16_t code);
};

}  // namespace wolbrin::kit
