/*
 * Exercises a one-line text editor without a screen or keyboard: one double records the cells and
 * cursor it writes, the other feeds it a prepared list of keys. editLine reads keys until one ends
 * the edit, then trims trailing blanks, stores the text and returns that key. The tests compare
 * text, cursor and ending key, and the limits on typed and prefilled text.
 */
#include "shell/line_edit.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace wolbrin {
namespace {

// A row of cells that records what the editor wrote.
class RowView : public EditView {
 public:
  // Dots stand for cells the editor never wrote, so they can be told from blanks it put there.
  std::string row = std::string(60, '.');
  int cursor = 0;
  bool visible = false;
  void writeText(int column, std::string_view text) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Columns count from 1 and the row from 0. Text beyond the 60 cells is dropped.
      std::size_t at = static_cast<std::size_t>(column - 1) + i;
      if (at < row.size()) row[at] = text[i];
    }
  }
  void placeCursor(int column) override { cursor = column; }
  void showCursor(bool v) override { visible = v; }
};

class Keys : public KeySource {
 public:
  // Every list needs a key that ends the edit, since nextKey takes the front without checking for
  // an empty queue.
  explicit Keys(std::vector<KeyCode> k) : keys_(k.begin(), k.end()) {}
  KeyCode nextKey() override {
    KeyCode k = keys_.front();
    keys_.pop_front();
    return k;
  }
 private:
  std::deque<KeyCode> keys_;
};

std::vector<KeyCode> typed(std::string_view s) {
  std::vector<KeyCode> k;
  // Going through unsigned char keeps characters above 127 positive as key codes.
  for (unsigned char c : s) k.push_back(c);
  return k;
}

struct Case {
  const char* name;
  std::string start;
  std::vector<KeyCode> keys;  // before the closing Enter
  std::string text;           // the result
  int cursor;                 // the cursor before Enter
};

// Each case runs twice: key by key on a bare state to see the cursor before Enter, and then
// through editLine for the final text. The edit starts behind the text, so "abc" begins at column
// 4. Typing overwrites, and only Ins makes room. The cursor is taken before trimming: "  a  "
// gives 6 although "  a" is left.
TEST(LineEditor, KeyTable) {
  using namespace kit::key;
  const std::vector<Case> cases = {
      {"empty then Enter", "", {}, "", 1},
      {"typing appends", "", typed("abc"), "abc", 4},
      {"typing replaces under the cursor", "abcd", {home, 'X', 'Y'}, "XYcd", 3},
      {"left at column 1 does nothing", "ab", {home, left}, "ab", 1},
      {"right stops behind the end", "ab", {home, right, right, right}, "ab", 3},
      {"end goes behind the text", "abc", {home, end}, "abc", 4},
      {"backspace at column 1 does nothing", "ab", {home, backspace}, "ab", 1},
      {"backspace deletes left", "abc", {backspace}, "ab", 3},
      {"backspace in the middle", "abcd", {left, left, backspace}, "acd", 2},
      {"del at the end changes nothing", "abc", {del}, "abc", 4},
      {"del under the cursor", "abcd", {home, del}, "bcd", 1},
      {"ins makes room", "ABCD", {home, right, right, ins}, "AB CD", 3},
      {"ins then typing", "ABCD", {home, right, right, ins, 'X'}, "ABXCD", 4},
      {"trailing blanks removed, leading kept", "", typed("  a  "), "  a", 6},
      {"unhandled keys ignored", "ab", {f1, pgUp, 3, 400}, "ab", 3},
      {"character 255 is taken", "", {255}, "\xFF", 2},
  };
  for (const Case& c : cases) {
    RowView view;
    std::string text = c.start;
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(enter);
    Keys source(keys);
    // The cursor before the last key: replay all but Enter on a state.
    LineEditState s{c.start, static_cast<int>(c.start.size()) + 1, 58};
    RowView probe;
    for (KeyCode k : c.keys) applyEditKey(s, k, probe);
    EXPECT_EQ(s.cursor, c.cursor) << c.name;
    EXPECT_EQ(editLine(58, text, view, source), enter) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_FALSE(view.visible) << c.name;
  }
}

TEST(LineEditor, EndingKeysEndTheEditAndStillTrim) {
  using namespace kit::key;
  // The 'z' behind each ending key must not reach the text, and Esc keeps the changes just as
  // Enter does.
  for (KeyCode ending : {enter, esc, tab, shiftTab, up, down}) {
    RowView view;
    std::string text = "abc";
    Keys source({'d', ' ', ' ', ending, 'z'});
    EXPECT_EQ(editLine(58, text, view, source), ending);
    EXPECT_EQ(text, "abcd");
  }
}

TEST(LineEditor, LimitStopsInputPastTheLimitColumn) {
  RowView view;
  std::string text;
  std::vector<KeyCode> keys(70, 'x');
  keys.push_back(kit::key::enter);
  Keys source(keys);
  editLine(58, text, view, source);
  EXPECT_EQ(text, std::string(58, 'x'));
}

TEST(LineEditor, InsCutsTheTextToTheLimit) {
  RowView view;
  std::string text(58, 'a');
  // Ins puts a blank in front of 58 characters; the 59th falls off the end, leaving the blank and
  // 57 of them.
  Keys source({kit::key::home, kit::key::ins, kit::key::enter});
  editLine(58, text, view, source);
  EXPECT_EQ(text, " " + std::string(57, 'a'));
}

TEST(LineEditor, ScreenShowsTheLineAndBlanksTheFreedCell) {
  RowView view;
  std::string text = "abc";
  Keys source({kit::key::backspace, kit::key::enter});
  editLine(58, text, view, source);
  // Deleting "c" must blank its cell, the third; the dots after it show that nothing further right
  // is touched.
  EXPECT_EQ(view.row.substr(0, 5), "ab ..");
  EXPECT_EQ(view.cursor, 3);
}

// Prefilled text is cut to 80 and not to the 58 that limits typing.
TEST(LineEditor, LongPrefilledTextIsCutToEighty) {
  RowView view;
  std::string text(90, 'q');
  Keys source({kit::key::enter});
  editLine(58, text, view, source);
  EXPECT_EQ(text.size(), 80u);
}

}  // namespace
}  // namespace wolbrin
