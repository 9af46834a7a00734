// What a palette does on the screen: a window drawn in a slot shows that
// slot's colour, switching the palette changes what is shown, every role
// stays readable, and the monochrome adapter shows its own palette whatever
// the settings say.
#include "kit/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "kit/headless_console.h"
#include "kit/kit.h"
#include "kit/window.h"

namespace wolbrin::kit {
namespace {

// The slots that have a role on the screen (4, 6, 7 and 14 have none).
const PaletteSlot kRoles[] = {0, 1, 2, 3, 5, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18};

const Rect kBox{10, 5, 30, 6};

class PaletteScreen : public ::testing::Test {
 protected:
  explicit PaletteScreen(bool monochrome = false) : console(monochrome), kit(console, clock) {}
  HeadlessConsole console;
  FakeClock clock;
  Kit kit;

  // The screen with a titled window drawn in `slot` under the palette the
  // settings choose.
  Screen windowIn(std::uint16_t palette, PaletteSlot slot) {
    kit.settings().paletteIndex = palette;
    kit.screen().clear(0x07);
    Window w(kit, kBox, WindowStyle::uniform(FrameStyle::single, kit.attr(slot), false), "Titel");
    w.open();
    w.writeText(1, 1, "Text");
    return kit.screen();
  }
};

class MonochromeScreen : public PaletteScreen {
 protected:
  MonochromeScreen() : PaletteScreen(true) {}
};

TEST_F(PaletteScreen, AWindowShowsItsSlotsColourInFrameTitleAndText) {
  for (std::uint16_t p = 0; p < paletteCount; ++p) {
    for (PaletteSlot slot : kRoles) {
      SCOPED_TRACE(::testing::Message() << "palette " << p << " slot " << slot);
      const Screen s = windowIn(p, slot);
      const std::uint8_t a = paletteAttr(p, slot);
      EXPECT_EQ(s.cell(kBox.col, kBox.row).attr, a);                           // frame corner
      EXPECT_EQ(s.cell(kBox.col + 1, kBox.row + 1).attr, a);                   // text
      EXPECT_EQ(s.cell(kBox.col + kBox.width - 2, kBox.row + 4).attr, a);      // interior
      EXPECT_EQ(s.cell(kBox.col + kBox.width, kBox.row + kBox.height).attr, 0x07);  // outside
    }
  }
}

TEST_F(PaletteScreen, SwitchingThePaletteChangesWhatIsShown) {
  for (std::uint16_t p = 0; p < paletteCount; ++p) {
    EXPECT_EQ(windowIn(p, 10), windowIn(p, 10)) << p;
    for (std::uint16_t q = p + 1; q < paletteCount; ++q) {
      bool differs = false;
      for (PaletteSlot slot : kRoles) differs = differs || windowIn(p, slot) != windowIn(q, slot);
      EXPECT_TRUE(differs) << "palettes " << p << " and " << q << " look alike";
    }
  }
  // The dialogs' windows (slot 10) look different in the blue and the white palette.
  EXPECT_NE(windowIn(0, 10), windowIn(1, 10));
}

TEST_F(PaletteScreen, EveryRoleIsReadableInEveryPalette) {
  for (std::uint16_t p = 0; p < paletteCount; ++p) {
    for (PaletteSlot slot : kRoles) {
      const std::uint8_t a = windowIn(p, slot).cell(kBox.col + 1, kBox.row + 1).attr;
      EXPECT_NE(a & 0x0F, (a >> 4) & 0x07) << "palette " << p << " slot " << slot;
    }
  }
}

TEST_F(PaletteScreen, ADamagedChoiceShowsTheBluePalette) {
  for (PaletteSlot slot : kRoles) EXPECT_EQ(windowIn(7, slot), windowIn(0, slot)) << slot;
}

TEST_F(MonochromeScreen, EveryChoiceShowsTheMonochromePaletteInItsFourAttributes) {
  const std::set<std::uint8_t> shown{0x07, 0x0F, 0x70, 0x78};
  for (PaletteSlot slot : kRoles) {
    const Screen mono = windowIn(monochromePalette, slot);
    EXPECT_EQ(shown.count(mono.cell(kBox.col + 1, kBox.row + 1).attr), 1u) << slot;
    for (std::uint16_t p = 0; p < paletteCount; ++p) EXPECT_EQ(windowIn(p, slot), mono) << p;
  }
}

TEST(Palette, NamesAreTheDialogTexts) {
  EXPECT_STREQ(paletteNames[0], "( )   blaue Palette    ");
  EXPECT_STREQ(paletteNames[4], "( )   monochrom Palette");
  // Shorter names are padded with trailing blanks to reach the common length.
  for (const char* n : paletteNames) EXPECT_EQ(std::strlen(n), 23u);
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
