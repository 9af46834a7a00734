/*
 * Plays scripted events back in order and copies the screen at each successful read, which pairs
 * every event with what was on display when it was taken.
 */
#include "kit/headless_console.h"

namespace wolbrin::kit {

void HeadlessConsole::pushKeys(std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) pushKey(k);
}

void HeadlessConsole::pushText(std::string_view cp437) {
  for (char c : cp437) pushKey(static_cast<std::uint8_t>(c));
}

void HeadlessConsole::pushAltLetter(char letter) { pushKey(altKeyCode(letter), shift::alt); }

void HeadlessConsole::pushClick(int col, int row) {
  pushMouse(EventKind::mouseDown, col, row);
  pushMouse(EventKind::mouseUp, col, row);
}

void HeadlessConsole::pushMouse(EventKind kind, int col, int row, std::uint8_t b) {
  // Keep the held buttons the way a real mouse reports them.
  if (kind == EventKind::mouseDown) held_ |= b;
  // Cleared before the event is built, so buttons holds what is still down: a lone left click
  // reports 1 on the press and 0 on the release.
  if (kind == EventKind::mouseUp) held_ &= static_cast<std::uint8_t>(~b);
  push(Event::mouse(kind, col, row, kind == EventKind::mouseMove ? 0 : b, held_));
}

void HeadlessConsole::present(const Screen& screen) {
  shown_ = screen;
  ++presents_;
}

std::optional<Event> HeadlessConsole::readEvent(int timeoutMs) {
  if (events_.empty()) {
    // Nothing can arrive while waiting on an empty script, so a timeout of 0 or more returns at
    // once without a pause.
    if (timeoutMs < 0) throw InputExhausted();
    return std::nullopt;
  }
  Event e = events_.front();
  events_.pop_front();
  atReads_.push_back(shown_);
  return e;
}

void HeadlessConsole::tone(unsigned frequencyHz, unsigned durationMs) {
  tones_.push_back(ToneRecord{frequencyHz, durationMs});
}

}  // namespace wolbrin::kit
