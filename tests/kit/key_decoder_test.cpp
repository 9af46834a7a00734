/*
 * Checks the decoder that turns raw terminal input (characters, curses library keys and mouse
 * reports, each with a time in milliseconds) into key and mouse events. The two tables send whole
 * input lists through decodeInputs and compare what comes out, while the deadline test drives a
 * KeyDecoder step by step. Much of it turns on Esc, which may be a key of its own or the start of
 * an Alt combination. The decoder holds it until the next input or the delay decides, which is why
 * inputs carry times and a run has an end time.
 */
#include "kit/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wolbrin::kit {
namespace {

using In = RawInput;

// One row of the key table. endMs is the time up to which the decoder runs after the inputs, and
// it decides whether an Esc still held comes out: with a delay of 25, an Esc at 0 appears for
// endMs 25 but not for 24.
struct KeyCase {
  const char* name;
  std::vector<RawInput> inputs;
  std::uint64_t endMs;
  std::vector<std::pair<KeyCode, std::uint8_t>> keys;  // expected key events with shift state
};

// Reduces events to code and shift state so that a whole row compares at once. The kind is checked
// with EXPECT because the ASSERT macros of GoogleTest work only in functions returning void.
std::vector<std::pair<KeyCode, std::uint8_t>> keysOf(const std::vector<Event>& events) {
  std::vector<std::pair<KeyCode, std::uint8_t>> out;
  for (const Event& e : events) {
    EXPECT_EQ(e.kind, EventKind::key);
    out.emplace_back(e.key, e.shift);
  }
  return out;
}

// Keys without a character have codes of 256 plus a scan code, which keeps them clear of the cp437
// characters below 256. F1 is 256 + 0x3B = 315 and F10 is 256 + 0x44 = 324, but F11 does not
// follow on: it is 256 + 0x85 = 389.
TEST(KeyDecoder, Table) {
  const KeyCode altA = altKeyCode('a');
  const std::vector<KeyCase> cases = {
      {"plain letter", {In::character('a', 0)}, 100, {{'a', 0}}},
      {"esc alone after the delay", {In::character(27, 0)}, 25, {{key::esc, 0}}},
      {"esc not yet due", {In::character(27, 0)}, 24, {}},
      {"esc then letter within the delay is alt", {In::character(27, 0), In::character('i', 5)}, 100,
       {{altKeyCode('I'), shift::alt}}},
      {"esc then letter after the delay is two keys", {In::character(27, 0), In::character('i', 30)}, 100,
       {{key::esc, 0}, {'i', 0}}},
      {"esc esc", {In::character(27, 0), In::character(27, 3)}, 100, {{key::esc, 0}, {key::esc, 0}}},
      {"alt upper and lower case give one code", {In::character(27, 0), In::character('A', 1)}, 100,
       {{altA, shift::alt}}},
      {"alt digit", {In::character(27, 0), In::character('1', 1)}, 100, {{256 + 0x78, shift::alt}}},
      {"esc then arrow is alt arrow", {In::character(27, 0), In::libraryKey(KEY_LEFT, 2)}, 100,
       {{key::left, shift::alt}}},
      {"shift tab", {In::libraryKey(KEY_BTAB, 0)}, 100, {{key::shiftTab, shift::leftShift}}},
      {"tab", {In::character(9, 0)}, 100, {{key::tab, 0}}},
      {"enter 13, 10 and keypad", {In::character(13, 0), In::character(10, 1), In::libraryKey(KEY_ENTER, 2)}, 100,
       {{13, 0}, {13, 0}, {13, 0}}},
      {"backspace 127, 8 and the library key",
       {In::character(127, 0), In::character(8, 1), In::libraryKey(KEY_BACKSPACE, 2)}, 100,
       {{8, 0}, {8, 0}, {8, 0}}},
      {"F1, F10, F11, F12", {In::libraryKey(KEY_F(1), 0), In::libraryKey(KEY_F(10), 0),
                             In::libraryKey(KEY_F(11), 0), In::libraryKey(KEY_F(12), 0)},
       100, {{315, 0}, {324, 0}, {389, 0}, {390, 0}}},
      {"shift F1 as F13", {In::libraryKey(KEY_F(13), 0)}, 100, {{340, shift::leftShift}}},
      {"cursor block", {In::libraryKey(KEY_HOME, 0), In::libraryKey(KEY_UP, 0), In::libraryKey(KEY_PPAGE, 0),
                        In::libraryKey(KEY_LEFT, 0), In::libraryKey(KEY_RIGHT, 0), In::libraryKey(KEY_END, 0),
                        In::libraryKey(KEY_DOWN, 0), In::libraryKey(KEY_NPAGE, 0), In::libraryKey(KEY_IC, 0),
                        In::libraryKey(KEY_DC, 0)},
       100, {{327, 0}, {328, 0}, {329, 0}, {331, 0}, {333, 0}, {335, 0}, {336, 0}, {337, 0}, {338, 0}, {339, 0}}},
      {"keypad home and end names", {In::libraryKey(KEY_A1, 0), In::libraryKey(KEY_C1, 0)}, 100,
       {{327, 0}, {335, 0}}},
      {"umlauts and sharp s become cp437",
       {In::character(U'ä', 0), In::character(U'ö', 0), In::character(U'ü', 0), In::character(U'ß', 0),
        In::character(U'Ä', 0)},
       100, {{0x84, 0}, {0x94, 0}, {0x81, 0}, {0xE1, 0}, {0x8E, 0}}},
      {"characters without cp437 form give nothing", {In::character(U'€', 0), In::character(U'ł', 0)}, 100, {}},
      {"ctrl letters pass as their codes", {In::character(3, 0), In::character(26, 0)}, 100, {{3, 0}, {26, 0}}},
      {"unknown library key gives nothing", {In::libraryKey(KEY_F(40), 0)}, 100, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the Esc delay, and the times in the rows are set around it: a letter at
    // 5 joins the Esc as Alt, one at 30 comes too late.
    EXPECT_EQ(keysOf(decodeInputs(c.inputs, c.endMs, 25)), c.keys);
  }
}

// An Esc fed at 100 with a delay of 25 is due at 125. Expiring at 124 must give nothing and keep
// the Esc held; expiring at 125 gives it once and clears the deadline.
TEST(KeyDecoder, HeldEscHasDeadline) {
  KeyDecoder d(25);
  EXPECT_FALSE(d.deadline());
  EXPECT_TRUE(d.feed(In::character(27, 100)).empty());
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 125u);
  EXPECT_TRUE(d.expire(124).empty());
  const auto due = d.expire(125);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_TRUE(due[0].isKey(key::esc));
  EXPECT_FALSE(d.deadline());
}

TEST(KeyDecoder, AltLetterRoundTrip) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(altKeyLetter(altKeyCode(c)), c);
    EXPECT_EQ(altKeyCode(static_cast<char>(c + 32)), altKeyCode(c));
  }
  EXPECT_EQ(altKeyCode('I'), 256 + 0x17);
  EXPECT_EQ(altKeyCode('E'), 256 + 0x12);
  EXPECT_EQ(altKeyLetter(key::f10), 0);
  EXPECT_EQ(altKeyLetter('a'), 0);
}

// One row of the mouse table: reports in the 0-based cells of curses against events in 1-based
// cells.
struct MouseCase {
  const char* name;
  std::vector<RawInput> inputs;
  std::vector<Event> events;
};

TEST(KeyDecoder, MouseTable) {
  // This report names no button, so the decoder must remember the press: after one it is expected
  // as a move with the left button held, without one as a plain move.
  const std::uint64_t drag = REPORT_MOUSE_POSITION;
  // The last argument is the button state after the event. A release therefore names the left
  // button as the one that changed but expects 0 as held.
  const auto down = [](int c, int r, std::uint8_t held) {
    return Event::mouse(EventKind::mouseDown, c, r, button::left, held);
  };
  const auto up = [](int c, int r, std::uint8_t held) {
    return Event::mouse(EventKind::mouseUp, c, r, button::left, held);
  };
  const auto move = [](int c, int r, std::uint8_t held) {
    return Event::mouse(EventKind::mouseMove, c, r, 0, held);
  };
  const std::vector<MouseCase> cases = {
      {"press, drag, release are 1-based cells",
       {In::mouse(4, 0, BUTTON1_PRESSED, 0), In::mouse(5, 1, drag, 1), In::mouse(5, 2, BUTTON1_RELEASED, 2)},
       {down(5, 1, button::left), move(6, 2, button::left), up(6, 3, 0)}},
      {"motion without button", {In::mouse(0, 0, drag, 0)}, {move(1, 1, 0)}},
      {"a press report while held is a drag",
       {In::mouse(1, 1, BUTTON1_PRESSED, 0), In::mouse(2, 1, BUTTON1_PRESSED, 1)},
       {down(2, 2, button::left), move(3, 2, button::left)}},
      {"a click report is press and release", {In::mouse(9, 9, BUTTON1_CLICKED, 0)},
       {down(10, 10, button::left), up(10, 10, 0)}},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Event> got = decodeInputs(c.inputs, 1000);
    // The loop below indexes both lists, so a wrong count has to end the test here.
    ASSERT_EQ(got.size(), c.events.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.events[i].kind) << i;
      EXPECT_EQ(got[i].col, c.events[i].col) << i;
      EXPECT_EQ(got[i].row, c.events[i].row) << i;
      EXPECT_EQ(got[i].button, c.events[i].button) << i;
      EXPECT_EQ(got[i].buttons, c.events[i].buttons) << i;
    }
  }
}

// The mouse report comes only 1 ms after the Esc, well within the delay, yet it settles the Esc as
// a key of its own instead of making it Alt. The Esc must come out first to keep the order of
// input.
TEST(KeyDecoder, EscBeforeMouseIsEsc) {
  const auto got = decodeInputs({In::character(27, 0), In::mouse(0, 0, BUTTON1_PRESSED, 1)}, 100);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].isKey(key::esc));
  EXPECT_EQ(got[1].kind, EventKind::mouseDown);
}

}  // namespace
}  // namespace wolbrin::kit
