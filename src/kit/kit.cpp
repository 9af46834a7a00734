/*
 * Holds the screen model and passes it to the console in two ways: refresh() may skip a frame,
 * flush() always presents. Waiting, pausing and lending the terminal flush first, while polling
 * only refreshes, so a busy loop stays rate-limited. Input comes back from the console as events,
 * and help() runs a handler that may itself draw and wait through the same Kit.
 */
#include "kit/kit.h"

namespace wolbrin::kit {

Kit::Kit(Console& console, Clock& clock)
    : console_(console), clock_(clock), monochrome_(console.monochrome()) {
  settings_ = defaultSettings(monochrome_);
  if (monochrome_) {
    screen_.cursor().shapeStart = 12;
    screen_.cursor().shapeEnd = 13;
  }
  screen_.clear(0x07);
}

int Kit::palette() const { return effectivePalette(settings_.paletteIndex, monochrome_); }

std::uint8_t Kit::attr(PaletteSlot slot) const { return paletteAttr(palette(), slot); }

void Kit::refresh() {
  // The console outputs only changed cells, so a refresh of an unchanged
  // screen is cheap; the interval keeps a fast writer from flooding it.
  const std::uint64_t now = clock_.nowMs();
  // The first frame always passes. With the last one at 1000 ms, a call at 1039 returns and one at
  // 1040 shows; a skipped frame is not queued, so a later call must show it.
  if (presentedOnce_ && now - lastPresentMs_ < refreshIntervalMs) return;
  flush();
}

void Kit::flush() {
  console_.present(screen_);
  dirty_ = false;
  presentedOnce_ = true;
  lastPresentMs_ = clock_.nowMs();
}

Event Kit::waitEvent() {
  flush();
  for (;;) {
    if (auto e = console_.readEvent(-1)) return *e;
  }
}

std::optional<Event> Kit::pollEvent() {
  refresh();
  return console_.readEvent(0);
}

Event Kit::waitKey() {
  for (;;) {
    Event e = waitEvent();
    if (e.isKey()) return e;
  }
}

void Kit::pause(unsigned ms) {
  flush();
  clock_.sleepMs(ms);
}

void Kit::signalTone() {
  if (settings_.toneOn == 1) configuredTone();
}

void Kit::configuredTone() { tone(settings_.toneFrequency, settings_.toneDuration); }

void Kit::tone(unsigned frequencyHz, unsigned durationMs) { console_.tone(frequencyHz, durationMs); }

void Kit::suspendTerminal() {
  // resume() shows the console's last screen again, so that has to be the current one.
  flush();
  console_.suspend();
}

void Kit::resumeTerminal() {
  console_.resume();
  flush();
}

bool Kit::help(std::string_view context) {
  if (!helpHandler_ || inHelp_) return false;
  inHelp_ = true;
  const CursorState cursor = screen_.cursor();
  try {
    helpHandler_(context);
  } catch (...) {
    // Without this reset, a handler that throws would leave help() refusing every later request.
    inHelp_ = false;
    throw;
  }
  inHelp_ = false;
  screen_.cursor() = cursor;
  touch();
  return true;
}

void Kit::setCursor(int col, int row) {
  screen_.cursor().col = col;
  screen_.cursor().row = row;
  touch();
}

void Kit::showCursor(bool visible) {
  screen_.cursor().visible = visible;
  touch();
}

void Kit::setCursorShape(std::uint8_t start, std::uint8_t end) {
  screen_.cursor().shapeStart = start;
  screen_.cursor().shapeEnd = end;
  touch();
}

}  // namespace wolbrin::kit
