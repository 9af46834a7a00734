// The full-screen face of the conversions: question, progress box, messages.
#include <gtest/gtest.h>

#include "kit/clock.h"
#include "kit/headless_console.h"
#include "kit/kit.h"
#include "kit/palette.h"
#include "shell/screen_conversion_ui.h"
#include "shell/titled_windows.h"

namespace wolbrin {
namespace {

// The members depend on each other in the order of declaration: the kit takes the console and the
// clock, the windows take the kit, and the dialog takes both. Moving one would let a constructor
// use an object that does not exist yet.
class Face : public ::testing::Test {
 protected:
  kit::HeadlessConsole console_;
  kit::FakeClock clock_;
  kit::Kit kit_{console_, clock_};
  TitledWindows windows_{kit_};
  ScreenConversionUi ui_{kit_, windows_};
  const kit::Screen& shown() const { return console_.shown(); }
};

TEST_F(Face, QuestionWindowPlaceTextsAndColours) {
  // The x is no valid answer, so the question asks for more input and the console throws because
  // its queue is empty. That ends the call while the window is still on the last screen shown.
  console_.pushKey('x');
  EXPECT_THROW(ui_.askExistingTarget(kExistingAsciiFile), kit::InputExhausted);
  // 218 and 217 are the upper left and lower right corners of a single frame in code page 437, so
  // the window covers columns 12 to 67 and rows 10 to 14.
  EXPECT_EQ(shown().cell(12, 10).ch, 218);
  EXPECT_EQ(shown().cell(67, 14).ch, 217);
  EXPECT_NE(shown().rowText(10).find("Asciifile existiert bereits !"), std::string::npos);
  EXPECT_EQ(shown().text(14, 11, 3), "  A");
  EXPECT_EQ(shown().text(14, 13, 3), "ESC");
  EXPECT_EQ(shown().cell(16, 11).attr, kit::paletteAttr(0, 11));
  EXPECT_EQ(shown().text(18, 11, 24), "Asciidatei \x81" "berschreiben");
  EXPECT_EQ(shown().text(18, 13, 25), "Abbruch der Konvertierung");
  EXPECT_EQ(shown().cell(18, 11).attr, kit::paletteAttr(0, 10));
  EXPECT_EQ(console_.tones().size(), 1u);
}

TEST_F(Face, QuestionAnswers) {
  struct Case {
    const char* name;
    int variant;
    std::vector<kit::Event> events;
    std::int16_t answer;
  };
  auto key = [](kit::KeyCode k) { return kit::Event::keyPress(k); };
  auto release = [](int col, int row) {
    // A click counts on release. The labels cover columns 14 to 16, so releases at 17 and 20 are
    // ignored and one at 16 answers.
    return kit::Event::mouse(kit::EventKind::mouseUp, col, row, kit::button::left, 0);
  };
  // The same letter can give different answers: a returns 1 for variant 1 but 0 for variant 2, and
  // b returns 2 for variant 1 but 1 for variant 3.
  const std::vector<Case> cases = {
      {"a overwrites records", 1, {key('a')}, 1},
      {"B ignores records", 1, {key('B')}, 2},
      {"Esc", 1, {key(kit::key::esc)}, 27},
      {"A replaces the text file", 2, {key('A')}, 0},
      {"b appends to the entry file", 3, {key('b')}, 1},
      {"Enter and other keys do nothing", 1, {key(kit::key::enter), key('c'), key('b')}, 2},
      {"click on a label", 1, {release(15, 12)}, 2},
      {"click on the Esc label", 2, {release(14, 13)}, 27},
      {"click beside the labels does nothing", 1, {release(17, 11), release(20, 11), release(16, 11)}, 1},
  };
  for (const Case& c : cases) {
    for (const kit::Event& e : c.events) console_.push(e);
    EXPECT_EQ(ui_.askExistingTarget(c.variant), c.answer) << c.name;
    // An empty queue shows that ignored events were consumed and that the question waited for the
    // last one. A depth of 0 shows that its window was closed.
    EXPECT_EQ(console_.pending(), 0u) << c.name;
    EXPECT_EQ(windows_.depth(), 0) << c.name;
  }
}

TEST_F(Face, ProgressCells) {
  struct Case { std::int16_t percent; int cells; };
  // The bar has 30 cells at 100 percent and fractions are dropped: 33 * 30 / 100 is 9.9 and gives
  // 9. The result is not capped, so 110 gives 33.
  for (Case c : {Case{100, 30}, Case{33, 9}, Case{5, 1}, Case{3, 0}, Case{0, 0}, Case{110, 33}})
    EXPECT_EQ(ScreenConversionUi::progressCells(c.percent), c.cells) << c.percent;
}

TEST_F(Face, ProgressBoxLinesAndBar) {
  ui_.setProgressTitle("Import Artikel");
  // One call serves the whole life of the box: special percent values open and close it, and
  // ordinary ones update it. The title has to be set before opening.
  ui_.showProgress(kProgressOpen, 0);
  ui_.showProgress(33, 1234);
  kit_.flush();
  EXPECT_EQ(shown().cell(23, 8).ch, 218);
  EXPECT_EQ(shown().cell(56, 15).ch, 217);
  EXPECT_NE(shown().rowText(8).find("Import Artikel"), std::string::npos);
  // Interior starts at column 24, row 9; the lines stand at interior column 2.
  EXPECT_EQ(shown().text(25, 10, 30),
            "\xDA\xC4\xC4\xC4 Konvertierung l\x84uft \xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(shown().text(25, 12, 30), "\xC0" + std::string(28, '\xC4') + "\xD9");
  std::string bar = shown().text(25, 11, 30);
  EXPECT_EQ(bar, std::string(9, '\xDB') + std::string(21, '\xB0'));
  EXPECT_EQ(shown().cell(25, 11).attr, kit::paletteAttr(0, 17));
  // Nine cells are filled from column 25 on, so column 34 is the first one in the colour of the
  // empty part.
  EXPECT_EQ(shown().cell(34, 11).attr, kit::paletteAttr(0, 10));
  EXPECT_EQ(shown().text(25, 13, 23), "Prozent    :         33");
  EXPECT_EQ(shown().text(25, 14, 23), "Datens\x84tze :       1234");
  // Past 100 %: the bar grows to the interior's edge, never beyond.
  ui_.showProgress(120, 5000);
  kit_.flush();
  // 120 percent would be 36 cells, but from column 25 only 31 remain before the frame at column
  // 56.
  EXPECT_EQ(shown().text(25, 11, 31), std::string(31, '\xDB'));
  EXPECT_EQ(shown().cell(56, 11).ch, 179);  // the frame stays
  EXPECT_EQ(shown().text(25, 13, 23), "Prozent    :        120");
  const std::uint64_t before = clock_.totalSlept();
  ui_.showProgress(kProgressClose, 0);
  // Closing pauses so that the final figures can be read; the fake clock only adds up the time.
  EXPECT_EQ(clock_.totalSlept() - before, 1000u);
  EXPECT_EQ(windows_.depth(), 0);
  EXPECT_EQ(shown().cell(23, 8).ch, ' ');
}

TEST_F(Face, ConversionMessageIsAnErrorBox) {
  console_.pushKey('x');
  EXPECT_THROW(ui_.showConversionMessage(kArticleDatabaseMissing), kit::InputExhausted);
  EXPECT_NE(shown().utf8Rows()[11].find("Auftrag Datenbank Artikel nicht vorhanden !"),
            std::string::npos);
  console_.pushKey(kit::key::enter);
  ui_.showConversionMessage(kArticleDatabaseMissing);
  EXPECT_EQ(console_.pending(), 0u);
}

TEST_F(Face, TitledWindowStackHoldsTen) {
  // The eleventh open is ignored instead of pushing out an older window, and the surplus close
  // below does nothing on an empty stack.
  for (int i = 0; i < 11; ++i) windows_.open("w", 1 + i, 2 + i, 10, 3);
  EXPECT_EQ(windows_.depth(), 10);
  for (int i = 0; i < 11; ++i) windows_.close();
  EXPECT_EQ(windows_.depth(), 0);
  EXPECT_EQ(windows_.top(), nullptr);
}

}  // namespace
}  // namespace wolbrin
