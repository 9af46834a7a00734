// Turns what the terminal library delivers (wide characters, its key codes
// and mouse reports, each with its arrival time) into kit events. A pure
// state machine: no terminal, no clock of its own, so it is tested by tables.
//
// Rules: an Esc followed within the escape delay by a character is Alt plus
// that character (terminals send Alt+letter as Esc, letter); an Esc with
// nothing after it within the delay is the Esc key. Typed characters become
// their code-page-437 byte; characters without one give no event. Both
// Backspace codes (8 and 127) and the library's backspace key give 8; Enter
// (13, 10 or the keypad Enter) gives 13.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/event.h"

namespace wolbrin::kit {

struct RawInput {
  enum class Kind : std::uint8_t { character, libraryKey, mouse };
  Kind kind = Kind::character;
  std::uint32_t value = 0;   // code point, or the library's key number (KEY_...)
  int x = 0, y = 0;          // mouse: 0-based terminal cell
  std::uint64_t bstate = 0;  // mouse: the library's button state bits
  std::uint64_t timeMs = 0;

  static RawInput character(char32_t cp, std::uint64_t t) { return {Kind::character, cp, 0, 0, 0, t}; }
  static RawInput libraryKey(int k, std::uint64_t t) {
    return {Kind::libraryKey, static_cast<std::uint32_t>(k), 0, 0, 0, t};
  }
  static RawInput mouse(int x, int y, std::uint64_t bstate, std::uint64_t t) {
    return {Kind::mouse, 0, x, y, bstate, t};
  }
};

// The KeyCode of one library key number, or 0 when the kit has none for it.
KeyCode keyCodeOfLibraryKey(int libraryKey);

class KeyDecoder {
 public:
  static constexpr unsigned defaultEscapeDelayMs = 25;
  explicit KeyDecoder(unsigned escapeDelayMs = defaultEscapeDelayMs) : escapeDelayMs_(escapeDelayMs) {}

  // The events completed by one input (possibly none, e.g. a held Esc).
  std::vector<Event> feed(const RawInput& input);
  // The events due at nowMs without new input: a held Esc once its delay passed.
  std::vector<Event> expire(std::uint64_t nowMs);
  // When a held Esc becomes the Esc key, if one is held.
  std::optional<std::uint64_t> deadline() const;
  // The mouse buttons held now.
  std::uint8_t buttonsHeld() const { return buttons_; }

 private:
  std::vector<Event> decodeMouse(const RawInput& input);
  unsigned escapeDelayMs_;
  std::optional<std::uint64_t> escAt_;
  std::uint8_t buttons_ = 0;
};

// Decodes a whole sequence and then the expiry at endMs.
std::vector<Event> decodeInputs(const std::vector<RawInput>& inputs, std::uint64_t endMs,
                                unsigned escapeDelayMs = KeyDecoder::defaultEscapeDelayMs);

}  // namespace wolbrin::kit
