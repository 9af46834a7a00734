#include "kit/terminal_console.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "kit/cell_diff.h"
#include "kit/colour_map.h"
#include "kit/terminal_check.h"
#include "kit/terminal_signals.h"

namespace wolbrin::kit {

namespace {

constexpr char mouseTrackingOn[] = "\033[?1002h";
constexpr char mouseTrackingOff[] = "\033[?1002l";
constexpr unsigned curses_escape_delay_ms = 25;

// Escape sequences the terminal library has no call for. Its own output is
// flushed first (refresh), so they arrive in order.
void rawOutput(const char* seq) {
  std::fputs(seq, stdout);
  std::fflush(stdout);
}

std::uint64_t nowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Takes the terminal's size as it is now. The library learns of a new size
// only when it reads input or refreshes after the signal, and reports the
// old one until then; a running conversion reads no input, so a notice shown
// during it would stay after the window is large again. True when the size
// changed (the terminal's contents are then unknown).
bool takeTerminalSize() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  resizeterm(ws.ws_row, ws.ws_col);
  return true;
}

// Curses cursor visibility for a PC cursor: hidden, underline (1) or block (2).
int cursorVisibility(const CursorState& c) {
  if (!c.visible || (c.shapeStart & 0x20) != 0 || c.shapeStart > c.shapeEnd) return 0;
  return c.shapeEnd - c.shapeStart >= 3 ? 2 : 1;
}

}  // namespace

struct TerminalConsole::State {
  SCREEN* term = nullptr;
  ColourDepth depth = ColourDepth::monochrome;
  bool linuxConsole = false;
  bool restored = false;
  bool suspended = false;
  bool tooSmall = false;
  int noticeCols = 0;  // the size the notice names
  int noticeRows = 0;
  bool fullRedraw = true;
  int startCursor = 1;
  int cursorShown = -1;
  Screen model;  // what the program drew last
  Screen shown;  // what the terminal shows
  KeyDecoder decoder;
  std::deque<Event> queue;
  int failedReads = 0;
  TerminalSignals signals;
  std::function<void()> leaveHook;
};

TerminalConsole::TerminalConsole() : state_(std::make_unique<State>()) {}

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (error) *error = "Das Vollbildprogramm braucht ein Terminal.";
    return nullptr;
  }
  if (const std::string refusal = cursorAddressingRefusal(std::getenv("TERM")); !refusal.empty()) {
    if (error) *error = refusal;
    return nullptr;
  }
  std::setlocale(LC_CTYPE, "");
  if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  TerminalSignals::saveLineSettings();

  std::unique_ptr<TerminalConsole> c(new TerminalConsole());
  State& s = *c->state_;
  // Our handlers go in before the library starts, so it keeps its own out.
  s.signals.install();
  set_escdelay(static_cast<int>(curses_escape_delay_ms));
  s.term = newterm(nullptr, stdout, stdin);
  if (s.term == nullptr) {
    s.signals.remove();
    s.restored = true;
    if (error) *error = "Das Terminal kann nicht benutzt werden (TERM pr\xC3\xBC" "fen).";
    return nullptr;
  }
  TerminalSignals::setFullScreenActive(true);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  // No typeahead check: keys typed during a conversion wait unread, and the
  // library would put off every screen update (the progress box, the end of
  // the too-small notice) until they are read.
  typeahead(-1);

  const char* noColor = std::getenv("NO_COLOR");
  const bool noColorSet = noColor != nullptr && noColor[0] != '\0';
  if (has_colors() && !noColorSet) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    s.depth = colourDepth(COLORS, COLOR_PAIRS, false);
    for (int a = 0; a < 256; ++a) {
      const TerminalAttr t = mapAttribute(static_cast<std::uint8_t>(a), s.depth);
      if (t.pair != 0) init_pair(t.pair, t.fg, t.bg);
    }
  }
  const char* term = std::getenv("TERM");
  s.linuxConsole = term != nullptr && std::strncmp(term, "linux", 5) == 0;

  // Common Home/End forms that some terminal descriptions lack.
  define_key("\033[1~", KEY_HOME);
  define_key("\033[7~", KEY_HOME);
  define_key("\033[H", KEY_HOME);
  define_key("\033OH", KEY_HOME);
  define_key("\033[4~", KEY_END);
  define_key("\033[8~", KEY_END);
  define_key("\033[F", KEY_END);
  define_key("\033OF", KEY_END);

  // The library switches on press/release reporting (1000); button-event
  // tracking (1002) must come after it, as the last mode set wins.
  mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
  mouseinterval(0);

  s.startCursor = curs_set(0);
  if (s.startCursor == ERR) s.startCursor = 1;
  s.cursorShown = 0;

  erase();
  refresh();
  rawOutput(mouseTrackingOn);
  return c;
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::restore() {
  State& s = *state_;
  if (s.restored) return;
  s.restored = true;
  refresh();
  rawOutput(mouseTrackingOff);
  if (s.linuxConsole) rawOutput("\033[10]\033[11]");  // the console's own bell pitch and length
  mousemask(0, nullptr);
  curs_set(s.startCursor);
  endwin();
  std::fflush(stdout);
  delscreen(s.term);
  s.term = nullptr;
  TerminalSignals::setFullScreenActive(false);
  s.signals.remove();
}

void TerminalConsole::setLeaveHook(std::function<void()> hook) { state_->leaveHook = std::move(hook); }

void TerminalConsole::leave() {
  restore();
  if (state_->leaveHook) state_->leaveHook();
  std::exit(0);
}

namespace {

// A safe point: runs the hooks for a termination signal that came in, gives
// the terminal back and lets the signal end the program.
void handlePendingSignal(TerminalConsole& console) {
  static bool handling = false;  // a hook that draws must not start this again
  const int sig = TerminalSignals::pending();
  if (sig == 0 || handling) return;
  handling = true;
  TerminalSignals::runTerminationHooks();
  console.restore();
  TerminalSignals::endBy(sig);
}

}  // namespace

void TerminalConsole::showTooSmallNotice(int cols, int rows) {
  State& s = *state_;
  if (s.tooSmall && s.noticeCols == cols && s.noticeRows == rows) return;
  s.tooSmall = true;
  s.noticeCols = cols;
  s.noticeRows = rows;
  erase();
  attrset(A_NORMAL);
  const std::vector<std::string> lines = tooSmallNotice(cols, rows);
  for (std::size_t i = 0; i < lines.size(); ++i) mvaddstr(static_cast<int>(i), 0, lines[i].c_str());
  curs_set(0);
  s.cursorShown = 0;
  refresh();
}

void TerminalConsole::present(const Screen& screen) {
  State& s = *state_;
  if (s.restored) return;
  if (s.suspended) {
    s.model = screen;
    return;
  }
  handlePendingSignal(*this);
  s.model = screen;
  if (takeTerminalSize()) s.fullRedraw = true;
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < screenRows || cols < screenColumns) {
    showTooSmallNotice(cols, rows);
    return;
  }
  if (s.tooSmall) {
    s.tooSmall = false;
    s.fullRedraw = true;
  }
  if (s.fullRedraw) {
    erase();
    clearok(stdscr, TRUE);
  }
  for (const ChangedCell& cell : changedCells(screen, s.shown, s.fullRedraw, s.depth)) {
    const wchar_t text[2] = {static_cast<wchar_t>(cell.ch), 0};
    attr_t a = A_NORMAL;
    if (cell.attr.bold) a |= A_BOLD;
    if (cell.attr.underline) a |= A_UNDERLINE;
    if (cell.attr.reverse) a |= A_REVERSE;
    cchar_t cc;
    setcchar(&cc, text, a, s.depth == ColourDepth::monochrome ? 0 : cell.attr.pair, nullptr);
    mvadd_wch(cell.row - 1, cell.col - 1, &cc);  // the bottom right cell reports ERR but is written
  }
  s.shown = screen;
  s.fullRedraw = false;
  const CursorState& cur = screen.cursor();
  const int vis = cursorVisibility(cur);
  if (vis != s.cursorShown) {
    curs_set(vis);
    s.cursorShown = vis;
  }
  if (vis != 0) move(cur.row - 1, cur.col - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

std::optional<Event> TerminalConsole::readEvent(int timeoutMs) {
  State& s = *state_;
  if (s.restored || s.suspended) {
    // Waiting for a key that can never come would hang the program.
    if (timeoutMs < 0) throw std::runtime_error("terminal not held by the program");
    return std::nullopt;
  }
  const std::uint64_t start = nowMs();
  for (;;) {
    handlePendingSignal(*this);
    if (!s.queue.empty()) {
      Event e = s.queue.front();
      s.queue.pop_front();
      return e;
    }
    const std::uint64_t now = nowMs();
    for (const Event& e : s.decoder.expire(now)) s.queue.push_back(e);
    if (!s.queue.empty()) continue;

    const std::uint64_t end = start + static_cast<std::uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    int wait = timeoutMs < 0 ? -1 : static_cast<int>(end > now ? end - now : 0);
    if (auto d = s.decoder.deadline()) {
      const int untilDeadline = *d > now ? static_cast<int>(*d - now) : 0;
      wait = wait < 0 ? untilDeadline : std::min(wait, untilDeadline);
    }
    wtimeout(stdscr, wait);
    wint_t wch = 0;
    errno = 0;
    const int r = wget_wch(stdscr, &wch);
    const std::uint64_t t = nowMs();
    std::vector<Event> events;
    if (r == ERR) {
      // A blocking read that fails again and again without a signal means
      // the terminal is gone: end as if it had hung up.
      if (wait < 0 && errno != EINTR && TerminalSignals::pending() == 0 && ++s.failedReads >= 10)
        TerminalSignals::notePending(SIGHUP);
      if (timeoutMs >= 0 && t >= end) {  // a held Esc is settled on a later call
        return std::nullopt;
      }
      continue;
    }
    s.failedReads = 0;
    if (r == KEY_CODE_YES && wch == KEY_RESIZE) {
      s.fullRedraw = true;
      present(s.model);
      continue;
    }
    if (r == KEY_CODE_YES && wch == KEY_MOUSE) {
      MEVENT me;
      if (getmouse(&me) != OK) continue;
      events = s.decoder.feed(RawInput::mouse(me.x, me.y, me.bstate, t));
    } else if (r == KEY_CODE_YES) {
      events = s.decoder.feed(RawInput::libraryKey(static_cast<int>(wch), t));
    } else {
      events = s.decoder.feed(RawInput::character(static_cast<char32_t>(wch), t));
    }
    // A notice shown before may be out of date by now (the window was made
    // larger while nothing looked): the size decides, not the notice.
    if (s.tooSmall) present(s.model);
    if (s.tooSmall) {  // nothing of the program can be seen to act on, but q leaves
      for (const Event& e : events)
        if (e.isKey() && isLeaveKey(e.key)) leave();
      continue;
    }
    for (const Event& e : events) {
      // Presses and moves outside the 80 x 25 screen belong to no window;
      // releases pass, so that a drag that ends out there still ends.
      const bool outside = e.col > screenColumns || e.row > screenRows;
      if ((e.kind == EventKind::mouseMove || e.kind == EventKind::mouseDown) && outside) continue;
      s.queue.push_back(e);
    }
  }
}

void TerminalConsole::tone(unsigned frequencyHz, unsigned durationMs) {
  State& s = *state_;
  if (s.restored) return;
  if (s.linuxConsole) {
    char seq[48];
    std::snprintf(seq, sizeof seq, "\033[10;%u]\033[11;%u]", frequencyHz, durationMs);
    rawOutput(seq);
  }
  beep();
}

void TerminalConsole::suspend() {
  State& s = *state_;
  if (s.restored || s.suspended) return;
  s.suspended = true;
  refresh();
  rawOutput(mouseTrackingOff);
  mousemask(0, nullptr);
  curs_set(1);
  endwin();
  rawOutput("\033[0m\033[H\033[2J");
  TerminalSignals::setFullScreenActive(false);
  // A child inherits ignored signals; give it Ctrl-C back.
  s.signals.remove();
}

void TerminalConsole::resume() {
  State& s = *state_;
  if (s.restored || !s.suspended) return;
  s.suspended = false;
  s.signals.install();
  TerminalSignals::setFullScreenActive(true);
  refresh();  // back to the program's terminal mode
  mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
  refresh();
  rawOutput(mouseTrackingOn);
  s.cursorShown = -1;
  s.fullRedraw = true;
  s.shown = Screen{};
  present(s.model);
}

bool TerminalConsole::monochrome() const { return state_->depth == ColourDepth::monochrome; }

}  // namespace wolbrin::kit
