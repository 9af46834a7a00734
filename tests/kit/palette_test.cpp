/*
 * Pins the colour attributes, palette names and default settings to literal values, so that an
 * accidental change to a table entry shows up. It also covers the fallbacks: a monochrome adapter
 * overrides the chosen palette, and indexes outside the tables still give a usable result.
 */
#include "kit/palette.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wolbrin::kit {
namespace {

// The table as the palette dialog names it, one row per slot: blue, white,
// cobalt, black, monochrome.
const std::uint8_t expected[19][5] = {
    {0x30, 0x70, 0x10, 0x70, 0x07}, {0x70, 0x70, 0x30, 0x70, 0x70}, {0x4F, 0x0F, 0x1F, 0x07, 0x07},
    {0x71, 0x74, 0x34, 0x71, 0x07}, {0x70, 0x70, 0x30, 0x70, 0x07}, {0x4F, 0x0F, 0x1F, 0x0F, 0x70},
    {0x47, 0x07, 0x17, 0x07, 0x78}, {0x78, 0x78, 0x38, 0x78, 0x07}, {0x71, 0x74, 0x34, 0x71, 0x0F},
    {0x71, 0x70, 0x30, 0x70, 0x70}, {0x17, 0x70, 0x70, 0x70, 0x07}, {0x06, 0x17, 0x30, 0x0F, 0x07},
    {0x70, 0x70, 0x70, 0x70, 0x70}, {0x07, 0x70, 0x30, 0x0F, 0x70}, {0x1C, 0x70, 0x71, 0x74, 0x0F},
    {0x1F, 0x74, 0x71, 0x74, 0x0F}, {0x60, 0x60, 0x60, 0x60, 0x78}, {0x4E, 0x4E, 0x4E, 0x4E, 0x70},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0F},
};

TEST(Palette, EverySlotOfEveryPalette) {
  for (int slot = 0; slot < 19; ++slot) {
    for (int p = 0; p < 5; ++p) {
      // The indexes are swapped between the two: paletteAttr takes the palette first, the table
      // the slot first. paletteAttr(0, 17) is compared with expected[17][0], which is 0x4E.
      EXPECT_EQ(paletteAttr(p, slot), expected[slot][p]) << "palette " << p << " slot " << slot;
    }
  }
}

TEST(Palette, NamesAreTheDialogTexts) {
  EXPECT_STREQ(paletteNames[0], "( )   blaue Palette    ");
  EXPECT_STREQ(paletteNames[4], "( )   monochrom Palette");
  // Shorter names are padded with trailing blanks to reach the common length.
  for (const char* n : paletteNames) EXPECT_EQ(std::strlen(n), 23u);
}

TEST(Palette, MonochromeAdapterAlwaysUsesPaletteFour) {
  // The stored index is ignored here, even when it is a valid colour palette.
  for (std::uint16_t i = 0; i < 5; ++i) EXPECT_EQ(effectivePalette(i, true), 4);
  EXPECT_EQ(effectivePalette(2, false), 2);
  EXPECT_EQ(effectivePalette(7, false), 0);  // out of range from a damaged configuration
}

TEST(Palette, DefaultSettings) {
  const Settings colour = defaultSettings(false);
  EXPECT_EQ(colour.paletteIndex, 0);
  EXPECT_EQ(colour.mouseSpeed, 50);
  EXPECT_EQ(colour.toneFrequency, 1000);
  EXPECT_EQ(colour.toneDuration, 200);
  EXPECT_EQ(colour.toneOn, 1);
  EXPECT_EQ(defaultSettings(true).paletteIndex, 4);
}

TEST(Palette, SlotOutOfRangeIsLightGrey) {
  // Valid slots are 0 to 18, so 19 and -1 are the nearest values outside on either side.
  EXPECT_EQ(paletteAttr(0, 19), 0x07);
  EXPECT_EQ(paletteAttr(0, -1), 0x07);
}

}  // namespace
}  // namespace wolbrin::kit
