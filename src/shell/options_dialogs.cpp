/*
 * Runs the four option dialogs on a shared DialogFrame. Each dialog opens its frame, then reads
 * kit events in a loop of its own; buttonAt turns a click on a bottom button into Enter or Esc, so
 * mouse and keyboard take the same path from there. The palette, mouse speed and tone dialogs
 * write each change into kit.settings() at once and keep opening values for Esc to put back. The
 * shell dialog changes no setting: it closes its frame, lends the terminal to a child process and
 * reports a failed start.
 */
#include "shell/options_dialogs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kit/message_box.h"
#include "kit/palette.h"
#include "shell/fatal_layout.h"
#include "shell/help_window.h"
#include "shell/options_terminal.h"
#include "shell/path_memory.h"

// POSIX leaves this declaration to the program; it hands the parent's environment on to the child.
extern char** environ;

namespace wolbrin {

namespace {

constexpr const char* kEnterButton = "<\xC4\xD9=Eingabe";
constexpr const char* kEscButton = "Esc=Abbruch";
// Both button texts are 11 characters long, and buttonAt uses this one width for the two; a longer
// text would be clickable only in part.
constexpr int kButtonWidth = 11;

// Code page 437 glyph numbers. Those below 32 are control codes in plain text but pictures on the
// screen, so they are drawn with putChar.
constexpr std::uint8_t kMarker = 7;
constexpr std::uint8_t kArrowLeft = 27;
constexpr std::uint8_t kArrowRight = 26;
constexpr std::uint8_t kScaleCell = 176;
constexpr std::uint8_t kScaleMark = 178;
constexpr std::uint8_t kScaleAttr = 0x07;
constexpr std::uint8_t kMarkAttr = 0x01;
constexpr int kScaleSteps = 20;

bool leftPress(const kit::Event& e) {
  return e.kind == kit::EventKind::mouseDown && e.button == kit::button::left;
}

// Pads with blanks on the left; a value wider than the field is printed in full, not cut.
std::string rightAligned(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, value);
  return buf;
}

// A scale of 20 cells between two arrows; `first` is the first cell's column.
void drawScale(kit::Window& w, int row, int first, int position, std::uint8_t arrowAttr) {
  // The arrows sit just outside the cells: with first = 18 the cells fill columns 18 to 37 and the
  // arrows stand at 17 and 38. The click tests in the dialogs rely on this layout.
  w.putChar(first - 1, row, kArrowLeft, arrowAttr);
  for (int i = 1; i <= kScaleSteps; ++i)
    w.putChar(first + i - 1, row, i == position ? kScaleMark : kScaleCell,
              i == position ? kMarkAttr : kScaleAttr);
  w.putChar(first + kScaleSteps, row, kArrowRight, arrowAttr);
}

}  // namespace

// ---------------------------------------------------------------- frame

DialogFrame::DialogFrame(kit::Kit& kit, kit::Rect outer, std::string title, bool standardButtons)
    : kit_(kit),
      window_(kit, outer, kit::WindowStyle{}),
      title_(std::move(title)),
      standardButtons_(standardButtons) {}

// The constructor gives the window only a default style; the real colours are fetched here. The
// cursor is saved before it is hidden, so close can bring back its earlier state.
void DialogFrame::open() {
  const std::uint8_t a = kit_.attr(10);
  window_.setStyle(kit::WindowStyle{kit::FrameStyle::doubleLine, a, a, a, true});
  cursorBefore_ = kit_.screen().cursor();
  window_.open();
  kit_.showCursor(false);
  draw();
}

void DialogFrame::close() {
  // Makes a second close harmless: the saved cursor is not written again over a newer one.
  if (!window_.isOpen()) return;
  window_.close();
  kit_.screen().cursor() = cursorBefore_;
  kit_.touch();
}

// Interior rows count from 1, so the height is also the number of the last row.
int DialogFrame::lastRow() const { return window_.interior().height; }

// Fetches the attributes anew on every call, because the palette may have changed since the last
// one. It also clears the interior, so a dialog must draw its own contents after this call, never
// before.
void DialogFrame::draw() {
  const std::uint8_t a = kit_.attr(10);
  window_.setStyle(kit::WindowStyle{kit::FrameStyle::doubleLine, a, a, a, true});
  window_.drawFrame();
  window_.clear();
  const int width = window_.interior().width;
  if (!title_.empty()) {
    window_.writeText(1, 1, std::string(static_cast<std::size_t>(width), ' '), kit_.attr(12));
    // Centres the title: 19 characters in a width of 43 start at (43 - 19) / 2 + 1 = 13. A title
    // wider than the window would give a column below 1, hence the max on the next line.
    const int col = (width - static_cast<int>(title_.size())) / 2 + 1;
    window_.writeText(std::max(1, col), 1, title_, kit_.attr(13));
    window_.horizontalLine(2);
  }
  window_.horizontalLine(lastRow() - 1);
  if (standardButtons_) {
    window_.writeText(3, lastRow(), kEnterButton, kit_.attr(11));
    window_.writeText(17, lastRow(), kEscButton, kit_.attr(11));
  }
  kit_.touch();
}

// Returns 0 for whatever is not a left press on a button. The buttons cover interior columns 3 to
// 13 and 17 to 27 of the last row, and the comparison is made in screen coordinates, as events
// carry them.
kit::KeyCode DialogFrame::buttonAt(const kit::Event& e) const {
  if (!standardButtons_ || !leftPress(e) || e.row != window_.screenRow(lastRow())) return 0;
  if (e.col >= window_.screenCol(3) && e.col < window_.screenCol(3) + kButtonWidth) return kit::key::enter;
  if (e.col >= window_.screenCol(17) && e.col < window_.screenCol(17) + kButtonWidth) return kit::key::esc;
  return 0;
}

// Folds a plain letter and Alt with that letter into one capital, so 'b', 'B' and Alt-B all give
// 'B'. Other keys and non-key events give 0.
char dialogLetter(const kit::Event& e) {
  if (!e.isKey()) return 0;
  if (e.key >= 'a' && e.key <= 'z') return static_cast<char>(e.key - 'a' + 'A');
  if (e.key >= 'A' && e.key <= 'Z') return static_cast<char>(e.key);
  const char alt = kit::altKeyLetter(e.key);
  return alt >= 'A' && alt <= 'Z' ? alt : 0;
}

// ---------------------------------------------------------------- palette

std::uint16_t paletteDialog(kit::Kit& kit) {
  kit::Settings& s = kit.settings();
  const std::uint16_t opening = s.paletteIndex;
  const bool mono = kit.monochromeAdapter();
  // The marker starts at the palette the kit reports, while Esc restores the stored index; the two
  // are read separately.
  int current = kit.palette();
  DialogFrame frame(kit, {18, 4, 45, 11}, "Farbpalette w\x84hlen");
  kit::Window& w = frame.window();
  auto draw = [&] {
    frame.draw();
    for (int i = 0; i < kit::paletteCount; ++i) {
      const int row = 3 + i;
      w.writeText(10, row, kit::paletteNames[static_cast<std::size_t>(i)]);
      // The marker covers the second character of the name. The seventh, index 6, is then drawn
      // again in another attribute at column 10 + 6, so each name needs at least seven characters.
      if (i == current) w.putChar(11, row, kMarker, kit.attr(10));
      w.putChar(16, row, static_cast<std::uint8_t>(kit::paletteNames[static_cast<std::size_t>(i)][6]),
                kit.attr(15));
    }
  };
  auto choose = [&](int i) {
    // On a monochrome adapter every palette but the monochrome one is refused with a tone.
    if (i < 0 || i >= kit::paletteCount || (mono && i != kit::monochromePalette)) {
      kit.signalTone();
      return;
    }
    if (i == current) return;
    current = i;
    // Stored before the redraw, which fetches its attributes again.
    s.paletteIndex = static_cast<std::uint16_t>(i);
    draw();
  };
  frame.open();
  draw();
  for (;;) {
    const kit::Event e = kit.waitEvent();
    kit::KeyCode k = frame.buttonAt(e);
    if (k == 0 && leftPress(e)) {
      // Screen coordinates of the name list: interior rows 3 to 7 and columns 10 to 32 of a window
      // with its corner at column 18, row 4. They are fixed numbers, so moving the frame means
      // changing them too.
      if (e.row >= 7 && e.row <= 11 && e.col >= 28 && e.col <= 50) choose(e.row - 7);
      continue;
    }
    if (k == 0 && !e.isKey()) continue;
    if (k == 0) k = e.key;
    if (k == kit::key::enter) break;
    if (k == kit::key::esc) {
      s.paletteIndex = opening;
      break;
    }
    // The continue statements go on with the event loop; only keys not handled here fall through
    // to the letters below.
    switch (k) {
      case kit::key::tab:
      case kit::key::down:
        // The list does not wrap: at either end the key sounds the tone and the choice stays.
        if (current == kit::paletteCount - 1) kit.signalTone(); else choose(current + 1);
        continue;
      case kit::key::shiftTab:
      case kit::key::up:
        if (current == 0) kit.signalTone(); else choose(current - 1);
        continue;
      case kit::key::f1:
        showHelp(kit, "FARBPALETTE");
        continue;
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
  }
  frame.close();
  return s.paletteIndex;
}

// ---------------------------------------------------------------- mouse speed

int mouseRatio(int step) { return (299 - 14 * step) / 19; }

void mouseSpeedDialog(kit::Kit& kit, const MouseSpeedSink& sink) {
  kit::Settings& s = kit.settings();
  const std::uint16_t opening = s.mouseSpeed;
  // A stored speed outside 5..100 (a fresh block holds 0) shows the
  // nearest step.
  auto stepOf = [](int speed) { return std::clamp(speed * 19 / 95, 1, kScaleSteps); };
  // Speed 50 gives 50 * 19 / 95 = step 10; a stored 0 is raised to step 1. The setting itself
  // stays untouched until the first change.
  int step = stepOf(opening);
  DialogFrame frame(kit, {19, 5, 45, 12}, "Mausgeschwindigkeit");
  kit::Window& w = frame.window();
  auto send = [&](int st) {
    // Calling an empty std::function would throw, hence the test. Step 1 sends 15 and 30, step 10
    // sends 8 and 16, step 20 sends 1 and 2: the faster the step, the smaller the ratio.
    if (sink) sink(mouseRatio(st), 2 * mouseRatio(st));
  };
  auto draw = [&] {
    frame.draw();
    const std::uint8_t a = kit.attr(10);
    static const char* const picture[] = {"\xDA\xC4\xC2\xC4\xBF", "\xB3 \xB3 \xB3",
                                          "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9"};
    for (int i = 0; i < 4; ++i) w.writeText(5, 4 + i, picture[i]);
    w.writeText(18, 3, "aktuelles Tempo:");
    w.writeText(34, 3, rightAligned(5 * step, 5));
    w.writeText(18, 5, "langsam");
    w.writeText(31, 5, "schnell");
    drawScale(w, 6, 18, step, a);
    // Sending is part of drawing, so the opening step also reaches the sink, before any key is
    // pressed.
    send(step);
  };
  auto change = [&](int to) {
    if (to < 1 || to > kScaleSteps) {
      kit.signalTone();
      return;
    }
    step = to;
    // Five units a step: step 7 stores 35, which stepOf turns back into 7.
    s.mouseSpeed = static_cast<std::uint16_t>(step * 95 / 19);
    draw();
  };
  frame.open();
  draw();
  const int scaleRow = w.screenRow(6);
  for (;;) {
    const kit::Event e = kit.waitEvent();
    kit::KeyCode k = frame.buttonAt(e);
    if (k == 0 && leftPress(e)) {
      if (e.row != scaleRow) continue;
      // Makes the first cell column 1, so the cells are 1 to 20, the left arrow 0 and the right
      // arrow 21.
      const int col = e.col - w.screenCol(18) + 1;
      if (col >= 1 && col <= kScaleSteps) {
        change(col);
      } else if (col == 0 || col == kScaleSteps + 1) {
        // An arrow: once now, again after 6 clock ticks and then every tick
        // while the button stays down.
        const int delta = col == 0 ? -1 : 1;
        change(step + delta);
        const std::uint64_t pressed = kit.clock().nowMs();
        constexpr unsigned tickMs = 55;
        // Runs until a mouse release is polled and drops all other events meanwhile. Repeats begin
        // 330 ms after the first change; at the end of the scale each one only sounds the tone.
        for (;;) {
          const std::optional<kit::Event> next = kit.pollEvent();
          if (next && next->kind == kit::EventKind::mouseUp) break;
          kit.pause(tickMs);
          if (kit.clock().nowMs() - pressed >= 6 * tickMs) change(step + delta);
        }
      }
      continue;
    }
    if (k == 0 && !e.isKey()) continue;
    if (k == 0) k = e.key;
    if (k == kit::key::enter) break;
    if (k == kit::key::esc) {
      // Restores the exact stored value, even one outside the scale, while the sink gets the
      // nearest step.
      s.mouseSpeed = opening;
      send(stepOf(opening));
      break;
    }
    if (k == kit::key::left) change(step - 1);
    else if (k == kit::key::right) change(step + 1);
    else if (k == kit::key::f1) showHelp(kit, "MAUSTEMPO");
    else kit.signalTone();
  }
  frame.close();
}

// ---------------------------------------------------------------- signal tone

void signalToneDialog(kit::Kit& kit) {
  kit::Settings& s = kit.settings();
  // Both values are shown in steps of 50: 320 gives position 6, 0 is raised to 1, and anything
  // above 1000 is held at 20.
  int pos[2] = {std::clamp(s.toneDuration / 50, 1, kScaleSteps),
                std::clamp(s.toneFrequency / 50, 1, kScaleSteps)};
  s.toneDuration = static_cast<std::uint16_t>(50 * pos[0]);
  s.toneFrequency = static_cast<std::uint16_t>(50 * pos[1]);
  // Copied after the rounding above, so Esc goes back to the rounded values: a stored 320 comes
  // back as 300.
  const kit::Settings opening = s;
  int line = 0;  // 0 Dauer, 1 Frequenz, 2 Warnton
  DialogFrame frame(kit, {10, 6, 55, 11}, "Warnton einstellen");
  kit::Window& w = frame.window();
  static const char* const labels[] = {"Dauer:", "Frequenz:", "Warnton:"};
  static const char* const units[] = {"ms", "Hertz"};
  auto draw = [&] {
    frame.draw();
    const std::uint8_t a = kit.attr(10);
    for (int i = 0; i < 3; ++i) w.writeText(3, 3 + 2 * i, labels[i], i == line ? kit.attr(12) : a);
    for (int i = 0; i < 2; ++i) {
      drawScale(w, 3 + 2 * i, 17, pos[i], a);
      w.writeText(40, 3 + 2 * i, rightAligned(50 * pos[i], 5));
      w.writeText(46, 3 + 2 * i, units[i]);
    }
    w.writeText(16, 7, "( ) Aus     ( ) Ein");
    // Columns 17 and 29 are the gaps between the brackets of the text above; any toneOn other than
    // 1 marks "Aus".
    w.putChar(s.toneOn == 1 ? 29 : 17, 7, kMarker, a);
    w.writeText(42, 9, "F4=Test");
  };
  auto apply = [&] {
    s.toneDuration = static_cast<std::uint16_t>(50 * pos[0]);
    s.toneFrequency = static_cast<std::uint16_t>(50 * pos[1]);
    draw();
  };
  // On the third line the direction itself picks the state, left for off and right for on, so
  // there is no end to run into and no tone.
  auto step = [&](int delta) {
    if (line == 2) {
      s.toneOn = delta < 0 ? 0 : 1;
      draw();
      return;
    }
    const int to = pos[line] + delta;
    if (to < 1 || to > kScaleSteps) {
      kit.signalTone();
      return;
    }
    pos[line] = to;
    apply();
  };
  frame.open();
  draw();
  for (;;) {
    const kit::Event e = kit.waitEvent();
    kit::KeyCode k = frame.buttonAt(e);
    if (k == 0 && leftPress(e)) {
      // Turns the click into interior coordinates counted from 1, the same ones draw uses.
      const int row = e.row - w.screenRow(1) + 1;
      const int col = e.col - w.screenCol(1) + 1;
      if (row == 3 || row == 5 || row == 7) {
        line = (row - 3) / 2;
        if (line < 2 && col >= 17 && col < 17 + kScaleSteps) {
          // Column 17 is position 1 and column 36 is position 20.
          pos[line] = col - 16;
          apply();
        } else if (line < 2 && (col == 16 || col == 17 + kScaleSteps)) {
          step(col == 16 ? -1 : 1);
        } else if (line == 2 && col >= 16 && col <= 22) {
          step(-1);
        } else if (line == 2 && col >= 28 && col <= 34) {
          step(1);
        } else {
          // A click beside the controls only moves the highlight to that line.
          draw();
        }
      } else if (row == 9 && col >= 42 && col < 49) {
        kit.signalTone();
      }
      continue;
    }
    if (k == 0 && !e.isKey()) continue;
    if (k == 0) k = e.key;
    if (k == kit::key::enter) break;
    if (k == kit::key::esc) {
      // Only the three tone fields are put back, not the whole settings copy.
      s.toneDuration = opening.toneDuration;
      s.toneFrequency = opening.toneFrequency;
      s.toneOn = opening.toneOn;
      break;
    }
    switch (k) {
      case kit::key::tab: line = (line + 1) % 3; draw(); continue;
      case kit::key::shiftTab: line = (line + 2) % 3; draw(); continue;
      case kit::key::left: step(-1); continue;
      case kit::key::right: step(1); continue;
      case kit::key::f1: showHelp(kit, "WARNTON"); continue;
      default: break;
    }
    switch (dialogLetter(e)) {
      case 'D': line = 0; draw(); break;
      case 'F': line = 1; draw(); break;
      case 'W': line = 2; draw(); break;
      default: kit.signalTone(); break;  // F4 among them: the test
    }
  }
  frame.close();
}

// ---------------------------------------------------------------- shell

std::string shellInterpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as missing, and the next one is tried.
    if (v != nullptr && *v != '\0') return v;
  }
  return "/bin/sh";
}

int runShellInterpreter() {
  // The string must live until the spawn, as argv points into it. The cast is needed because
  // posix_spawn takes non-const argument pointers.
  const std::string path = shellInterpreter();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, and it takes the path as
  // given, without searching PATH.
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return rc;
  int status = 0;
  // A signal can interrupt the wait, so EINTR tries again; otherwise the program would go on while
  // the child still held the terminal. The exit status is not looked at: a shell that ends with an
  // error still gives 0.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void shellDialog(kit::Kit& kit, const std::string& programPath, const ShellRunner& run) {
  DialogFrame frame(kit, {10, 6, 60, 8}, "DOS-Shell");
  kit::Window& w = frame.window();
  frame.open();
  w.writeText(3, 3, "Es wird das Betriebssystem aufgerufen");
  w.writeText(3, 4, "Geben Sie EXIT ein, um zu");
  // The line above ends at column 27, so the text at 28 joins on: "zu" becomes "zum Programm" or
  // is followed by the program's name. The literal is split after \x81 because the "c" would be
  // read as another hex digit.
  if (programPath.empty()) {
    w.writeText(28, 4, "m Programm zur\x81""ckzukehren.");
  } else {
    const std::size_t slash = programPath.rfind('/');
    const std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    w.writeText(28, 4, " " + name + " zur\x81""ckzukehren");
  }
  bool start = false;
  for (;;) {
    const kit::Event e = kit.waitEvent();
    kit::KeyCode k = frame.buttonAt(e);
    if (k == 0 && !e.isKey()) continue;
    if (k == 0) k = e.key;
    if (k == kit::key::enter) {
      start = true;
      break;
    }
    if (k == kit::key::esc) break;
    if (k == kit::key::f1) showHelp(kit, "DOSSHELL");
    else kit.signalTone();
  }
  // Closed before TerminalPause copies the screen, so the picture that comes back no longer holds
  // the dialog.
  frame.close();
  if (!start) return;

  int error = 0;
  {
    // The inner block ends the pause, and so restores the screen and the terminal, before the
    // message box below is drawn.
    TerminalPause pause(kit);
    error = run ? run() : runShellInterpreter();
  }
  if (error == 0) return;
  // The errno is mapped to the program's own error number, which also picks the kind of box: 150
  // and above is an error, below that a notice.
  const int number = fileErrorNumber(error);
  const FatalReport report = fatalReport(number, {}, std::nullopt);
  const std::string text = report.headline + "\r\rFehlernummer    : " + std::to_string(number) +
                           "\rArt des Fehlers : " + report.text;
  kit::messageBox(kit, text, number >= 150 ? kit::MessageKind::error : kit::MessageKind::notice);
}

}  // namespace wolbrin
