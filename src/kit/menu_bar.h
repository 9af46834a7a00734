// The menu bar on screen row 1 with pull-down menus and a help line on row 25.
//
// How the program gives its menus: one MenuTable per menu, registered with
// addMenu. Row 0 of a table is the menu title (code = the menu's number,
// e.g. 100), rows 1.. are the pull-down entries (code = the CommandCode
// returned when chosen; menuSeparator for a separator line), and a row with
// code menuEnd ends the table (the end of the vector ends it too). Texts are
// code page 437; a "#" stands before the hot-key letter and is not shown.
// Help texts are shown centered on row 25 while the title or entry is
// highlighted. Menus stand left to right in ascending order of their numbers.
//
// run() follows the classic keys: F10 (and Alt released alone, which a
// terminal cannot report) activates the bar; Alt+hot letter or a click on a
// title opens a pull-down; arrows, Home/End/PgUp/PgDn, Enter, hot letters,
// Esc and F10 work in the bar and the pull-down; the mouse highlight follows
// the held left button and its release over an entry chooses it. F1 asks
// the kit's help for the highlighted entry's or title's helpContext, and for
// menuHelpContext while the bar is inactive.
//
// Colours are slots of the palette set with setPalette: 1 bar, 2 highlighted
// title and entry, 3 hot-key letters of the titles while the bar is active
// and of the highlighted entry, 5 pull-down frame and separators, 8 entry
// texts, 9 entry hot-key letters and the help line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/event.h"
#include "kit/kit.h"
#include "kit/screen.h"

namespace wolbrin::kit {

inline constexpr std::int16_t menuSeparator = -2;
inline constexpr std::int16_t menuEnd = -1;
inline constexpr int menuMaxEntries = 23;
inline constexpr const char* menuHelpContext = "MENU";  // 24 or more entries is error 1020

struct MenuEntry {
  std::int16_t code = menuEnd;
  std::string text;  // up to 40 characters
  std::string help;  // up to 80 characters
  // The context that F1 asks the kit's help for while the entry (or title)
  // is highlighted.
  std::string helpContext;
};
using MenuTable = std::vector<MenuEntry>;

// A help text centered for the 80-column help line: one blank before and one
// after while it is shorter than 79 characters (cut to 80).
std::string centerHelpText(const std::string& help);
// Text length without the "#".
int menuTextWidth(const std::string& text);
// The hot-key letter (the character after "#"), or 0.
char menuHotKey(const std::string& text);

class MenuBar {
 public:
  explicit MenuBar(Kit& kit);
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Registers one menu. Errors: 1009 (i_MnuInsList) for a menu number already
  // registered, 1020 (MnuEinrichten) for 24 or more entries before the end
  // row; the bar is unchanged then.
  KitError addMenu(const MenuTable& table);

  void setHelpLine(bool on) { helpLine_ = on; }
  // Sets the palette of the bar's colours; a shown bar is drawn again.
  void setPalette(int paletteIndex);
  // Draws the bar (inactive) on row 1 and makes it shown.
  void show();
  bool shown() const { return shown_; }
  // Draws the shown bar again (e.g. after the screen was cleared).
  void draw();

  // Runs the bar until an entry is chosen (a command event with its code) or
  // the menu is left (an event of kind none). activateAtOnce takes the first
  // event as F10.
  Event run(bool activateAtOnce);

  // Layout, for the program and tests.
  int menuCount() const { return static_cast<int>(menus_.size()); }
  int titleColumn(int menu) const;     // 1-based column of the title's first letter
  Rect pullDownRect(int menu) const;   // the pull-down's outer frame

 private:
  struct Menu {
    MenuEntry title;
    std::vector<MenuEntry> entries;
    std::string titleHelp;
    std::vector<std::string> entryHelp;
    int titleWidth = 0;
    int width = 0;   // pull-down, frame included
    int height = 0;  // pull-down, frame included
  };
  enum class State { inactive, bar, pullDown };
  struct Run;  // the state of one run, in menu_bar.cpp

  void drawBar(int highlighted, bool active);
  int titleAt(int col, int row) const;
  std::uint8_t slot(PaletteSlot s) const;

  Kit& kit_;
  std::vector<Menu> menus_;
  bool helpLine_ = false;
  bool shown_ = false;
  int palette_ = 0;
  friend struct Run;
};

}  // namespace wolbrin::kit
