/*
 * Drives a menu bar without a real terminal: key, Alt and mouse events are queued on a headless
 * console, the bar runs over them, and the tests compare the command chosen, the screen cells and
 * the signal tones. The fixture registers four menus and shows the bar before each test body
 * starts. A script must end with an event that makes the bar return, since running out of input
 * throws InputExhausted; two tests use that exception to look at the screen in mid-run. Expected
 * columns, rows and commands follow from the texts and order in testTables, so an edit there
 * shifts many numbers below.
 */
#include "kit/menu_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/headless_console.h"

namespace wolbrin::kit {
namespace {

// A bar shaped like the program's: four menus, one with a separator, one
// with a single entry, two entries sharing the letter d.
std::vector<MenuTable> testTables() {
  const std::string th = "Titelhilfe";
  // In each menu the first row is the title, the following rows are the entries, and menuEnd
  // closes the list. The # marks the next letter as the hot letter and takes no column on the
  // screen.
  return {
      {{100, "#Import", th, "K100"},
       {101, "Import #Artikel", "Hilfe 101", "K101"},
       {102, "Import A#dressen", "Hilfe 102", "K102"},
       {103, "Import #Erfassen", "Hilfe 103", "K103"},
       {104, "Import #Unielekto", "Hilfe 104", "K104"},
       {105, "Import #Datanorm", "Hilfe 105", "K105"},
       {106, "Import Data#preis", "Hilfe 106", "K106"},
       {menuEnd, "", "", ""}},
      {{200, "#Export", th, "K200"},
       {201, "Export #Artikel", "Hilfe 201", "K201"},
       {202, "Export A#dressen", "Hilfe 202", "K202"},
       {203, "Export #Erfassen", "Hilfe 203", "K203"},
       {menuEnd, "", "", ""}},
      {{300, "#Optionen", th, "K300"},
       {301, "#Farbpalette", "Hilfe 301", "K301"},
       {302, "#Mausgeschwindigkeit", "Hilfe 302", "K302"},
       {303, "#Signalton", "Hilfe 303", "K303"},
       {menuSeparator, "", "", ""},
       {304, "#Betriebssystem", "Hilfe 304", "K304"},
       {menuEnd, "", "", ""}},
      {{400, "#Beenden", th, "K400"}, {401, "#Beenden", "Hilfe 401", "K401"}, {menuEnd, "", "", ""}},
  };
}

// Each test gets its own console, kit and bar, so settings, tones and queued events do not carry
// over from one test to the next.
class MenuBarTest : public ::testing::Test {
 protected:
  MenuBarTest() : kit(console, clock), bar(kit) {
    kit.screen().clear(paletteAttr(0, 0));
    const auto tables = testTables();
    // Registered out of order: the bar sorts by menu number.
    for (int i : {2, 0, 3, 1}) EXPECT_TRUE(bar.addMenu(tables[static_cast<std::size_t>(i)]).ok());
    bar.setHelpLine(true);
    bar.show();
  }
  // Runs the bar over the scripted events; the code chosen, 0 when left.
  int runWith(bool atOnce) {
    const Event e = bar.run(atOnce);
    // A bar that returns too early may still give the expected code; the events left in the queue
    // show it.
    EXPECT_EQ(console.pending(), 0u) << "events left over";
    // -99 stands for an event that is neither a command nor none, and matches no result the tests
    // expect.
    return e.isCommand() ? e.command : (e.kind == EventKind::none ? 0 : -99);
  }
  // The order of declaration matters: the kit is built from the console and the clock, the bar
  // from the kit, and members are constructed in this order.
  HeadlessConsole console;
  FakeClock clock;
  Kit kit;
  MenuBar bar;
};

TEST_F(MenuBarTest, Layout) {
  ASSERT_EQ(bar.menuCount(), 4);
  // Titles start at column 3 with two blanks between them: Import has 6 letters, so Export starts
  // at 3 + 6 + 2 = 11, and Optionen at 11 + 6 + 2 = 19.
  EXPECT_EQ(bar.titleColumn(0), 3);
  EXPECT_EQ(bar.titleColumn(1), 11);
  EXPECT_EQ(bar.titleColumn(2), 19);
  EXPECT_EQ(bar.titleColumn(3), 29);
  // A frame starts two columns left of its title, here 3 - 2 = 1.
  EXPECT_EQ(bar.pullDownRect(0).col, 1);
  EXPECT_EQ(bar.pullDownRect(1).col, 9);
  EXPECT_EQ(bar.pullDownRect(2).col, 17);
  EXPECT_EQ(bar.pullDownRect(3).col, 27);
  // The width is the longest entry without its # plus 5, the height the number of entries plus 2.
  // "Import Unielekto" has 16 characters and the menu 6 entries, which gives 21 by 8.
  EXPECT_EQ(bar.pullDownRect(0).width, 16 + 5);
  EXPECT_EQ(bar.pullDownRect(0).height, 6 + 2);
  EXPECT_EQ(bar.pullDownRect(2).width, 19 + 5);
  EXPECT_EQ(bar.pullDownRect(2).height, 5 + 2);  // the separator counts
  EXPECT_EQ(bar.pullDownRect(2).row, 2);
  const Screen& s = kit.screen();
  EXPECT_EQ(s.text(1, 1, 40), "  Import  Export  Optionen  Beenden     ");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.cell(c, 1).attr, paletteAttr(0, 1)) << c;
}

TEST_F(MenuBarTest, PullDownAtRightEdgeMovesLeft) {
  // A second bar on the same kit; it is never shown, as the positions are already known after
  // registration.
  MenuBar wide(kit);
  ASSERT_TRUE(wide.addMenu({{100, "#" + std::string(60, 'a'), "", ""}, {101, "x", "", ""}}).ok());
  ASSERT_TRUE(wide.addMenu({{200, "#Rechts", "", ""}, {201, std::string(20, 'r'), "", ""}}).ok());
  // Title at column 65; 65 + 25 + 2 reaches 80, so the frame starts at 80 - 25 - 2.
  EXPECT_EQ(wide.titleColumn(1), 65);
  EXPECT_EQ(wide.pullDownRect(1).col, 53);
}

TEST_F(MenuBarTest, RegistrationErrors) {
  const auto tables = testTables();
  // Menu number 100 is already registered by the fixture; the refusal must leave the count at
  // four.
  const KitError dup = bar.addMenu(tables[0]);
  EXPECT_EQ(dup.number, 1009);
  EXPECT_EQ(dup.operation, "i_MnuInsList");
  EXPECT_EQ(bar.menuCount(), 4);
  MenuTable big{{500, "#Viel", "", ""}};
  // With the title row this makes 25 rows and 24 entries, one more than a menu may have.
  for (int i = 0; i < 24; ++i) big.push_back({static_cast<std::int16_t>(501 + i), "x", "", ""});
  EXPECT_EQ(bar.addMenu(big).number, 1020);
  EXPECT_EQ(bar.addMenu(big).operation, "MnuEinrichten");
  big.pop_back();
  // Had one of the refused attempts registered menu 500, this call would meet the rule against
  // duplicate numbers.
  EXPECT_TRUE(bar.addMenu(big).ok());  // 23 entries
}

TEST(MenuHelpText, CenteredForEightyColumns) {
  const std::string fifty(50, 'h');
  const std::string c50 = centerHelpText(fifty);
  EXPECT_EQ(c50.size(), 80u);
  EXPECT_EQ(c50, std::string(15, ' ') + fifty + std::string(15, ' '));
  // An odd remainder is rounded down and not made up on the right: (80 - 49) / 2 gives 15 on both
  // sides, 79 characters in all.
  const std::string c49 = centerHelpText(std::string(49, 'h'));
  EXPECT_EQ(c49.size(), 79u);
  EXPECT_EQ(c49.substr(0, 16), std::string(15, ' ') + "h");
  EXPECT_EQ(centerHelpText(std::string(79, 'h')).size(), 79u);
  EXPECT_EQ(centerHelpText(std::string(90, 'h')).size(), 80u);
}

// One scripted run: with atOnce the bar is active from the start, otherwise it waits until an
// event activates it. The result is the command chosen, or 0 when the menu was left.
struct KeyRun {
  const char* name;
  bool atOnce;
  std::vector<Event> events;
  int result;
};

Event k(KeyCode code) { return Event::keyPress(code); }
Event alt(char c) { return Event::keyPress(altKeyCode(c), shift::alt); }

TEST_F(MenuBarTest, KeyTable) {
  // Results are entry numbers from testTables. In the import menu both 102 and 105 have the hot
  // letter d, and the first one wins. In the options menu three Downs from 301 pass 302 and 303
  // and step over the separator to 304.
  const std::vector<KeyRun> runs = {
      {"enter opens, enter chooses the first", true, {k(13), k(13)}, 101},
      {"down opens, down moves", true, {k(key::down), k(key::down), k(13)}, 102},
      {"d in the import menu is the address import", true, {k(13), k('d')}, 102},
      {"D as well", true, {k(13), k('D')}, 102},
      {"right to export, letter e", true, {k(key::right), k(13), k('e')}, 203},
      {"left wraps to beenden, enter chooses its only entry", true, {k(key::left), k(13)}, 401},
      {"down does nothing on a single entry menu", true, {k(key::left), k(key::down), k(key::esc)}, 0},
      {"up opens with the last entry", true, {k(key::up), k(13)}, 106},
      {"end and home", true, {k(13), k(key::end), k(key::home), k(13)}, 101},
      {"pgdn", true, {k(13), k(key::pgDn), k(13)}, 106},
      {"pgup", true, {k(13), k(key::end), k(key::pgUp), k(13)}, 101},
      {"the separator is skipped going down", true,
       {k(key::right), k(key::right), k(13), k(key::down), k(key::down), k(key::down), k(13)}, 304},
      {"and going up", true, {k(key::right), k(key::right), k(key::up), k(key::up), k(13)}, 303},
      {"right in a pull-down opens the neighbour", true, {k(13), k(key::right), k(13)}, 201},
      {"left in a pull-down wraps", true, {k(13), k(key::left), k(13)}, 401},
      {"esc in a pull-down leaves the menu", true, {k(13), k(key::esc)}, 0},
      {"f10 closes the pull-down only", true, {k(13), k(key::f10), k(key::right), k(13), k(13)}, 201},
      {"esc in the bar leaves", true, {k(key::esc)}, 0},
      {"f10 in the bar leaves", true, {k(key::f10)}, 0},
      {"title hot letter in the bar", true, {k('o'), k('f')}, 301},
      {"alt title letter in the bar", true, {alt('E'), k('a')}, 201},
      {"inactive: f10 activates", false, {k(key::f10), k(13), k(13)}, 101},
      {"inactive: other keys are ignored", false, {k('x'), k(13), k(key::esc), k(key::f10), k(13), k(13)}, 101},
      {"inactive: alt letter opens that menu", false, {alt('o'), k(key::end), k(13)}, 304},
      {"inactive: alt released alone activates", false,
       {Event{EventKind::altPressed}, Event{EventKind::altReleased}, k(13), k(13)}, 101},
      {"alt released in the bar leaves", true, {Event{EventKind::altReleased}}, 0},
  };
  // All runs share one bar, so each must start afresh at the first title: after a run that chose
  // 203 under Export, Left in the next one still wraps from Import to Beenden.
  for (const KeyRun& r : runs) {
    SCOPED_TRACE(r.name);
    for (const Event& e : r.events) console.push(e);
    EXPECT_EQ(runWith(r.atOnce), r.result);
  }
}

TEST_F(MenuBarTest, LeavingRestoresHelpRowCursorAndBar) {
  // Row 25 is where the active bar puts its help line, so text is written there that has to come
  // back.
  kit.screen().write(1, 25, "Statuszeile", 0x07);
  kit.screen().cursor().visible = true;
  const Screen before = kit.screen();
  // Leaves by Esc out of an open pull-down; the second script leaves by choosing an entry, and
  // both ways must restore the screen.
  console.pushKeys({13, key::down, key::esc});
  EXPECT_EQ(runWith(true), 0);
  EXPECT_EQ(kit.screen(), before);
  console.pushKeys({13, 13});
  EXPECT_EQ(runWith(true), 101);
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(MenuBarTest, ActiveBarShowsHelpLineAndHighlight) {
  console.pushKeys({key::right});
  // No event ends this run, so the bar is stopped while it waits for the next one and has not yet
  // restored the screen.
  EXPECT_THROW(bar.run(true), InputExhausted);
  const Screen& s = console.shown();  // as shown while waiting after Right
  EXPECT_EQ(s.cell(11, 1).attr, paletteAttr(0, 2));  // "Export" highlighted
  EXPECT_EQ(s.cell(10, 1).attr, paletteAttr(0, 2));  // with a blank either side
  EXPECT_EQ(s.cell(3, 1).attr, paletteAttr(0, 3));   // hot letter I of the other titles
  EXPECT_EQ(s.cell(4, 1).attr, paletteAttr(0, 1));
  EXPECT_EQ(s.rowText(25), centerHelpText("Titelhilfe"));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.cell(c, 25).attr, paletteAttr(0, 9)) << c;
  EXPECT_FALSE(s.cursor().visible);
}

TEST_F(MenuBarTest, PullDownColoursAndEntryHelp) {
  console.pushKeys({13, key::down});
  EXPECT_THROW(bar.run(true), InputExhausted);
  const Screen& s = console.shown();
  EXPECT_EQ(s.cell(1, 2).ch, 0xDA);
  EXPECT_EQ(s.cell(1, 2).attr, paletteAttr(0, 5));
  // Entry 1 "Import Artikel" at row 3 from column 3; hot letter A at column 10.
  EXPECT_EQ(s.text(3, 3, 14), "Import Artikel");
  EXPECT_EQ(s.cell(3, 3).attr, paletteAttr(0, 8));
  // Cells are addressed by column, then row. "Import " takes 7 columns from column 3, so the A
  // stands at 3 + 7 = 10.
  EXPECT_EQ(s.cell(10, 3).attr, paletteAttr(0, 9));
  // Entry 2 is highlighted after Down.
  EXPECT_EQ(s.text(3, 4, 15), "Import Adressen");
  EXPECT_EQ(s.cell(3, 4).attr, paletteAttr(0, 2));
  EXPECT_EQ(s.cell(11, 4).attr, paletteAttr(0, 3));
  EXPECT_EQ(s.text(1, 25, 79), centerHelpText("Hilfe 102"));  // 79 characters, column 80 blank
  EXPECT_EQ(s.cell(80, 25), (Cell{' ', paletteAttr(0, 9)}));
  // Shadow of the pull-down.
  EXPECT_EQ(s.cell(22, 5).attr, kit.shadowAttr());
}

TEST_F(MenuBarTest, RefusedKeyInPullDownSoundsSignalTone) {
  // Without a help handler F1 is refused like the unknown letter z, hence two tones.
  console.pushKeys({13, 'z', key::f1, key::esc});
  EXPECT_EQ(runWith(true), 0);
  EXPECT_EQ(console.tones().size(), 2u);
  console.clearTones();
  kit.settings().toneOn = 0;
  console.pushKeys({13, 'z', key::esc});
  EXPECT_EQ(runWith(true), 0);
  EXPECT_TRUE(console.tones().empty());
}

// With the program's help, F1 asks for the highlighted entry's context (the
// title's in the bar, the menu's while inactive), sounds nothing, and the
// menu goes on where it was.
TEST_F(MenuBarTest, F1AsksTheHelpOfTheHighlightedEntry) {
  std::vector<std::string> asked;
  kit.setHelpHandler([&](std::string_view c) { asked.emplace_back(c); });
  console.pushKeys({key::f1, key::f10, key::f1, key::right, 13, key::down, key::f1, 13});
  // F10 activates the bar between the first two F1 keys; the last Enter still chooses 202, the
  // entry whose help was asked for.
  EXPECT_EQ(runWith(false), 202);
  EXPECT_EQ(asked, (std::vector<std::string>{menuHelpContext, "K100", "K202"}));
  EXPECT_TRUE(console.tones().empty());
}

TEST_F(MenuBarTest, MouseDragAndRelease) {
  // Press on "Export", drag down to its second entry (row 4), release.
  console.pushMouse(EventKind::mouseDown, 12, 1);
  // Row 1 is the bar and row 2 the top of the frame, so row 3 holds the first entry, 201, and row
  // 4 the second, 202.
  console.pushMouse(EventKind::mouseMove, 12, 3);
  console.pushMouse(EventKind::mouseMove, 12, 4);
  console.pushMouse(EventKind::mouseUp, 12, 4);
  EXPECT_EQ(runWith(false), 202);
}

TEST_F(MenuBarTest, DragAcrossTitlesFollowsAndSkipsSeparator) {
  console.pushMouse(EventKind::mouseDown, 4, 1);
  console.pushMouse(EventKind::mouseMove, 12, 1);
  console.pushMouse(EventKind::mouseMove, 20, 1);
  console.pushMouse(EventKind::mouseMove, 20, 6);  // the separator: no highlight
  console.pushMouse(EventKind::mouseUp, 20, 6);    // released there: nothing chosen
  // The release on the separator left the pull-down open, so a new press at row 7 reaches 304
  // directly.
  console.pushMouse(EventKind::mouseDown, 20, 7);
  console.pushMouse(EventKind::mouseUp, 20, 7);
  EXPECT_EQ(runWith(false), 304);
}

TEST_F(MenuBarTest, ReleaseOutsideChoosesNothing) {
  console.pushMouse(EventKind::mouseDown, 4, 1);
  console.pushMouse(EventKind::mouseMove, 60, 20);
  console.pushMouse(EventKind::mouseUp, 60, 20);
  console.pushClick(5, 3);  // the pull-down stayed open
  EXPECT_EQ(runWith(false), 101);
}

TEST_F(MenuBarTest, MovesWithoutButtonDoNothing) {
  console.pushKeys({13});
  // With no button held, neither the Export title nor the entry at row 5 may take the highlight,
  // so Enter still chooses 101.
  console.pushMouse(EventKind::mouseMove, 12, 1);
  console.pushMouse(EventKind::mouseMove, 5, 5);
  console.pushKeys({13});
  EXPECT_EQ(runWith(true), 101);
}

TEST_F(MenuBarTest, InactiveClickOnTitleOpensAndClickOnEntryChooses) {
  console.pushMouse(EventKind::mouseDown, 70, 1);  // right of the titles: ignored
  console.pushMouse(EventKind::mouseUp, 70, 1);
  // Beenden covers columns 29 to 35; the first click opens its menu, the second hits its only
  // entry at row 3.
  console.pushClick(30, 1);
  console.pushClick(30, 3);
  EXPECT_EQ(runWith(false), 401);
}

TEST_F(MenuBarTest, PaletteChangeRedrawsShownBar) {
  bar.setPalette(2);
  // The new colours must appear without another call of show. Column 40 lies right of the last
  // title, where the bar is blank.
  EXPECT_EQ(kit.screen().cell(40, 1).attr, paletteAttr(2, 1));
}

}  // namespace
}  // namespace wolbrin::kit
