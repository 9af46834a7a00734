// The terminal backend's parts that need no terminal: which terminals are
// refused, the too-small notice, and the cells a refresh sends.
#include <gtest/gtest.h>

#include "kit/cell_diff.h"
#include "kit/terminal_check.h"

namespace wolbrin::kit {
namespace {

TEST(TerminalCheck, TerminalsWithoutCursorAddressingAreRefused) {
  struct Case {
    const char* term;
    const char* reason;  // empty: accepted
  };
  const Case cases[] = {
      {"xterm-256color", ""},
      {"linux", ""},
      {"screen", ""},
      {"dumb", "\"dumb\" kann den Cursor nicht setzen"},
      {"wolbrin-no-such-terminal", "\"wolbrin-no-such-terminal\" ist unbekannt"},
      {"", "\"\" ist unbekannt"},
      {nullptr, "\"\" ist unbekannt"},
  };
  for (const Case& c : cases) {
    const std::string refusal = cursorAddressingRefusal(c.term);
    if (c.reason[0] == '\0') {
      EXPECT_EQ(refusal, "") << (c.term ? c.term : "(unset)");
    } else {
      EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("TERM"), std::string::npos) << refusal;
    }
  }
}

TEST(TerminalCheck, TooSmallNoticeNamesBothSizesAndTheWayOut) {
  const std::vector<std::string> lines = tooSmallNotice(80, 24);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Wolbrin braucht mindestens 80 x 25 Zeichen,");
  EXPECT_EQ(lines[1], "dieses Terminal hat 80 x 24.");
  EXPECT_EQ(lines[3], "oder q dr\xC3\xBC" "cken, um Wolbrin zu beenden.");
  EXPECT_EQ(tooSmallNotice(132, 9)[1], "dieses Terminal hat 132 x 9.");
  // Short enough for a terminal of 45 columns without wrapping.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 45u) << line;
  EXPECT_TRUE(isLeaveKey(U'q'));
  EXPECT_TRUE(isLeaveKey(U'Q'));
  EXPECT_FALSE(isLeaveKey(27));
  EXPECT_FALSE(isLeaveKey(13));
}

TEST(CellDiff, OnlyChangedCellsUnlessAll) {
  Screen shown;
  Screen now = shown;
  EXPECT_TRUE(changedCells(now, shown, false, ColourDepth::sixteen).empty());
  EXPECT_EQ(changedCells(now, shown, true, ColourDepth::sixteen).size(),
            static_cast<std::size_t>(screenColumns * screenRows));

  now.put(3, 2, 0x81, 0x1F);    // ü, white on blue
  now.put(80, 25, 'A', 0x07);   // the bottom right cell counts too
  now.put(10, 5, ' ', 0x70);    // only the attribute differs
  const std::vector<ChangedCell> cells = changedCells(now, shown, false, ColourDepth::sixteen);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].col, 3);  // row by row
  EXPECT_EQ(cells[0].row, 2);
  EXPECT_EQ(cells[0].ch, U'\u00FC');
  EXPECT_EQ(cells[0].attr, mapAttribute(0x1F, ColourDepth::sixteen));
  EXPECT_EQ(cells[1].col, 10);
  EXPECT_EQ(cells[1].attr, mapAttribute(0x70, ColourDepth::sixteen));
  EXPECT_EQ(cells[2].col, 80);
  EXPECT_EQ(cells[2].row, 25);
  EXPECT_EQ(cells[2].ch, U'A');
}

TEST(CellDiff, NulAndHiddenCellsAreBlanks) {
  Screen shown;
  Screen now = shown;
  now.put(1, 1, 0, 0x07);
  now.put(2, 1, 'X', 0x00);  // black on black: hidden on a monochrome terminal
  const auto mono = changedCells(now, shown, false, ColourDepth::monochrome);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_EQ(mono[0].ch, U' ');
  EXPECT_TRUE(mono[1].attr.hidden);
  EXPECT_EQ(mono[1].ch, U' ');
  const auto colour = changedCells(now, shown, false, ColourDepth::sixteen);
  EXPECT_EQ(colour[1].ch, U'X');
}

}  // namespace
}  // namespace wolbrin::kit
