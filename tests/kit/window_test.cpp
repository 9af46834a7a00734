/*
 * Opens windows on a prepared screen and checks the cells they draw, the cells they leave alone
 * and the screen after closing. A window saves what it covers, including the cells under its
 * shadow, and puts it back on close or destruction, so overlapping windows have to be closed in
 * reverse order of opening. Rectangles use screen coordinates counted from 1, while writeText,
 * putChar, setCursor and horizontalLine count from the first interior cell.
 */
#include "kit/window.h"

#include <gtest/gtest.h>

#include "kit/headless_console.h"

namespace wolbrin::kit {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : kit(console, clock) {
    // A patterned screen, so that a wrong restore shows.
    for (int r = 1; r <= screenRows; ++r) {
      for (int c = 1; c <= screenColumns; ++c) {
        // Neighbouring cells differ in both character and attribute, so a restore that is shifted
        // by one cell or brings back only one of the two is noticed. Cell (1, 1) gets 'c' with
        // attribute 0x08; the mask keeps larger sums within one byte.
        kit.screen().put(c, r, static_cast<std::uint8_t>('a' + (c + r) % 26), static_cast<std::uint8_t>((c * 7 + r) & 0xFF));
      }
    }
  }
  HeadlessConsole console;
  FakeClock clock;
  Kit kit;
};

// The attributes are, in order, for the frame, the title and the interior; the last value turns
// the shadow on.
const WindowStyle titled{FrameStyle::single, 0x17, 0x1E, 0x17, true};

TEST_F(WindowTest, CloseRestoresScreenUnderWindowAndShadow) {
  const Screen before = kit.screen();
  Window w(kit, Rect{8, 10, 62, 3}, titled, "Titel");
  w.open();
  EXPECT_NE(kit.screen(), before);
  w.close();
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(WindowTest, NestedWindowsRestoreInReverseOrder) {
  const Screen before = kit.screen();
  Window a(kit, Rect{5, 5, 30, 10}, titled);
  a.open();
  a.writeText(1, 1, "unten");
  // Taken after the text is written, so closing the upper window must bring back the contents of
  // the lower one and not just its frame.
  const Screen withA = kit.screen();
  {
    Window b(kit, Rect{20, 8, 30, 10}, titled);
    b.open();
    b.writeText(1, 1, "oben");
  }  // the destructor closes
  EXPECT_EQ(kit.screen(), withA);
  a.close();
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(WindowTest, FrameTitleAndInterior) {
  Window w(kit, Rect{8, 10, 62, 3}, titled, "Titel");
  w.open();
  const Screen& s = kit.screen();
  EXPECT_EQ(s.cell(8, 10).ch, 0xDA);
  // Right edge: 8 + 62 - 1 = 69.
  EXPECT_EQ(s.cell(69, 10).ch, 0xBF);
  EXPECT_EQ(s.cell(8, 12).ch, 0xC0);
  EXPECT_EQ(s.cell(69, 12).ch, 0xD9);
  EXPECT_EQ(s.cell(9, 12).ch, 0xC4);
  EXPECT_EQ(s.cell(8, 11).ch, 0xB3);
  EXPECT_EQ(s.cell(8, 10).attr, 0x17);
  // " Titel " (7 cells) centered in 62 columns: starts at 8 + 27.
  EXPECT_EQ(s.text(35, 10, 7), " Titel ");
  // Column 35 holds the leading blank of the title, column 36 its first letter.
  EXPECT_EQ(s.cell(36, 10).attr, 0x1E);
  // With a height of 3 the frame leaves row 11 as the single interior row.
  for (int c = 9; c <= 68; ++c) EXPECT_EQ(s.cell(c, 11), (Cell{' ', 0x17})) << c;
  EXPECT_EQ(w.interior().width, 60);
  EXPECT_EQ(w.interior().height, 1);
  EXPECT_EQ(s.cursor().col, 9);
  EXPECT_EQ(s.cursor().row, 11);
}

TEST_F(WindowTest, ShadowTwoColumnsRightOneRowBelowKeepingCharacters) {
  const Screen before = kit.screen();
  Window w(kit, Rect{10, 5, 20, 6}, titled);
  w.open();
  const Screen& s = kit.screen();
  // Right strip: columns 30, 31 of rows 6..11; bottom strip: row 11, columns 12..29.
  for (int r = 6; r <= 11; ++r) {
    // The window covers columns 10 to 29 and rows 5 to 10, so the right strip starts at column 30.
    // Only attributes change in the shadow; the characters below it stay readable.
    for (int c : {30, 31}) {
      EXPECT_EQ(s.cell(c, r).attr, kit.shadowAttr()) << c << "," << r;
      EXPECT_EQ(s.cell(c, r).ch, before.cell(c, r).ch);
    }
  }
  for (int c = 12; c <= 29; ++c) EXPECT_EQ(s.cell(c, 11).attr, kit.shadowAttr()) << c;
  // Not shadowed: the row above the right strip and the two cells left of the bottom strip.
  EXPECT_EQ(s.cell(30, 5), before.cell(30, 5));
  EXPECT_EQ(s.cell(10, 11), before.cell(10, 11));
  EXPECT_EQ(s.cell(11, 11), before.cell(11, 11));
  EXPECT_EQ(s.cell(32, 8), before.cell(32, 8));
}

TEST_F(WindowTest, ShadowAtScreenEdgeIsClippedAndRestored) {
  const Screen before = kit.screen();
  // The lower right corner is at 61 + 20 - 1 = 80 and 20 + 6 - 1 = 25, the last cell of the
  // screen, so the whole shadow falls outside it.
  Window w(kit, Rect{61, 20, 20, 6}, titled);
  w.open();
  EXPECT_EQ(kit.screen().cell(80, 25).ch, 0xD9);
  w.close();
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(WindowTest, WriteTextRefusesOutsideAndClipsAtRightEdge) {
  Window w(kit, Rect{23, 8, 34, 8}, titled);  // interior 32 x 6 at column 24, row 9
  w.open();
  const Screen afterOpen = kit.screen();
  // Each refused position lies one cell outside the 32 x 6 interior. The comparison with afterOpen
  // shows that a refused call draws nothing at all.
  EXPECT_FALSE(w.writeText(0, 1, "x"));
  EXPECT_FALSE(w.writeText(33, 1, "x"));
  EXPECT_FALSE(w.writeText(1, 7, "x"));
  EXPECT_FALSE(w.writeText(1, 0, "x"));
  EXPECT_FALSE(w.putChar(33, 3, 0xDB, 0x4E));
  EXPECT_EQ(kit.screen(), afterOpen);
  // Starting inside is enough for success, even if the text is cut. Interior column 30 is screen
  // column 53, so A, B and C fill 53 to 55 and the frame at 56 is kept.
  EXPECT_TRUE(w.writeText(30, 2, "ABCDEF"));
  EXPECT_EQ(kit.screen().text(53, 10, 4), "ABC\xB3");  // cut at interior column 32, frame intact
  EXPECT_TRUE(w.putChar(32, 3, 0xDB, 0x4E));
  EXPECT_EQ(kit.screen().cell(55, 11), (Cell{0xDB, 0x4E}));
}

TEST_F(WindowTest, WindowWithoutFrameHasWholeAreaAsInterior) {
  // Without a frame, interior and screen coordinates are the same for a window at (1, 1).
  Window w(kit, Rect{1, 1, 80, 25}, WindowStyle{FrameStyle::none, 0x07, 0x07, 0x30, false});
  w.open();
  EXPECT_EQ(kit.screen().cell(1, 1), (Cell{' ', 0x30}));
  EXPECT_TRUE(w.writeText(80, 25, "Z"));
  EXPECT_EQ(kit.screen().cell(80, 25).ch, 'Z');
}

TEST_F(WindowTest, HorizontalLineJoinsFrame) {
  Window w(kit, Rect{10, 5, 20, 6}, titled);
  w.open();
  // Interior row 3 is screen row 5 + 3 = 8. The line replaces the frame cells at both ends with
  // joining pieces.
  w.horizontalLine(3);
  EXPECT_EQ(kit.screen().cell(10, 8).ch, 0xC3);
  EXPECT_EQ(kit.screen().cell(15, 8).ch, 0xC4);
  EXPECT_EQ(kit.screen().cell(29, 8).ch, 0xB4);
}

TEST_F(WindowTest, CursorInsideInteriorOnly) {
  Window w(kit, Rect{8, 10, 62, 3}, titled);
  w.open();
  EXPECT_TRUE(w.setCursor(5, 1));
  EXPECT_EQ(kit.screen().cursor().col, 13);
  EXPECT_EQ(kit.screen().cursor().row, 11);
  // The interior is 60 columns wide, so 61 is refused and the cursor stays where the previous call
  // put it.
  EXPECT_FALSE(w.setCursor(61, 1));
  EXPECT_EQ(kit.screen().cursor().col, 13);
  w.showCursor(true);
  EXPECT_TRUE(kit.screen().cursor().visible);
}

TEST_F(WindowTest, ScreenSnapshotsAsText) {
  Screen s;
  // The literal is split because 'e' is a hex digit and would otherwise be read as part of the
  // \xE1 escape.
  s.write(1, 1, "Gr\x94\xE1" "e", 0x1F);
  EXPECT_EQ(s.utf8Rows()[0], "Größe");
  // Two hex digits stand for one cell. The five written cells take up offsets 0 to 9, so offset 10
  // is the first untouched cell. The text row above comes back without its trailing blanks.
  EXPECT_EQ(s.rowAttrs(1).substr(0, 6), "1F1F1F");
  EXPECT_EQ(s.rowAttrs(1).substr(10, 2), "07");
}

}  // namespace
}  // namespace wolbrin::kit
