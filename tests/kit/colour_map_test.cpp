/*
 * Checks how text attribute bytes, with the foreground in the low four bits and the background in
 * the high four, become curses colours and pair numbers at three colour depths. The first test
 * fixes the colour numbering; the sixteen and eight colour tests then use cursesColour as their
 * yardstick for both halves of an attribute. They walk all 256 attributes and collect the pairs in
 * a set, whose size tells how many different pairs were given out. The last test fixes how a
 * terminal's capabilities select the depth.
 */
#include "kit/colour_map.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <set>

namespace wolbrin::kit {
namespace {

// Attribute colours keep blue in bit 0 and red in bit 2, curses the other way round. So 1 and 4
// trade places, and with them 3 and 6, while 0, 2, 5 and 7 stay. Bright colours add 8 after the
// swap: 9 gives 8 + 4 = 12.
TEST(ColourMap, RedAndBlueSwap) {
  EXPECT_EQ(cursesColour(0), COLOR_BLACK);
  EXPECT_EQ(cursesColour(1), COLOR_BLUE);
  EXPECT_EQ(cursesColour(2), COLOR_GREEN);
  EXPECT_EQ(cursesColour(3), COLOR_CYAN);
  EXPECT_EQ(cursesColour(4), COLOR_RED);
  EXPECT_EQ(cursesColour(5), COLOR_MAGENTA);
  EXPECT_EQ(cursesColour(6), COLOR_YELLOW);
  EXPECT_EQ(cursesColour(7), COLOR_WHITE);
  EXPECT_EQ(cursesColour(9), 8 + COLOR_BLUE);
  EXPECT_EQ(cursesColour(12), 8 + COLOR_RED);
  EXPECT_EQ(cursesColour(14), 8 + COLOR_YELLOW);
  EXPECT_EQ(cursesColour(15), 8 + COLOR_WHITE);
}

TEST(ColourMap, SixteenColoursMapEveryAttributeExactly) {
  std::set<short> pairs;
  for (int a = 0; a < 256; ++a) {
    const TerminalAttr t = mapAttribute(static_cast<std::uint8_t>(a), ColourDepth::sixteen);
    EXPECT_EQ(t.fg, cursesColour(a & 15)) << a;
    EXPECT_EQ(t.bg, cursesColour(a >> 4)) << a;
    EXPECT_FALSE(t.bold || t.reverse || t.underline || t.hidden) << a;
    EXPECT_GE(t.pair, 0);
    EXPECT_LT(t.pair, colourPairsUsed(ColourDepth::sixteen));
    pairs.insert(t.pair);
  }
  EXPECT_EQ(pairs.size(), 256u);  // no two attributes share a pair
  // Pair 0 is fixed as white on black, which must be attribute 07.
  EXPECT_EQ(mapAttribute(0x07, ColourDepth::sixteen).pair, 0);
  // White on red (error box) and a bright background: yellow on bright blue.
  const TerminalAttr err = mapAttribute(0x4F, ColourDepth::sixteen);
  EXPECT_EQ(err.fg, 15);
  EXPECT_EQ(err.bg, COLOR_RED);
  const TerminalAttr bright = mapAttribute(0x9E, ColourDepth::sixteen);
  EXPECT_EQ(bright.bg, 8 + COLOR_BLUE);
  EXPECT_EQ(bright.fg, 8 + COLOR_YELLOW);
}

// Bit 3 turns into bold and bit 7 is dropped, so four attributes share each pair: 256 / 4 = 64.
TEST(ColourMap, EightColoursUseBoldForBrightForegrounds) {
  std::set<short> pairs;
  for (int a = 0; a < 256; ++a) {
    const TerminalAttr t = mapAttribute(static_cast<std::uint8_t>(a), ColourDepth::eight);
    EXPECT_EQ(t.fg, cursesColour(a & 7)) << a;
    EXPECT_EQ(t.bg, cursesColour((a >> 4) & 7)) << a;
    EXPECT_EQ(t.bold, (a & 8) != 0) << a;
    EXPECT_LT(t.pair, 64);
    pairs.insert(t.pair);
  }
  EXPECT_EQ(pairs.size(), 64u);
  EXPECT_EQ(mapAttribute(0x07, ColourDepth::eight).pair, 0);
  EXPECT_EQ(mapAttribute(0x0F, ColourDepth::eight).pair, 0);
}

TEST(ColourMap, MonochromeRules) {
  const TerminalAttr normal = mapAttribute(0x07, ColourDepth::monochrome);
  EXPECT_FALSE(normal.reverse || normal.bold || normal.underline || normal.hidden);
  EXPECT_TRUE(mapAttribute(0x70, ColourDepth::monochrome).reverse);
  const TerminalAttr rb = mapAttribute(0x78, ColourDepth::monochrome);
  EXPECT_TRUE(rb.reverse);
  EXPECT_TRUE(rb.bold);
  EXPECT_TRUE(mapAttribute(0x0F, ColourDepth::monochrome).bold);
  EXPECT_TRUE(mapAttribute(0x01, ColourDepth::monochrome).underline);
  EXPECT_TRUE(mapAttribute(0x00, ColourDepth::monochrome).hidden);
  EXPECT_EQ(mapAttribute(0x70, ColourDepth::monochrome).pair, 0);
}

// Sixteen colours need 256 pairs and eight need 64, so the second and third cases are just enough.
TEST(ColourMap, DepthFromTerminal) {
  EXPECT_EQ(colourDepth(256, 65536, false), ColourDepth::sixteen);
  EXPECT_EQ(colourDepth(16, 256, false), ColourDepth::sixteen);
  EXPECT_EQ(colourDepth(8, 64, false), ColourDepth::eight);
  EXPECT_EQ(colourDepth(256, 65536, true), ColourDepth::monochrome);  // NO_COLOR
  EXPECT_EQ(colourDepth(0, 0, false), ColourDepth::monochrome);
  EXPECT_EQ(colourDepth(-1, -1, false), ColourDepth::monochrome);
}

}  // namespace
}  // namespace wolbrin::kit
