#include "kit/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/headless_console.h"

namespace wolbrin::kit {
namespace {

struct LayoutCase {
  std::string text;
  MessageKind kind;
  int textWidth, col, row, width, height, lines;
  PaletteSlot box, button;
};

TEST(MessageBox, LayoutTable) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) twenty += '\r';
    twenty += "Zeile ";
    twenty += std::to_string(i);
  }
  // The expected numbers follow from the text: the longest line is held between 11 and 70 cells,
  // width is that plus 6, height is the line count plus 6, and the box is centered on 80 x 25. For
  // 33 characters the width is 39 and the column (80 - 39) / 2 + 1 = 21; one line gives height 7
  // and row (25 - 7) / 2 + 1 = 10. Twenty lines are cut to 17, giving height 23 and row 2.
  const std::vector<LayoutCase> cases = {
      {"Konfigurationsdaten nicht lesbar.", MessageKind::notice, 33, 21, 10, 39, 7, 1, 16, 18},
      {"Kurz.", MessageKind::notice, 11, 32, 10, 17, 7, 1, 16, 18},
      {"Datanorm Datenfile nicht vorhanden !", MessageKind::error, 36, 20, 10, 42, 7, 1, 17, 18},
      {"eins\rzwei\rdrei", MessageKind::keyList, 11, 32, 9, 17, 9, 3, 10, 11},
      {std::string(75, 'x'), MessageKind::notice, 70, 3, 10, 76, 7, 1, 16, 18},
      {twenty, MessageKind::notice, 11, 32, 2, 17, 23, 17, 16, 18},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    const MessageBoxLayout lay = messageBoxLayout(c.text, c.kind);
    EXPECT_EQ(lay.textWidth, c.textWidth);
    EXPECT_EQ(lay.col, c.col);
    EXPECT_EQ(lay.row, c.row);
    EXPECT_EQ(lay.width, c.width);
    EXPECT_EQ(lay.height, c.height);
    EXPECT_EQ(static_cast<int>(lay.lines.size()), c.lines);
    EXPECT_EQ(lay.boxSlot, c.box);
    EXPECT_EQ(lay.buttonSlot, c.button);
  }
  const MessageBoxLayout cut = messageBoxLayout(std::string(75, 'x'), MessageKind::notice);
  EXPECT_EQ(cut.lines[0].size(), 70u);
  EXPECT_EQ(messageBoxLayout(twenty, MessageKind::notice).lines.back(), "Zeile 16");
}

class MessageBoxTest : public ::testing::Test {
 protected:
  MessageBoxTest() : kit(console, clock) { kit.screen().clear(0x30); }
  // Declared before kit because members are built in this order and kit is constructed from both.
  HeadlessConsole console;
  FakeClock clock;
  Kit kit;
};

TEST_F(MessageBoxTest, DrawsTextLineAndButtonThenRestores) {
  const Screen before = kit.screen();
  console.pushKey('x');  // ignored
  console.pushKey(key::enter);
  EXPECT_EQ(messageBox(kit, "Konfigurationsdaten nicht lesbar.", 1), key::enter);
  EXPECT_EQ(kit.screen(), before);
  // What was shown while waiting: box at column 21, row 10, 39 x 7.
  const Screen& s = console.shownAtRead(0);
  const std::uint8_t a = paletteAttr(0, 16);
  EXPECT_EQ(s.cell(21, 10).ch, 0xDA);
  EXPECT_EQ(s.cell(21, 10).attr, a);
  // Bottom right corner: 21 + 39 - 1 = 59 and 10 + 7 - 1 = 16.
  EXPECT_EQ(s.cell(59, 16).ch, 0xD9);
  // Interior starts at column 22, row 11: text at interior column 3, row 2.
  EXPECT_EQ(s.text(24, 12, 33), "Konfigurationsdaten nicht lesbar.");
  EXPECT_EQ(s.cell(24, 12).attr, a);
  // Line above the last interior row (row 15), button on row 15 from interior column 3.
  EXPECT_EQ(s.cell(21, 14).ch, 0xC3);
  EXPECT_EQ(s.cell(30, 14).ch, 0xC4);
  EXPECT_EQ(s.text(24, 15, 11), messageBoxButton);
  EXPECT_EQ(s.cell(24, 15).attr, paletteAttr(0, 18));
  // Shadow right of the box.
  EXPECT_EQ(s.cell(60, 11).attr, kit.shadowAttr());
}

TEST_F(MessageBoxTest, ErrorKindUsesSlotSeventeen) {
  console.pushKey(key::esc);
  EXPECT_EQ(messageBox(kit, "Fehler", MessageKind::error), key::esc);
  EXPECT_EQ(console.shownAtRead(0).cell(32, 10).attr, paletteAttr(0, 17));
}

TEST_F(MessageBoxTest, ClickOnButtonCloses) {
  // Box for "Kurz." at column 32, row 10, 17 x 7: button at screen row 15, columns 35..45.
  console.pushClick(34, 15);  // left of the button
  console.pushClick(46, 15);  // right of it
  console.pushClick(40, 14);  // above it
  // The last cell of the button still counts as a hit. The empty queue afterwards proves that the
  // three misses were consumed without closing the box.
  console.pushClick(45, 15);
  EXPECT_EQ(messageBox(kit, "Kurz.", 1), key::enter);
  EXPECT_EQ(console.pending(), 0u);
}

TEST_F(MessageBoxTest, TwentyLinesShowTheFirstSeventeen) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "Zeile " + std::to_string(100 + i) + (i < 20 ? "\r" : "");
  console.pushKey(key::enter);
  messageBox(kit, text, MessageKind::notice);
  const Screen& s = console.shownAtRead(0);
  // Box at row 2, 23 rows high: text rows 4..20, line on row 22, button on row 23.
  EXPECT_EQ(s.text(35, 4, 10), "Zeile 101 ");
  EXPECT_EQ(s.text(35, 20, 10), "Zeile 117 ");
  EXPECT_EQ(s.text(35, 21, 10), std::string(10, ' '));
  EXPECT_EQ(s.cell(32, 22).ch, 0xC3);
  EXPECT_EQ(s.text(35, 23, 11), messageBoxButton);
  EXPECT_EQ(s.cell(32, 24).ch, 0xC0);
}

TEST(MessageBoxMonochrome, ErrorBoxUsesMonochromePalette) {
  HeadlessConsole console(true);
  FakeClock clock;
  Kit kit(console, clock);
  console.pushKey(key::esc);
  messageBox(kit, "Fehler", MessageKind::error);
  // Same position as in the colour test, but the attributes come from palette 4: 0x70 for slot 17
  // and 0x0F for slot 18.
  EXPECT_EQ(console.shownAtRead(0).cell(32, 10).attr, 0x70);
  EXPECT_EQ(console.shownAtRead(0).cell(35, 15).attr, 0x0F);
}

TEST_F(MessageBoxTest, OtherKeysKeepItOpen) {
  // None of these keys closes the box, so it goes on reading until the queue is empty and the
  // console throws.
  console.pushKeys({'a', key::f1, key::tab});
  EXPECT_THROW(messageBox(kit, "Kurz.", 1), InputExhausted);
}

// F1 asks the help for the box's context (the general one without) and
// leaves the box open; the text cursor is back as it was.
TEST_F(MessageBoxTest, F1AsksTheHelpAndTheBoxStays) {
  std::vector<std::string> asked;
  kit.setHelpHandler([&](std::string_view c) {
    asked.emplace_back(c);
    kit.setCursor(5, 5);
  });
  kit.setCursor(2, 3);
  console.pushKeys({key::f1, key::enter});
  EXPECT_EQ(messageBox(kit, "Kurz.", MessageKind::error, "MELDUNG.LF"), key::enter);
  console.pushKeys({key::f1, key::esc});
  EXPECT_EQ(messageBox(kit, "Kurz.", MessageKind::notice), key::esc);
  EXPECT_EQ(asked, (std::vector<std::string>{"MELDUNG.LF", std::string(messageHelpContext)}));
  EXPECT_EQ(kit.screen().cursor().col, 2);
  EXPECT_EQ(kit.screen().cursor().row, 3);
}

struct WrapCase {
  std::string text;
  int width;
  std::string wrapped;
};

// Lines are broken at the last blank that fits; a word longer than the
// width is cut; lines that fit and empty lines stay as they are.
TEST(MessageBox, WrapBreaksLongLinesAtBlanks) {
  const std::vector<WrapCase> cases = {
      {"kurz", 10, "kurz"},
      {"eins zwei drei", 9, "eins zwei\rdrei"},
      {"eins zwei drei", 8, "eins\rzwei\rdrei"},
      {"/daten/ein/langer/pfad", 8, "/daten/e\rin/lange\rr/pfad"},
      {"a\r\rb c d", 3, "a\r\rb c\rd"},
      {"", 5, ""},
  };
  for (const WrapCase& c : cases) EXPECT_EQ(wrapMessageText(c.text, c.width), c.wrapped) << c.text;
  const std::string cause = "Datei nicht gefunden: /" + std::string(100, 'x') + "/Artik_4.DAT";
  for (const std::string& line : messageBoxLayout(wrapMessageText(cause), MessageKind::error).lines)
    EXPECT_LE(line.size(), 70u);
  EXPECT_EQ(messageBoxLayout(wrapMessageText(cause), MessageKind::error).lines.size(), 3u);
}

}  // namespace
}  // namespace wolbrin::kit
