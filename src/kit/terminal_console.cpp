#include "kit/terminal_console.h"

#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "kit/colour_map.h"
#include "platform/cp437.h"

namespace wolbrin::kit {

namespace {

// Put back by the crash and second-signal path, which may only use
// async-signal-safe calls: leave mouse tracking and the alternate screen,
// reset colours, show the cursor.
constexpr char emergencyReset[] =
    "\033[?1002l\033[?1003l\033[?1006l\033[?1000l\033[0m\033[?25h\033[?1049l\r\n";
constexpr char mouseTrackingOn[] = "\033[?1002h";
constexpr char mouseTrackingOff[] = "\033[?1002l";
constexpr unsigned curses_escape_delay_ms = 25;

const int terminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
const int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t fullScreenActive = 0;
struct termios savedTermios;
bool termiosSaved = false;

std::vector<std::function<void()>>& terminationHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

void emergencyRestore() {
  if (!fullScreenActive) return;
  fullScreenActive = 0;
  if (termiosSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  ssize_t ignored = write(STDOUT_FILENO, emergencyReset, sizeof emergencyReset - 1);
  (void)ignored;
}

void endBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  _exit(128 + sig);
}

extern "C" void onTerminationSignal(int sig) {
  if (pendingSignal != 0) {  // the program did not reach a safe point in time
    emergencyRestore();
    endBySignal(sig);
  }
  pendingSignal = sig;
}

extern "C" void onCrashSignal(int sig) {
  emergencyRestore();
  endBySignal(sig);
}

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

// Curses cursor visibility for a PC cursor: hidden, underline (1) or block (2).
int cursorVisibility(const CursorState& c) {
  if (!c.visible || (c.shapeStart & 0x20) != 0 || c.shapeStart > c.shapeEnd) return 0;
  return c.shapeEnd - c.shapeStart >= 3 ? 2 : 1;
}

}  // namespace

void addTerminationHook(std::function<void()> hook) { terminationHooks().push_back(std::move(hook)); }
void clearTerminationHooks() { terminationHooks().clear(); }

struct TerminalConsole::State {
  SCREEN* term = nullptr;
  ColourDepth depth = ColourDepth::monochrome;
  bool linuxConsole = false;
  bool restored = false;
  bool suspended = false;
  bool tooSmall = false;
  bool fullRedraw = true;
  int startCursor = 1;
  int cursorShown = -1;
  Screen model;  // what the program drew last
  Screen shown;  // what the terminal shows
  KeyDecoder decoder;
  std::deque<Event> queue;
  int failedReads = 0;
  struct sigaction oldInt {};
  struct sigaction oldTerm[3] {};
  struct sigaction oldCrash[5] {};
};

TerminalConsole::TerminalConsole() : state_(std::make_unique<State>()) {}

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (error) *error = "Das Vollbildprogramm braucht ein Terminal.";
    return nullptr;
  }
  std::setlocale(LC_CTYPE, "");
  if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  termiosSaved = tcgetattr(STDIN_FILENO, &savedTermios) == 0;

  std::unique_ptr<TerminalConsole> c(new TerminalConsole());
  State& s = *c->state_;
  // Our handlers go in before the library starts, so it keeps its own out.
  c->installSignalHandlers();
  set_escdelay(static_cast<int>(curses_escape_delay_ms));
  s.term = newterm(nullptr, stdout, stdin);
  if (s.term == nullptr) {
    c->removeSignalHandlers();
    s.restored = true;
    if (error) *error = "Das Terminal kann nicht benutzt werden (TERM pr\xC3\xBC" "fen).";
    return nullptr;
  }
  fullScreenActive = 1;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);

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

void TerminalConsole::installSignalHandlers() {
  State& s = *state_;
  // Ctrl-C arrives as a key in raw mode; ignore the signal as well, in case
  // something switches raw mode off.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &s.oldInt);

  struct sigaction termAction {};
  termAction.sa_handler = onTerminationSignal;
  sigemptyset(&termAction.sa_mask);
  termAction.sa_flags = 0;  // no SA_RESTART: a waiting read returns and the wait loop looks
  for (int i = 0; i < 3; ++i) sigaction(terminationSignals[i], &termAction, &s.oldTerm[i]);
  struct sigaction crash {};
  crash.sa_handler = onCrashSignal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int i = 0; i < 5; ++i) sigaction(crashSignals[i], &crash, &s.oldCrash[i]);
}

void TerminalConsole::removeSignalHandlers() {
  State& s = *state_;
  for (int i = 0; i < 5; ++i) sigaction(crashSignals[i], &s.oldCrash[i], nullptr);
  for (int i = 0; i < 3; ++i) sigaction(terminationSignals[i], &s.oldTerm[i], nullptr);
  sigaction(SIGINT, &s.oldInt, nullptr);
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
  fullScreenActive = 0;
  removeSignalHandlers();
}

namespace {

// A safe point: runs the hooks for a termination signal that came in, gives
// the terminal back and lets the signal end the program.
void handlePendingSignal(TerminalConsole& console) {
  static bool handling = false;  // a hook that draws must not start this again
  const int sig = pendingSignal;
  if (sig == 0 || handling) return;
  handling = true;
  for (auto& hook : terminationHooks()) {
    try {
      hook();
    } catch (...) {
    }
  }
  console.restore();
  endBySignal(sig);
}

}  // namespace

void TerminalConsole::present(const Screen& screen) {
  State& s = *state_;
  if (s.restored) return;
  if (s.suspended) {
    s.model = screen;
    return;
  }
  handlePendingSignal(*this);
  s.model = screen;
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < screenRows || cols < screenColumns) {
    if (!s.tooSmall) {
      s.tooSmall = true;
      erase();
      attrset(A_NORMAL);
      mvaddwstr(0, 0, L"Wolbrin braucht ein Terminal von mindestens 80 x 25 Zeichen.");
      mvaddwstr(1, 0, L"Bitte das Fenster vergr\u00F6\u00DFern.");
      curs_set(0);
      s.cursorShown = 0;
      refresh();
    }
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
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) {
      const Cell cell = screen.cell(c, r);
      if (!s.fullRedraw && cell == s.shown.cell(c, r)) continue;
      const TerminalAttr t = mapAttribute(cell.attr, s.depth);
      wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), 0};
      if (cell.ch == 0 || t.hidden) text[0] = L' ';
      attr_t a = A_NORMAL;
      if (t.bold) a |= A_BOLD;
      if (t.underline) a |= A_UNDERLINE;
      if (t.reverse) a |= A_REVERSE;
      cchar_t cc;
      setcchar(&cc, text, a, s.depth == ColourDepth::monochrome ? 0 : t.pair, nullptr);
      mvadd_wch(r - 1, c - 1, &cc);  // the bottom right cell reports ERR but is written
    }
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
      if (wait < 0 && errno != EINTR && pendingSignal == 0 && ++s.failedReads >= 10) pendingSignal = SIGHUP;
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
    if (s.tooSmall) continue;  // nothing of the program can be seen to act on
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
  fullScreenActive = 0;
  // A child inherits ignored signals; give it Ctrl-C back.
  removeSignalHandlers();
}

void TerminalConsole::resume() {
  State& s = *state_;
  if (s.restored || !s.suspended) return;
  s.suspended = false;
  installSignalHandlers();
  fullScreenActive = 1;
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
