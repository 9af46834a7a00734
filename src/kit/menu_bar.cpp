/*
 * Keeps a sorted list of menus, draws their titles on screen row 1 and lets the user pick an entry
 * by key or mouse. addMenu() measures and stores a menu; run() feeds events to a Run object, which
 * moves between the inactive, bar and pullDown states. A handler returns nothing to go on, or the
 * event that ends the run: a command with the chosen entry's code, or an empty event when the user
 * left. Titles and entries are addressed by index, with -1 for none.
 */
#include "kit/menu_bar.h"

#include <algorithm>
#include <memory>

#include "kit/window.h"

namespace wolbrin::kit {

namespace {

constexpr const char* unitName = "kit/menu_bar";
constexpr int firstTitleColumn = 3;
constexpr int titleGap = 2;
constexpr int helpRow = screenRows;

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Pads with one blank on each side at a time, so the parity of the length stays: 4 characters grow
// to 80, but 5 stop at 79. An empty text becomes 80 blanks.
std::string centerHelpText(const std::string& help) {
  std::string s = help.substr(0, 80);
  while (s.size() < 79) s = " " + s + " ";
  return s.substr(0, 80);
}

// The '#' in front of the hot key takes no screen cell: "#File" has 5 characters and a width of 4.
int menuTextWidth(const std::string& text) {
  const int n = static_cast<int>(text.size());
  return text.find('#') != std::string::npos ? n - 1 : n;
}

// Returns 0 when there is no '#' or nothing follows it; callers must test for that before
// comparing letters.
char menuHotKey(const std::string& text) {
  const std::size_t p = text.find('#');
  if (p == std::string::npos || p + 1 >= text.size()) return 0;
  return text[p + 1];
}

MenuBar::MenuBar(Kit& kit) : kit_(kit), palette_(kit.palette()) {}

// The first row of the table is the title, the rest are entries up to menuEnd or the end of the
// table. All checks come before the insertion, so a refused table leaves the bar unchanged.
KitError MenuBar::addMenu(const MenuTable& table) {
  if (table.empty() || table.front().code == menuEnd) return KitError{1020, "MnuEinrichten", unitName};
  Menu m;
  m.title = table.front();
  for (std::size_t i = 1; i < table.size() && table[i].code != menuEnd; ++i) m.entries.push_back(table[i]);
  if (static_cast<int>(m.entries.size()) > menuMaxEntries) return KitError{1020, "MnuEinrichten", unitName};
  for (const Menu& other : menus_) {
    if (other.title.code == m.title.code) return KitError{1009, "i_MnuInsList", unitName};
  }
  m.titleWidth = menuTextWidth(m.title.text);
  int longest = 0;
  for (const MenuEntry& e : m.entries) {
    if (e.code != menuSeparator) longest = std::max(longest, menuTextWidth(e.text));
    // Separators get an empty text so that entryHelp keeps the same indexes as entries.
    m.entryHelp.push_back(e.code == menuSeparator ? std::string{} : centerHelpText(e.help));
  }
  m.width = longest + 5;
  m.height = static_cast<int>(m.entries.size()) + 2;
  m.titleHelp = centerHelpText(m.title.help);
  // Menus stay in ascending order of title code, whatever the order of the addMenu() calls. Codes
  // are unique here, as duplicates were refused above.
  const auto at = std::find_if(menus_.begin(), menus_.end(),
                               [&](const Menu& o) { return o.title.code > m.title.code; });
  menus_.insert(at, std::move(m));
  return KitError{};
}

void MenuBar::setPalette(int paletteIndex) {
  palette_ = paletteIndex;
  if (shown_) draw();
}

void MenuBar::show() {
  shown_ = true;
  draw();
}

void MenuBar::draw() { drawBar(-1, false); }

// Goes through effectivePalette() on each call, because palette_ holds the index as it was set,
// which the monochrome adapter may not use as it is.
std::uint8_t MenuBar::slot(PaletteSlot s) const {
  return paletteAttr(effectivePalette(static_cast<std::uint16_t>(palette_), kit_.monochromeAdapter()), s);
}

// Each title moves the next one on by its width plus the gap: widths 4 and 5 put the first three
// titles in columns 3, 9 and 16.
int MenuBar::titleColumn(int menu) const {
  int col = firstTitleColumn;
  for (int i = 0; i < menu && i < menuCount(); ++i) col += menus_[static_cast<std::size_t>(i)].titleWidth + titleGap;
  return col;
}

Rect MenuBar::pullDownRect(int menu) const {
  const Menu& m = menus_[static_cast<std::size_t>(menu)];
  const int tc = titleColumn(menu);
  int col = tc - 2;
  // Too close to the right edge, the box no longer follows its title: it then ends in column
  // screenColumns - 3, whatever the title's column.
  if (tc + m.width + 2 >= screenColumns) col = screenColumns - m.width - 2;
  return Rect{col, 2, m.width, m.height};
}

// With a gap of 2 the ranges of neighbours touch but do not overlap: a title of width 4 in column
// 3 owns columns 2 to 7, and the next one starts at 8.
int MenuBar::titleAt(int col, int row) const {
  if (row != 1) return -1;
  for (int i = 0; i < menuCount(); ++i) {
    const int tc = titleColumn(i);
    // A title's cells include the blank on each side of it.
    if (col >= tc - 1 && col <= tc + menus_[static_cast<std::size_t>(i)].titleWidth) return i;
  }
  return -1;
}

// highlighted is the index of the lit title, or -1 for none. active gives the hot-key letters of
// the other titles their own colour; otherwise they look like the rest of the text.
void MenuBar::drawBar(int highlighted, bool active) {
  Screen& s = kit_.screen();
  s.fill(Rect{1, 1, screenColumns, 1}, ' ', slot(1));
  for (int i = 0; i < menuCount(); ++i) {
    const Menu& m = menus_[static_cast<std::size_t>(i)];
    int col = titleColumn(i);
    const bool lit = i == highlighted;
    const std::uint8_t textAttr = lit ? slot(2) : slot(1);
    const std::uint8_t hotAttr = lit ? slot(2) : (active ? slot(3) : slot(1));
    if (lit) {
      s.put(col - 1, 1, ' ', textAttr);
      s.put(col + m.titleWidth, 1, ' ', textAttr);
    }
    bool hot = false;
    for (char c : m.title.text) {
      // The '#' only colours the character after it. Since hot is already set for that one, "##"
      // draws a single '#' as the hot key.
      if (c == '#' && !hot) {
        hot = true;
        continue;
      }
      s.put(col++, 1, static_cast<std::uint8_t>(c), hot ? hotAttr : textAttr);
      hot = false;
    }
  }
  kit_.touch();
}

// The state of one run of the bar.
struct MenuBar::Run {
  MenuBar& bar;
  Kit& kit;
  State state = State::inactive;
  int title = 0;
  int entry = 0;
  // Set exactly while a pull-down is open; openPull() and closePull() change it together with
  // state.
  std::unique_ptr<Window> pull;
  SavedRegion savedHelpRow;
  CursorState savedCursor;

  explicit Run(MenuBar& b) : bar(b), kit(b.kit_) {}
  // leave() has closed the box by the time a run ends normally; this covers an exception, such as
  // one thrown by the help handler.
  ~Run() { closePull(); }

  const Menu& menu() const { return bar.menus_[static_cast<std::size_t>(title)]; }
  int count() const { return bar.menuCount(); }
  bool selectable(int i) const {
    return i >= 0 && i < static_cast<int>(menu().entries.size()) &&
           menu().entries[static_cast<std::size_t>(i)].code != menuSeparator;
  }
  // Starting outside the list makes step() a plain search without wrapping; the result is -1 when
  // the menu has only separators or no entries.
  int firstEntry() const { return step(-1, +1); }
  int lastEntry() const { return step(static_cast<int>(menu().entries.size()), -1); }
  // The next selectable entry from `from` in direction dir, wrapping around.
  int step(int from, int dir) const {
    // At most n steps, so a list without selectable entries ends with -1. From a valid entry the
    // last step comes back to it, so a lone selectable entry yields itself. With 3 entries, going
    // down from 2 gives 3, which wraps to 0; going up from 0 gives -1, which wraps to 2.
    const int n = static_cast<int>(menu().entries.size());
    int i = from;
    for (int k = 0; k < n; ++k) {
      i += dir;
      if (i < 0 || i >= n) {
        if (from < 0 || from >= n) return -1;  // first/last search does not wrap
        i = (i + n) % n;
      }
      if (selectable(i)) return i;
    }
    return -1;
  }
  int selectableCount() const {
    int c = 0;
    for (int i = 0; i < static_cast<int>(menu().entries.size()); ++i) c += selectable(i) ? 1 : 0;
    return c;
  }

  void activate(int t) {
    savedHelpRow = kit.screen().save(Rect{1, helpRow, screenColumns, 1});
    // Must be saved before the cursor is hidden, or leave() would put back a hidden cursor.
    savedCursor = kit.screen().cursor();
    kit.showCursor(false);
    title = t;
    state = State::bar;
    bar.drawBar(title, true);
    drawHelp();
  }

  Event leave(Event result) {
    // The box goes first, while the screen still holds what was drawn around it; then the help row
    // and the cursor return to their saved state. The flush at the end shows the result before the
    // caller acts on the event.
    closePull();
    kit.screen().restore(savedHelpRow);
    kit.screen().cursor() = savedCursor;
    state = State::inactive;
    bar.drawBar(-1, false);
    kit.flush();
    return result;
  }

  Event choose(int i) { return leave(Event::commandEvent(menu().entries[static_cast<std::size_t>(i)].code)); }

  // e is the entry to highlight, or -1 for the first selectable one. Any open box is closed first,
  // so this also switches between menus.
  void openPull(int t, int e) {
    closePull();
    title = t;
    const std::uint8_t frame = bar.slot(5);
    pull = std::make_unique<Window>(kit, bar.pullDownRect(t),
                                    WindowStyle{FrameStyle::single, frame, frame, bar.slot(8), true});
    pull->open();
    kit.showCursor(false);
    // state and entry must be set before the drawing calls below: drawEntries() lights the row of
    // entry, and drawHelp() chooses its text by both.
    state = State::pullDown;
    entry = e >= 0 ? e : firstEntry();
    bar.drawBar(title, true);
    drawEntries();
    drawHelp();
  }

  void closePull() {
    if (pull) pull->close();
    pull.reset();
    // Closing falls back to the bar, so callers that want another state set it afterwards, as
    // leave() and openPull() do.
    if (state == State::pullDown) state = State::bar;
  }

  void drawEntries() {
    for (int i = 0; i < static_cast<int>(menu().entries.size()); ++i) drawEntry(i);
    kit.refresh();
  }

  void drawEntry(int i) {
    const MenuEntry& e = menu().entries[static_cast<std::size_t>(i)];
    // Entries count from 0, interior rows from 1. entryAt() relies on the same one-row-per-entry
    // layout.
    const int row = i + 1;
    if (e.code == menuSeparator) {
      pull->horizontalLine(row);
      return;
    }
    const bool lit = i == entry;
    const std::uint8_t textAttr = lit ? bar.slot(2) : bar.slot(8);
    const std::uint8_t hotAttr = lit ? bar.slot(3) : bar.slot(9);
    const int width = pull->interior().width;
    // Blanks the whole row first, so that the highlight runs across the full width and not just
    // under the text.
    for (int c = 1; c <= width; ++c) pull->putChar(c, row, ' ', textAttr);
    int col = 2;
    bool hot = false;
    for (char ch : e.text) {
      if (ch == '#' && !hot) {
        hot = true;
        continue;
      }
      pull->putChar(col++, row, static_cast<std::uint8_t>(ch), hot ? hotAttr : textAttr);
      hot = false;
    }
  }

  // Redraws only the two rows that change. Separators and -1 are ignored, so the results of step()
  // and entryAt() can be passed on unchecked.
  void highlight(int e) {
    if (e == entry || !selectable(e)) return;
    const int old = entry;
    entry = e;
    if (old >= 0) drawEntry(old);
    drawEntry(entry);
    drawHelp();
  }

  void drawHelp() {
    if (!bar.helpLine_) return;
    const std::string& text =
        state == State::pullDown && entry >= 0 ? bar.menus_[static_cast<std::size_t>(title)].entryHelp[static_cast<std::size_t>(entry)]
                                               : menu().titleHelp;
    // The text may be only 79 characters long, so the row is cleared first to leave nothing of the
    // previous help in the last cell.
    kit.screen().fill(Rect{1, helpRow, screenColumns, 1}, ' ', bar.slot(9));
    kit.screen().write(1, helpRow, text, bar.slot(9));
    kit.refresh();
  }

  // Compares without regard to ASCII case; when titles share a hot key, the leftmost wins.
  int titleOfHotKey(char c) const {
    for (int i = 0; i < count(); ++i) {
      const char hot = menuHotKey(bar.menus_[static_cast<std::size_t>(i)].title.text);
      if (hot != 0 && upperAscii(hot) == upperAscii(c)) return i;
    }
    return -1;
  }

  int entryOfHotKey(char c) const {
    for (int i = 0; i < static_cast<int>(menu().entries.size()); ++i) {
      if (!selectable(i)) continue;
      const char hot = menuHotKey(menu().entries[static_cast<std::size_t>(i)].text);
      if (hot != 0 && upperAscii(hot) == upperAscii(c)) return i;
    }
    return -1;
  }

  // The entry under a screen cell of the open pull-down, or -1.
  int entryAt(int col, int row) const {
    if (!pull) return -1;
    const Rect in = pull->interior();
    // Only the interior counts, so the frame gives -1, and so does a separator below.
    if (!in.contains(col, row)) return -1;
    const int i = row - in.row;
    return selectable(i) ? i : -1;
  }

  bool insidePull(int col, int row) const { return pull && pull->outer().contains(col, row); }

  // Returns 0 for Alt combinations, for codes from 128 up and for keys without a character.
  // Control codes such as Esc do pass, so the handlers deal with those keys before they ask for a
  // letter.
  static char plainLetter(const Event& e) {
    if ((e.shift & shift::alt) != 0 || e.key == 0 || e.key >= 128) return 0;
    return static_cast<char>(e.key);
  }
  static char altLetter(const Event& e) { return altKeyLetter(e.key); }

  // One event; a result when the run ends.
  std::optional<Event> handle(const Event& e) {
    switch (state) {
      case State::inactive: return handleInactive(e);
      case State::bar: return handleBar(e);
      case State::pullDown: return handlePullDown(e);
    }
    return std::nullopt;
  }

  std::optional<Event> handleInactive(const Event& e) {
    // With no menus there is nothing to activate, so the first event of any kind ends the run.
    if (count() == 0) return leave(Event{});
    if (e.isKey(key::f1)) {
      kit.help(menuHelpContext);
    } else if (e.isKey(key::f10) || e.kind == EventKind::altReleased) {
      activate(0);
    } else if (e.kind == EventKind::altPressed) {
      bar.drawBar(-1, true);  // the hot-key letters show while Alt is held
    } else if (e.isKey() && altLetter(e) != 0 && titleOfHotKey(altLetter(e)) >= 0) {
      const int t = titleOfHotKey(altLetter(e));
      // activate() must come before openPull(): it saves the help row and the cursor, which
      // openPull() changes.
      activate(t);
      openPull(t, -1);
    } else if (e.kind == EventKind::mouseDown && e.button == button::left && bar.titleAt(e.col, e.row) >= 0) {
      const int t = bar.titleAt(e.col, e.row);
      activate(t);
      openPull(t, -1);
    }
    return std::nullopt;
  }

  std::optional<Event> handleBar(const Event& e) {
    if (e.kind == EventKind::altReleased) return leave(Event{});
    if (e.kind == EventKind::mouseDown || e.kind == EventKind::mouseMove) {
      // A move counts only with the left button held, so dragging along the bar opens menus while
      // mere pointing does not. A press also counts by its own button.
      const bool held = (e.buttons & button::left) != 0 || (e.kind == EventKind::mouseDown && e.button == button::left);
      const int t = bar.titleAt(e.col, e.row);
      if (held && t >= 0) openPull(t, -1);
      else if (e.kind == EventKind::mouseDown && t < 0) return leave(Event{});
      return std::nullopt;
    }
    if (!e.isKey()) return std::nullopt;
    const KeyCode k = e.key;
    if (k == key::esc || k == key::f10) return leave(Event{});
    // When help() shows nothing, F1 goes on through the branches below like an unknown key and
    // ends at the tone.
    if (k == key::f1 && kit.help(menu().title.helpContext)) return std::nullopt;
    if (k == key::left || k == key::right) {
      // Adding count() - 1 steps left without going negative: with 3 titles, left from 0 gives 2,
      // and right from 2 gives 0.
      title = (title + (k == key::left ? count() - 1 : 1)) % count();
      bar.drawBar(title, true);
      drawHelp();
    } else if (k == key::enter || k == key::down) {
      // A menu with a single selectable entry acts like a button: Enter chooses it without opening
      // a box, and Down does nothing. Up still opens the box.
      if (selectableCount() == 1) {
        if (k == key::enter) return choose(firstEntry());
      } else {
        openPull(title, -1);
      }
    } else if (k == key::up) {
      openPull(title, lastEntry());
    } else if (const char c = altLetter(e) ? altLetter(e) : plainLetter(e); c != 0 && titleOfHotKey(c) >= 0) {
      openPull(titleOfHotKey(c), -1);
    } else {
      kit.signalTone();
    }
    return std::nullopt;
  }

  std::optional<Event> handlePullDown(const Event& e) {
    if (e.kind == EventKind::altReleased) return leave(Event{});
    if (e.kind == EventKind::mouseDown || e.kind == EventKind::mouseMove || e.kind == EventKind::mouseUp) {
      return handlePullDownMouse(e);
    }
    if (!e.isKey()) return std::nullopt;
    const KeyCode k = e.key;
    if (k == key::esc) return leave(Event{});
    // Without a selectable entry, entry is -1 and must not be used as an index.
    if (k == key::f1 && entry >= 0 &&
        kit.help(menu().entries[static_cast<std::size_t>(entry)].helpContext))
      return std::nullopt;
    // F10 goes back one level to the bar, where Esc above ends the whole run.
    if (k == key::f10) {
      closePull();
      bar.drawBar(title, true);
      drawHelp();
    } else if (k == key::up || k == key::down) {
      highlight(step(entry, k == key::up ? -1 : +1));
    } else if (k == key::home || k == key::pgUp) {
      highlight(firstEntry());
    } else if (k == key::end || k == key::pgDn) {
      highlight(lastEntry());
    } else if (k == key::left || k == key::right) {
      openPull((title + (k == key::left ? count() - 1 : 1)) % count(), -1);
    } else if (k == key::enter) {
      // Not selectable when entry is -1; Enter is then ignored without a tone.
      if (selectable(entry)) return choose(entry);
    } else if (const char c = plainLetter(e); c != 0 && entryOfHotKey(c) >= 0) {
      // In an open box a plain letter chooses an entry, while Alt with a letter switches to
      // another title. On the bar both mean a title.
      return choose(entryOfHotKey(c));
    } else if (const char a = altLetter(e); a != 0 && titleOfHotKey(a) >= 0) {
      openPull(titleOfHotKey(a), -1);
    } else {
      kit.signalTone();
    }
    return std::nullopt;
  }

  std::optional<Event> handlePullDownMouse(const Event& e) {
    const int t = bar.titleAt(e.col, e.row);
    const int i = entryAt(e.col, e.row);
    if (e.kind == EventKind::mouseUp) {
      // The release chooses, not the press, so the user can press on a title, drag down and let go
      // on an entry. A release anywhere else leaves the box open.
      if (e.button == button::left && i >= 0) return choose(i);
      return std::nullopt;
    }
    const bool held = (e.buttons & button::left) != 0 || (e.kind == EventKind::mouseDown && e.button == button::left);
    if (!held) return std::nullopt;
    if (t >= 0) {
      // Moves within the title of the open menu do nothing; reopening would put the highlight back
      // on the first entry.
      if (t != title) openPull(t, -1);
    } else if (i >= 0) {
      highlight(i);
    } else if (e.kind == EventKind::mouseDown && !insidePull(e.col, e.row)) {
      // Only a fresh press outside the box and the titles ends the run. Dragging out of the box
      // keeps it open, and so does a press on its frame or a separator.
      return leave(Event{});
    }
    return std::nullopt;
  }
};

// Returns only when the user chooses or leaves. Each call starts a new Run in the inactive state,
// so no title or entry is remembered from the last one.
Event MenuBar::run(bool activateAtOnce) {
  if (!shown_) show();
  Run r(*this);
  bool first = activateAtOnce;
  for (;;) {
    // Immediate activation is a made-up F10 press, so it takes the same path as the real key,
    // including the check for a bar without menus.
    const Event e = first ? Event::keyPress(key::f10) : kit_.waitEvent();
    first = false;
    if (auto result = r.handle(e)) return *result;
  }
}

}  // namespace wolbrin::kit
