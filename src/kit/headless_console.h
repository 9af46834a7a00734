// A console without a terminal for tests: events come from a script, and the
// last screen shown, the number of frames and the tones are kept to look at.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "kit/console.h"

namespace wolbrin::kit {

// Thrown when a wait for an event finds the script empty, so a test that
// expects more input than it gave fails instead of hanging.
struct InputExhausted : std::runtime_error {
  InputExhausted() : std::runtime_error("headless console: no more scripted events") {}
};

struct ToneRecord {
  unsigned frequencyHz;
  unsigned durationMs;
  bool operator==(const ToneRecord&) const = default;
};

class HeadlessConsole final : public Console {
 public:
  explicit HeadlessConsole(bool monochrome = false) : monochrome_(monochrome) {}

  void push(const Event& e) { events_.push_back(e); }
  void pushKey(KeyCode k, std::uint8_t shiftState = 0) { push(Event::keyPress(k, shiftState)); }
  void pushKeys(std::initializer_list<KeyCode> keys);
  void pushText(std::string_view cp437);  // one key event per character
  void pushAltLetter(char letter);
  // A left-button click: press and release at the cell.
  void pushClick(int col, int row);
  void pushMouse(EventKind kind, int col, int row, std::uint8_t button = button::left);
  std::size_t pending() const { return events_.size(); }

  const Screen& shown() const { return shown_; }
  // The screen as it was shown when the i-th event (from 0) was read, so a
  // test can look at a box that is closed again by the time it returns.
  const Screen& shownAtRead(std::size_t i) const { return atReads_.at(i); }
  std::size_t readCount() const { return atReads_.size(); }
  int presentCount() const { return presents_; }
  const std::vector<ToneRecord>& tones() const { return tones_; }
  void clearTones() { tones_.clear(); }

  void present(const Screen& screen) override;
  std::optional<Event> readEvent(int timeoutMs) override;
  void tone(unsigned frequencyHz, unsigned durationMs) override;
  bool monochrome() const override { return monochrome_; }

 private:
  bool monochrome_;
  std::deque<Event> events_;
  std::uint8_t held_ = 0;
  Screen shown_;
  std::vector<Screen> atReads_;
  int presents_ = 0;
  std::vector<ToneRecord> tones_;
};

}  // namespace wolbrin::kit
