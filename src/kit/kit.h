// The window kit's context: the screen model, the console that shows it, the
// clock, the user settings and the event source. One Kit lives for the whole
// run; windows, the menu bar and the message box draw through it.
//
// Output to the console is rate-limited: drawing marks the screen changed and
// refresh() shows it at most every refreshIntervalMs; waiting for input and
// pausing always show the screen first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/console.h"
#include "kit/event.h"
#include "kit/palette.h"
#include "kit/screen.h"

namespace wolbrin::kit {

// A failing kit operation, for the fatal error report: number 0 is success.
struct KitError {
  int number = 0;
  std::string operation;  // e.g. "i_MnuInsList"
  std::string unit;       // the kit unit, e.g. "kit/menu_bar"
  bool ok() const { return number == 0; }
};

class Kit {
 public:
  static constexpr unsigned refreshIntervalMs = 40;  // at most 25 frames a second

  Kit(Console& console, Clock& clock);
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Clock& clock() { return clock_; }
  Console& console() { return console_; }

  // The video mode check: true on the monochrome adapter.
  bool monochromeAdapter() const { return monochrome_; }

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  // The palette in use (effectivePalette of the settings) and a slot's attribute in it.
  int palette() const;
  std::uint8_t attr(PaletteSlot slot) const;

  // The attribute of window shadows (07 on the monochrome adapter, 08 otherwise).
  std::uint8_t shadowAttr() const { return monochrome_ ? 0x07 : 0x08; }

  // Shows the screen when the last output is older than refreshIntervalMs.
  void refresh();
  // Shows the screen now (when it changed).
  void flush();
  // Marks the screen changed. refresh() and flush() always show the whole
  // screen (the console sends only changed cells), so callers that write to
  // screen() directly only need to call refresh() now and then.
  void touch() { dirty_ = true; }

  // Shows the screen, then waits for the next event.
  Event waitEvent();
  // An event if one is waiting, without waiting.
  std::optional<Event> pollEvent();
  // Waits until a key event arrives; other events are dropped.
  Event waitKey();

  // Shows the screen, then pauses (in real time with the system clock).
  void pause(unsigned ms);

  // The signal tone: toneFrequency Hz for toneDuration ms when toneOn is 1.
  void signalTone();
  // The configured tone whatever toneOn says (the questions that insist).
  void configuredTone();
  void tone(unsigned frequencyHz, unsigned durationMs);

  // The mouse cursor's visibility. A terminal shows its own pointer, so this
  // is only a state the program keeps; mouse events come either way.
  void showMouse() { mouseShown_ = true; }
  void hideMouse() { mouseShown_ = false; }
  bool mouseShown() const { return mouseShown_; }

  // Shows the screen, then lends the terminal to another program; resume
  // takes it back and shows the screen model again (see Console::suspend).
  void suspendTerminal();
  void resumeTerminal();

  // F1 where the kit waits (the menu bar, the message box) and in the
  // program's own prompts and questions: the program's help for a context
  // name. Without a handler F1 is an ordinary key.
  using HelpHandler = std::function<void(std::string_view context)>;
  void setHelpHandler(HelpHandler handler) { helpHandler_ = std::move(handler); }
  bool hasHelp() const { return static_cast<bool>(helpHandler_); }
  // Runs the handler for the context and puts the text cursor back as it
  // was; false (nothing shown) without a handler or while a help request is
  // running already, so that F1 in a box the help shows cannot nest.
  bool help(std::string_view context);

  // Text cursor helpers on screen coordinates.
  void setCursor(int col, int row);
  void showCursor(bool visible);
  void setCursorShape(std::uint8_t start, std::uint8_t end);

 private:
  Console& console_;
  Clock& clock_;
  Screen screen_;
  Settings settings_;
  bool monochrome_ = false;
  bool dirty_ = true;
  bool mouseShown_ = false;
  std::uint64_t lastPresentMs_ = 0;
  bool presentedOnce_ = false;
  HelpHandler helpHandler_;
  bool inHelp_ = false;
};

}  // namespace wolbrin::kit
