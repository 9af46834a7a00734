// The option dialogs on the headless kit: places, texts, palette slots, keys
// and mouse, Esc and the monochrome rules.
#include "shell/options_dialogs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "kit/clock.h"
#include "kit/headless_console.h"
#include "kit/kit.h"
#include "kit/palette.h"

namespace wolbrin {
namespace {

using kit::EventKind;
namespace key = kit::key;

// Each test queues its input on the headless console first and then calls the dialog, which reads
// the queue until a key or click closes it. What was visible meanwhile is checked afterwards from
// the console's record of each read.
class DialogTest : public ::testing::Test {
 protected:
  // A second call within a test gives an empty queue, no recorded tones and default settings, so
  // several cases can run in one test. References taken from console() or atFirstRead() before the
  // call must not be used after it.
  void start(bool monochrome = false) {
    console_ = std::make_unique<kit::HeadlessConsole>(monochrome);
    kit_ = std::make_unique<kit::Kit>(*console_, clock_);
  }
  void SetUp() override { start(); }

  kit::HeadlessConsole& console() { return *console_; }
  kit::Kit& kit() { return *kit_; }
  kit::Settings& settings() { return kit_->settings(); }
  // The screen as shown when the dialog read its first event.
  const kit::Screen& atFirstRead() const { return console_->shownAtRead(0); }
  // Refused input is counted this way: with the tone on, each refused key or click adds one
  // record.
  std::size_t tones() const { return console_->tones().size(); }
  static std::uint8_t slot(int palette, int s) { return kit::paletteAttr(palette, s); }

  kit::FakeClock clock_;
  std::unique_ptr<kit::HeadlessConsole> console_;
  // Declared after the clock and the console it is built on, so it is destroyed before them.
  std::unique_ptr<kit::Kit> kit_;
};

// ---------------------------------------------------------------- palette

TEST_F(DialogTest, PaletteDialogPlacesTextsAndSlots) {
  console().pushKey(key::enter);
  EXPECT_EQ(paletteDialog(kit()), 0);
  // By now the dialog has closed and the kit's own screen is restored, so the layout has to be
  // read from the recorded picture.
  const kit::Screen& s = atFirstRead();
  // Frame at column 18, row 4, 45 x 11; title row in slot 12, text in 13.
  EXPECT_EQ(s.cell(18, 4).ch, 0xC9);
  // The last cell is start plus size minus one: 18 + 45 - 1 = 62 and 4 + 11 - 1 = 14.
  EXPECT_EQ(s.cell(62, 14).ch, 0xBC);
  EXPECT_EQ(s.cell(18, 4).attr, slot(0, 10));
  // The 18 characters are centered in the 43 interior columns 19 to 61: 12 blanks on the left, 13
  // on the right.
  EXPECT_EQ(s.text(31, 5, 18), "Farbpalette w\x84hlen");
  EXPECT_EQ(s.cell(31, 5).attr, slot(0, 13));
  EXPECT_EQ(s.cell(19, 5).attr, slot(0, 12));
  EXPECT_EQ(s.cell(19, 6).ch, 0xCD);  // line below the title
  EXPECT_EQ(s.cell(19, 12).ch, 0xCD);  // line above the buttons
  EXPECT_EQ(s.text(21, 13, 11), "<\xC4\xD9=Eingabe");
  EXPECT_EQ(s.text(35, 13, 11), "Esc=Abbruch");
  EXPECT_EQ(s.cell(21, 13).attr, slot(0, 11));
  for (int i = 0; i < 5; ++i) {
    const std::string name = kit::paletteNames[static_cast<std::size_t>(i)];
    // The first three characters are the "( )" with the marker in its middle, column 29. They are
    // cut off here because the marker differs by row and is checked on its own.
    EXPECT_EQ(s.text(28, 7 + i, 23).substr(3), name.substr(3)) << i;
    EXPECT_EQ(s.cell(29, 7 + i).ch, i == 0 ? 7 : ' ') << i;
    // Column 34 holds the letter that chooses the entry and has its own slot; the next letter is
    // back in the normal text slot.
    EXPECT_EQ(s.cell(34, 7 + i).attr, slot(0, 15)) << i;
    EXPECT_EQ(s.cell(35, 7 + i).attr, slot(0, 10)) << i;
  }
  EXPECT_EQ(s.cell(34, 8).ch, 'w');
  // A shadow right of the frame.
  EXPECT_EQ(s.cell(63, 5).attr, kit().shadowAttr());
  // The screen is as before once the dialog is closed.
  EXPECT_EQ(kit().screen().cell(18, 4).ch, ' ');
}

TEST_F(DialogTest, PaletteKeysChooseAndRedrawInTheNewPalette) {
  console().pushKeys({key::down});
  console().pushKey(key::enter);
  EXPECT_EQ(paletteDialog(kit()), 1);
  EXPECT_EQ(settings().paletteIndex, 1);
  // Read 0 saw the opening state, read 1 the state Down left behind. Frame, hot letter and button
  // are all checked in palette 1, so the whole dialog must be redrawn and not just the marker
  // moved.
  const kit::Screen& s = console().shownAtRead(1);  // after Down
  EXPECT_EQ(s.cell(29, 8).ch, 7);
  EXPECT_EQ(s.cell(29, 7).ch, ' ');
  EXPECT_EQ(s.cell(18, 4).attr, slot(1, 10));
  EXPECT_EQ(s.cell(34, 8).attr, slot(1, 15));
  EXPECT_EQ(s.cell(21, 13).attr, slot(1, 11));

  // Keys pressed before Enter, the palette index then returned, and the number of refusals. Tab
  // and Shift-Tab step like the arrows, and the arrows stop at both ends instead of wrapping.
  struct Case {
    std::vector<kit::Event> keys;
    int result;
    std::size_t tones;
  } cases[] = {
      {{kit::Event::keyPress('k')}, 2, 0},
      {{kit::Event::keyPress('S')}, 3, 0},
      {{kit::Event::keyPress(kit::altKeyCode('M'), kit::shift::alt)}, 4, 0},
      {{kit::Event::keyPress(key::tab), kit::Event::keyPress(key::tab)}, 2, 0},
      {{kit::Event::keyPress('m'), kit::Event::keyPress(key::shiftTab)}, 3, 0},
      {{kit::Event::keyPress(key::up)}, 0, 1},            // already the first
      {{kit::Event::keyPress('m'), kit::Event::keyPress(key::down)}, 4, 1},  // already the last
      {{kit::Event::keyPress('x'), kit::Event::keyPress(key::function(2))}, 0, 2},    // refused keys
  };
  for (const Case& c : cases) {
    // Without a fresh kit the palette chosen by one case would be the starting point of the next,
    // and the tones would add up.
    start();
    for (const auto& e : c.keys) console().push(e);
    console().pushKey(key::enter);
    EXPECT_EQ(paletteDialog(kit()), c.result);
    EXPECT_EQ(tones(), c.tones);
  }
}

TEST_F(DialogTest, PaletteEscRestoresTheOpeningPalette) {
  settings().paletteIndex = 2;
  // Down goes from 2 to 3 and "b" to 0, so Esc has a real change to undo.
  console().pushKeys({key::down, 'b'});
  console().pushKey(key::esc);
  EXPECT_EQ(paletteDialog(kit()), 2);
  EXPECT_EQ(settings().paletteIndex, 2);

  // The Esc button acts like the key; a click on a name chooses it.
  start();
  // Entry i stands on row 7 + i, so row 10 is entry 3.
  console().pushClick(30, 10);  // schwarze
  console().pushClick(21, 13);  // Eingabe
  EXPECT_EQ(paletteDialog(kit()), 3);
  start();
  // Column 50 is the last cell of the 23-column entry (28 + 23 - 1), so the whole width takes the
  // click.
  console().pushClick(50, 8);
  console().pushClick(36, 13);  // Abbruch
  EXPECT_EQ(paletteDialog(kit()), 0);
}

TEST_F(DialogTest, PaletteOnMonochromeOnlyMonochrom) {
  start(true);
  EXPECT_EQ(kit().palette(), 4);
  console().pushKeys({'w', 'B', key::up, key::down});
  console().pushClick(30, 7);
  console().pushKey(key::enter);
  EXPECT_EQ(paletteDialog(kit()), 4);
  // Two letters, two arrows and the click on the first entry are each refused once, which makes
  // five.
  EXPECT_EQ(tones(), 5u);
  EXPECT_EQ(atFirstRead().cell(29, 11).ch, 7);
  EXPECT_EQ(atFirstRead().cell(18, 4).attr, slot(4, 10));
}

// ---------------------------------------------------------------- mouse speed

TEST(MouseRatio, Table) {
  // The ratio falls as the step rises; steps run from 1 to 20, and the speed setting is five times
  // the step.
  EXPECT_EQ(mouseRatio(10), 8);
  EXPECT_EQ(mouseRatio(1), 15);
  EXPECT_EQ(mouseRatio(20), 1);
}

TEST_F(DialogTest, MouseSpeedDialogLayout) {
  console().pushKey(key::enter);
  mouseSpeedDialog(kit());
  const kit::Screen& s = atFirstRead();
  // Window at column 19, row 5: interior column c is screen column 19 + c.
  EXPECT_EQ(s.text(20, 6, 43).find("Mausgeschwindigkeit") != std::string::npos, true);
  EXPECT_EQ(s.text(37, 8, 16), "aktuelles Tempo:");
  // The value is right-aligned in five columns directly behind the 16 characters of the label (37
  // + 16 = 53).
  EXPECT_EQ(s.text(53, 8, 5), "   50");
  EXPECT_EQ(s.text(37, 10, 7), "langsam");
  EXPECT_EQ(s.text(50, 10, 7), "schnell");
  EXPECT_EQ(s.cell(36, 11).ch, 27);
  EXPECT_EQ(s.cell(57, 11).ch, 26);
  // Step n lies at column 36 + n, between the arrows at 36 and 57. The default speed 50 is step
  // 10, so column 46 carries the mark.
  for (int step = 1; step <= 20; ++step) {
    const kit::Cell c = s.cell(36 + step, 11);
    EXPECT_EQ(c.ch, step == 10 ? 178 : 176) << step;
    EXPECT_EQ(c.attr, step == 10 ? 0x01 : 0x07) << step;
  }
  EXPECT_NE(s.cell(24, 9).ch, ' ');  // the mouse picture from column 5, row 4
  EXPECT_EQ(s.text(22, 15, 11), "<\xC4\xD9=Eingabe");
}

TEST_F(DialogTest, MouseSpeedKeysDriverAndEsc) {
  std::vector<std::pair<int, int>> sent;
  // Stands in for the mouse driver and keeps every pair sent, so the order of the updates can be
  // checked as well as the last one.
  auto sink = [&](int h, int v) { sent.emplace_back(h, v); };
  console().pushKeys({key::right, key::right});
  console().pushKey(key::enter);
  mouseSpeedDialog(kit(), sink);
  // Two steps up from step 10 give step 12, and 12 * 5 = 60.
  EXPECT_EQ(settings().mouseSpeed, 60);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), std::make_pair(8, 16));  // shown on opening
  EXPECT_EQ(sent.back(), std::make_pair(mouseRatio(12), 2 * mouseRatio(12)));

  sent.clear();
  // Three steps down from 12 reach step 9, speed 45. Esc has to undo both the setting and what the
  // driver was told.
  console().pushKeys({key::left, key::left, key::left});
  console().pushKey(key::esc);
  mouseSpeedDialog(kit(), sink);
  EXPECT_EQ(settings().mouseSpeed, 60);
  EXPECT_EQ(sent.back(), std::make_pair(mouseRatio(12), 2 * mouseRatio(12)));  // old speed again
  // The console goes on counting reads over both dialogs, so the picture before Esc is found from
  // the end and not by a fixed number.
  EXPECT_EQ(console().shownAtRead(console().readCount() - 1).text(53, 8, 5), "   45");

  // Speed 5 is step 1, the lowest, so Left is refused just like the unknown key.
  settings().mouseSpeed = 5;
  console().clearTones();
  console().pushKeys({key::left, 'x'});
  console().pushKey(key::enter);
  mouseSpeedDialog(kit(), sink);
  EXPECT_EQ(settings().mouseSpeed, 5);
  EXPECT_EQ(tones(), 2u);
}

TEST_F(DialogTest, MouseSpeedMouseCellsAndHeldArrow) {
  console().pushClick(56, 11);  // cell 20
  console().pushKey(key::enter);
  mouseSpeedDialog(kit());
  EXPECT_EQ(settings().mouseSpeed, 100);

  // The left arrow held for ten ticks: once at the press, then every tick
  // from the sixth on.
  console().pushMouse(EventKind::mouseDown, 36, 11);
  for (int i = 0; i < 10; ++i) console().pushMouse(EventKind::mouseMove, 36, 11);
  console().pushMouse(EventKind::mouseUp, 36, 11);
  console().pushKey(key::enter);
  mouseSpeedDialog(kit());
  // The press takes one step and ticks six to ten take five more: 20 - 6 = 14, speed 70.
  EXPECT_EQ(settings().mouseSpeed, 5 * (20 - 1 - 5));
}

TEST_F(DialogTest, MouseSpeedOutOfRangeValueShowsNearestStep) {
  settings().mouseSpeed = 0;  // a fresh configuration block
  console().pushKey(key::esc);
  mouseSpeedDialog(kit());
  // Zero lies below step 1, so the mark stands on the first cell. The setting itself stays 0 after
  // Esc, unlike the tone duration, which is rounded on opening.
  EXPECT_EQ(atFirstRead().cell(37, 11).ch, 178);
  EXPECT_EQ(settings().mouseSpeed, 0);
}

// ---------------------------------------------------------------- signal tone

TEST_F(DialogTest, SignalToneDialogLayout) {
  console().pushKey(key::enter);
  signalToneDialog(kit());
  const kit::Screen& s = atFirstRead();
  EXPECT_NE(s.text(11, 7, 53).find("Warnton einstellen"), std::string::npos);
  EXPECT_EQ(s.text(13, 9, 6), "Dauer:");
  EXPECT_EQ(s.text(13, 11, 9), "Frequenz:");
  EXPECT_EQ(s.text(13, 13, 8), "Warnton:");
  EXPECT_EQ(s.cell(26, 9).ch, 27);
  EXPECT_EQ(s.cell(47, 9).ch, 26);
  // Both scales have 20 cells from column 27 on, in steps of 50: 200 / 50 = 4 gives column 26 + 4
  // = 30, and 1000 / 50 = 20 gives column 46.
  EXPECT_EQ(s.cell(30, 9).ch, 178);  // 200 ms: position 4
  EXPECT_EQ(s.cell(30, 9).attr, 0x01);
  EXPECT_EQ(s.cell(46, 11).ch, 178);  // 1000 Hz: position 20
  EXPECT_EQ(s.cell(27, 9).attr, 0x07);
  EXPECT_EQ(s.text(50, 9, 8), "  200 ms");
  EXPECT_EQ(s.text(50, 11, 11), " 1000 Hertz");
  EXPECT_EQ(s.text(26, 13, 19), "( ) Aus     (\x07) Ein");
  EXPECT_EQ(s.cell(39, 13).ch, 7);  // on
  EXPECT_EQ(s.cell(27, 13).ch, ' ');
  EXPECT_EQ(s.text(52, 15, 7), "F4=Test");
  EXPECT_EQ(s.text(13, 15, 11), "<\xC4\xD9=Eingabe");
  EXPECT_EQ(s.text(27, 15, 11), "Esc=Abbruch");
}

TEST_F(DialogTest, SignalToneOpeningRoundsAndEscPutsBack) {
  // 220 / 50 is 4.4, so the nearest position is 4. The rounded 200 is stored on opening and is
  // therefore the value Esc goes back to.
  settings().toneDuration = 220;
  console().pushKey(key::esc);
  signalToneDialog(kit());
  EXPECT_EQ(atFirstRead().cell(30, 9).ch, 178);  // position 4
  EXPECT_EQ(settings().toneDuration, 200);       // rounded even after Esc

  // Changes all three lines before Esc: duration to 250, frequency to 900, tone off.
  console().pushKeys({key::right, key::tab, key::left, key::left, 'w', key::left});
  console().pushKey(key::esc);
  signalToneDialog(kit());
  EXPECT_EQ(settings().toneDuration, 200);
  EXPECT_EQ(settings().toneFrequency, 1000);
  EXPECT_EQ(settings().toneOn, 1);
}

TEST_F(DialogTest, SignalToneKeysAndTheTest) {
  // Duration rises to 250, "F" moves to the frequency, Right is refused at 1000 and Left gives 950
  // before F4 sounds it.
  console().pushKeys({key::right, 'F', key::right, key::left, kit::key::function(4)});
  // The tone is switched off, tested in silence and switched on again; Shift-Tab then goes back to
  // the frequency.
  console().pushKeys({'W', key::left, kit::key::function(4), key::right, key::shiftTab});
  // Tab wraps from the last line to the first, so Left lowers the duration from 250 to 200.
  console().pushKeys({key::tab, key::tab, key::left});  // Warnton, Dauer
  console().pushKey(key::enter);
  signalToneDialog(kit());
  EXPECT_EQ(settings().toneDuration, 200);
  EXPECT_EQ(settings().toneFrequency, 950);
  EXPECT_EQ(settings().toneOn, 1);
  // Right beyond 1000 Hz refuses with the tone; F4 sounds the values shown,
  // and nothing while the tone is off.
  const std::vector<kit::ToneRecord> expected = {{1000, 250}, {950, 250}};
  EXPECT_EQ(console().tones(), expected);
}

TEST_F(DialogTest, SignalToneMouse) {
  console().pushClick(46, 9);   // Dauer cell 20
  console().pushClick(26, 11);  // Frequenz left arrow
  console().pushClick(27, 13);  // Aus
  console().pushKey(key::enter);
  signalToneDialog(kit());
  EXPECT_EQ(settings().toneDuration, 1000);
  EXPECT_EQ(settings().toneFrequency, 950);
  EXPECT_EQ(settings().toneOn, 0);
}

// Clicks count only inside a dialog: on the row of a line but left of the
// window, a press selects nothing and changes nothing.
TEST_F(DialogTest, PressesOutsideTheDialogAreDropped) {
  console().pushClick(5, 11);   // the row of "Frequenz", outside the window
  console().pushClick(5, 13);   // the row of "Warnton", outside
  // Had one of the presses moved the selection, Left would change the frequency or switch the tone
  // off instead of giving 150 ms.
  console().pushKey(key::left);  // still on "Dauer"
  console().pushKey(key::enter);
  signalToneDialog(kit());
  EXPECT_EQ(settings().toneDuration, 150);
  EXPECT_EQ(settings().toneFrequency, 1000);
  EXPECT_EQ(settings().toneOn, 1);

  start();
  console().pushClick(70, 10);  // the row of "schwarze", right of the window
  console().pushKey(key::enter);
  EXPECT_EQ(paletteDialog(kit()), 0);
}

// ---------------------------------------------------------------- shell

TEST_F(DialogTest, ShellDialogTextsAndKeys) {
  int runs = 0;
  auto runner = [&] {
    ++runs;
    return 0;
  };
  console().pushKeys({'x', key::esc});
  shellDialog(kit(), "/opt/wolbrin/wolbrin", runner);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(tones(), 1u);
  const kit::Screen& s = atFirstRead();
  EXPECT_NE(s.text(11, 7, 58).find("DOS-Shell"), std::string::npos);
  EXPECT_EQ(s.text(13, 9, 37), "Es wird das Betriebssystem aufgerufen");
  // The literal is split after \x81 because "c" is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(s.text(13, 10, 48), "Geben Sie EXIT ein, um zu wolbrin zur\x81""ckzukehren");

  start();
  console().pushKey(key::esc);
  shellDialog(kit(), "", runner);
  EXPECT_EQ(atFirstRead().text(13, 10, 51), "Geben Sie EXIT ein, um zum Programm zur\x81""ckzukehren.");
}

TEST_F(DialogTest, ShellRunsOnAClearScreenAndPutsItBack) {
  kit().screen().write(1, 1, "vorher", 0x1F);
  // A copy, since screen() returns the live screen that the dialog draws on.
  const kit::Screen before = kit().screen();
  bool cleared = false;
  auto runner = [&] {
    const kit::Screen& s = kit().screen();
    cleared = s.cell(1, 1) == kit::Cell{' ', 0x07} && s.cell(40, 12) == kit::Cell{' ', 0x07} &&
              s.cursor().col == 1 && s.cursor().row == 1;
    return 0;
  };
  console().pushKey(key::enter);
  shellDialog(kit(), "/x/wolbrin", runner);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(kit().screen(), before);
  // The kit's buffer alone is not enough: the restored picture must also have reached the console.
  EXPECT_EQ(console().shown(), before);
}

TEST_F(DialogTest, ShellStartFailureShowsTheErrorTables) {
  console().pushKey(key::enter);
  console().pushKey(key::enter);  // closes the message box
  shellDialog(kit(), "/x/wolbrin", [] { return ENOENT; });
  // Read 0 belongs to the shell dialog, read 1 to the message box that follows the failed start.
  const kit::Screen& box = console().shownAtRead(1);
  std::string all;
  for (int r = 1; r <= 25; ++r) all += box.rowText(r);
  EXPECT_NE(all.find("Dos-Fehler aufgetreten !"), std::string::npos);
  EXPECT_NE(all.find("Fehlernummer    : 2"), std::string::npos);
  EXPECT_NE(all.find("Art des Fehlers : Datei nicht gefunden."), std::string::npos);
}

TEST(ShellInterpreter, ComspecThenShellThenBinSh) {
  const char* oldComspec = std::getenv("COMSPEC");
  const char* oldShell = std::getenv("SHELL");
  // Copied at once, because setenv and unsetenv may invalidate what getenv returned. Later the old
  // pointers are only compared with null, to tell an unset variable from an empty one.
  const std::string savedComspec = oldComspec ? oldComspec : "";
  const std::string savedShell = oldShell ? oldShell : "";
  ::setenv("COMSPEC", "/bin/true", 1);
  ::setenv("SHELL", "/bin/false", 1);
  EXPECT_EQ(shellInterpreter(), "/bin/true");
  EXPECT_EQ(runShellInterpreter(), 0);
  ::unsetenv("COMSPEC");
  EXPECT_EQ(shellInterpreter(), "/bin/false");
  EXPECT_EQ(runShellInterpreter(), 0);  // a shell's own exit status is no start error
  ::unsetenv("SHELL");
  EXPECT_EQ(shellInterpreter(), "/bin/sh");
  ::setenv("COMSPEC", "/nonexistent/command.com", 1);
  // Only a failed start gives an error number, here that of the missing file.
  EXPECT_EQ(runShellInterpreter(), ENOENT);
  if (oldComspec) ::setenv("COMSPEC", savedComspec.c_str(), 1); else ::unsetenv("COMSPEC");
  if (oldShell) ::setenv("SHELL", savedShell.c_str(), 1); else ::unsetenv("SHELL");
}

}  // namespace
}  // namespace wolbrin
