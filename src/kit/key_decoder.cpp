/*
 * Turns raw terminal input into kit events: library keys, characters and mouse reports enter
 * through feed, which returns none, one or several events in order. The decoder carries two pieces
 * of state between calls, the time of an Esc that may still be an Alt prefix and the set of held
 * mouse buttons, so inputs must reach one decoder in time order. When nothing follows an Esc,
 * deadline tells when to call expire, which then delivers it as a key.
 */
#include "kit/key_decoder.h"

#include <curses.h>

#include "platform/cp437.h"

namespace wolbrin::kit {

namespace {

struct LibraryKey {
  int libraryKey;
  KeyCode code;
  std::uint8_t shift;
};

// The keypad keys' other names (KEY_A1 ... KEY_C3, KEY_FIND, KEY_SELECT) are
// what some terminals send for Home, PgUp, End and PgDn.
const LibraryKey libraryKeys[] = {
    {KEY_BTAB, key::shiftTab, shift::leftShift},
    {KEY_HOME, key::home, 0},
    {KEY_A1, key::home, 0},
    {KEY_FIND, key::home, 0},
    {KEY_SHOME, key::home, shift::leftShift},
    {KEY_UP, key::up, 0},
    {KEY_SR, key::up, shift::leftShift},
    {KEY_PPAGE, key::pgUp, 0},
    {KEY_A3, key::pgUp, 0},
    {KEY_LEFT, key::left, 0},
    {KEY_SLEFT, key::left, shift::leftShift},
    {KEY_B2, static_cast<KeyCode>(256 + 0x4C), 0},
    {KEY_RIGHT, key::right, 0},
    {KEY_SRIGHT, key::right, shift::leftShift},
    {KEY_END, key::end, 0},
    {KEY_C1, key::end, 0},
    {KEY_SELECT, key::end, 0},
    {KEY_SEND, key::end, shift::leftShift},
    {KEY_DOWN, key::down, 0},
    {KEY_SF, key::down, shift::leftShift},
    {KEY_NPAGE, key::pgDn, 0},
    {KEY_C3, key::pgDn, 0},
    {KEY_IC, key::ins, 0},
    {KEY_SIC, key::ins, shift::leftShift},
    {KEY_DC, key::del, 0},
    {KEY_SDC, key::del, shift::leftShift},
    {KEY_BACKSPACE, key::backspace, 0},
    {KEY_ENTER, key::enter, 0},
};

const LibraryKey* findLibraryKey(int k) {
  for (const LibraryKey& entry : libraryKeys) {
    if (entry.libraryKey == k) return &entry;
  }
  return nullptr;
}

// Function keys: F1-F10, F11/F12, and F13-F22, which terminals send for Shift-F1..F10.
bool functionKey(int k, KeyCode* code, std::uint8_t* shiftState) {
  if (k >= KEY_F(1) && k <= KEY_F(10)) {
    *code = key::function(k - KEY_F(0));
    *shiftState = 0;
    return true;
  }
  if (k == KEY_F(11) || k == KEY_F(12)) {
    *code = k == KEY_F(11) ? key::f11 : key::f12;
    *shiftState = 0;
    return true;
  }
  if (k >= KEY_F(13) && k <= KEY_F(22)) {
    *code = static_cast<KeyCode>(key::shiftF1 + (k - KEY_F(13)));
    *shiftState = shift::leftShift;
    return true;
  }
  return false;
}

bool libraryKeyEvent(int k, KeyCode* code, std::uint8_t* shiftState) {
  if (functionKey(k, code, shiftState)) return true;
  if (const LibraryKey* entry = findLibraryKey(k)) {
    *code = entry->code;
    *shiftState = entry->shift;
    return true;
  }
  return false;
}

// The KeyCode of a typed character, or 0 when there is none.
KeyCode characterCode(char32_t cp) {
  if (cp == 0) return 0;
  if (cp == 127) return key::backspace;  // what most terminals send for Backspace
  if (cp == 10) return key::enter;
  if (cp < 32) return static_cast<KeyCode>(cp);  // Ctrl+letter, Tab, Enter, Backspace
  const int byte = unicodeToCp437(cp);
  // KeyCode 0 means no key, so a result of 0 or less is not passed on as a character.
  if (byte <= 0) return 0;
  return static_cast<KeyCode>(byte);
}

struct MouseButton {
  std::uint8_t kit;
  mmask_t pressed, released, clicked;
};
const MouseButton mouseButtons[] = {
    {button::left, BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED},
    {button::middle, BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED},
    {button::right, BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED},
};

}  // namespace

KeyCode keyCodeOfLibraryKey(int k) {
  KeyCode code = 0;
  std::uint8_t s = 0;
  return libraryKeyEvent(k, &code, &s) ? code : 0;
}

std::vector<Event> KeyDecoder::decodeMouse(const RawInput& in) {
  std::vector<Event> out;
  // Curses counts cells from 0, the kit from 1.
  const int col = in.x + 1, row = in.y + 1;
  const mmask_t b = static_cast<mmask_t>(in.bstate);
  bool any = false;
  for (const MouseButton& m : mouseButtons) {
    // A press that comes with the motion bit, or for a button already held, gives no mouseDown, so
    // a drag is not seen as a string of new clicks.
    if ((b & m.pressed) && !(b & REPORT_MOUSE_POSITION) && !(buttons_ & m.kit)) {
      buttons_ |= m.kit;
      out.push_back(Event::mouse(EventKind::mouseDown, col, row, m.kit, buttons_));
      any = true;
    }
    if (b & m.clicked) {  // a press and release reported as one
      buttons_ |= m.kit;
      out.push_back(Event::mouse(EventKind::mouseDown, col, row, m.kit, buttons_));
      buttons_ &= static_cast<std::uint8_t>(~m.kit);
      out.push_back(Event::mouse(EventKind::mouseUp, col, row, m.kit, buttons_));
      any = true;
    }
    if (b & m.released) {
      buttons_ &= static_cast<std::uint8_t>(~m.kit);
      out.push_back(Event::mouse(EventKind::mouseUp, col, row, m.kit, buttons_));
      any = true;
    }
  }
  // Motion (with or without a held button), and a press report for a button
  // already held, which some terminals send while dragging.
  if (!any) out.push_back(Event::mouse(EventKind::mouseMove, col, row, 0, buttons_));
  return out;
}

std::vector<Event> KeyDecoder::feed(const RawInput& in) {
  // Expiring first settles an old Esc by this input's own time. With a delay of 50 ms and Esc at
  // 100, an x at 149 becomes Alt+X, while at 150 it gives Esc and then a plain x.
  std::vector<Event> out = expire(in.timeMs);
  const bool altPending = escAt_.has_value();
  escAt_.reset();

  if (in.kind == RawInput::Kind::mouse) {
    if (altPending) out.push_back(Event::keyPress(key::esc));
    for (const Event& e : decodeMouse(in)) out.push_back(e);
    return out;
  }
  if (in.kind == RawInput::Kind::libraryKey) {
    KeyCode code = 0;
    std::uint8_t s = 0;
    if (libraryKeyEvent(static_cast<int>(in.value), &code, &s)) {
      // Esc before a known key adds the Alt bit and keeps any Shift bit from the table.
      out.push_back(Event::keyPress(code, static_cast<std::uint8_t>(s | (altPending ? shift::alt : 0))));
    } else if (altPending) {
      out.push_back(Event::keyPress(key::esc));
    }
    return out;
  }
  const char32_t cp = in.value;
  if (cp == 27) {
    // A second Esc releases the first as a key and starts a new wait, so it can itself become the
    // Alt prefix.
    if (altPending) out.push_back(Event::keyPress(key::esc));
    escAt_ = in.timeMs;
    return out;
  }
  if (altPending) {
    // The range check must precede the cast: U+0161 cut to 8 bits would be 0x61 and pass for the
    // letter a.
    if (cp < 128 && altKeyCode(static_cast<char>(cp)) != 0) {
      out.push_back(Event::keyPress(altKeyCode(static_cast<char>(cp)), shift::alt));
    } else if (const KeyCode code = characterCode(cp); code != 0) {
      // Characters without an Alt scan code keep their own code, so Esc then Enter gives 13 with
      // the Alt bit.
      out.push_back(Event::keyPress(code, shift::alt));
    } else {
      // The character has no key code and is dropped, but the Esc that was typed is still
      // delivered.
      out.push_back(Event::keyPress(key::esc));
    }
    return out;
  }
  if (const KeyCode code = characterCode(cp); code != 0) out.push_back(Event::keyPress(code));
  return out;
}

std::vector<Event> KeyDecoder::expire(std::uint64_t nowMs) {
  std::vector<Event> out;
  // The limit is inclusive and matches deadline, so a call at exactly that time releases the Esc.
  // The reset keeps it from being delivered twice.
  if (escAt_ && nowMs >= *escAt_ + escapeDelayMs_) {
    escAt_.reset();
    out.push_back(Event::keyPress(key::esc));
  }
  return out;
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  if (!escAt_) return std::nullopt;
  return *escAt_ + escapeDelayMs_;
}

std::vector<Event> decodeInputs(const std::vector<RawInput>& inputs, std::uint64_t endMs,
                                unsigned escapeDelayMs) {
  // A new decoder for each call means that no held button or waiting Esc carries over from an
  // earlier list.
  KeyDecoder d(escapeDelayMs);
  std::vector<Event> out;
  for (const RawInput& in : inputs) {
    for (const Event& e : d.feed(in)) out.push_back(e);
  }
  // An Esc left at the end of the list comes out only when endMs has reached its deadline.
  for (const Event& e : d.expire(endMs)) out.push_back(e);
  return out;
}

}  // namespace wolbrin::kit
