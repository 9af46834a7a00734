/*
 * Edits one line of text in overwrite mode. applyEditKey applies a single key to the state and
 * shows the change through the view; editLine repeats it until an ending key arrives. The caller's
 * string is changed only then, after Esc as well, so the returned key is what tells a cancelled
 * edit from an accepted one.
 */
#include "shell/line_edit.h"

namespace wolbrin {

namespace {

constexpr std::size_t kTextCapacity = 80;

bool isEndingKey(KeyCode code) {
  return code == kit::key::enter || code == kit::key::esc || code == kit::key::tab ||
         code == kit::key::shiftTab || code == kit::key::up || code == kit::key::down;
}

int length(const LineEditState& s) { return static_cast<int>(s.text.size()); }

void redrawWithBlank(const LineEditState& s, EditView& view) {
  // The extra blank covers the last character of the longer text shown before.
  view.writeText(1, s.text + ' ');
}

}  // namespace

bool applyEditKey(LineEditState& s, KeyCode code, EditView& view) {
  // The cursor counts from 1 and must never be less; it may stand one place behind the text.
  const auto at = static_cast<std::size_t>(s.cursor - 1);
  switch (code) {
    case kit::key::left:
      if (s.cursor > 1) --s.cursor;
      break;
    case kit::key::right:
      if (s.cursor <= length(s)) ++s.cursor;
      break;
    case kit::key::home:
      s.cursor = 1;
      break;
    case kit::key::end:
      s.cursor = length(s) + 1;
      break;
    case kit::key::ins:
      if (s.cursor <= s.limit) {
        if (at <= s.text.size()) s.text.insert(at, 1, ' ');
        // With limit 5 and the cursor at 2, "abcde" becomes "a bcd": the last character is pushed
        // out.
        if (length(s) > s.limit) s.text.resize(static_cast<std::size_t>(s.limit));
        view.writeText(1, s.text);
      }
      break;
    case kit::key::backspace:
      if (s.cursor > 1) {
        --s.cursor;
        s.text.erase(static_cast<std::size_t>(s.cursor - 1), 1);
        redrawWithBlank(s, view);
      }
      break;
    case kit::key::del:
      if (s.cursor <= s.limit) {
        if (at < s.text.size()) s.text.erase(at, 1);
        redrawWithBlank(s, view);
      }
      break;
    default:
      if (code >= 32 && code <= 255 && s.cursor <= s.limit) {
        const char c = static_cast<char>(code);
        if (at >= s.text.size()) {
          s.text.push_back(c);
        } else {
          s.text[at] = c;
        }
        view.writeText(s.cursor, std::string_view(&c, 1));
        ++s.cursor;
      }
      break;
  }
  view.placeCursor(s.cursor);
  return isEndingKey(code);
}

KeyCode editLine(int limit, std::string& text, EditView& view, KeySource& keys) {
  LineEditState s{text, static_cast<int>(text.size()) + 1, limit};
  view.showCursor(true);
  view.writeText(1, s.text);
  view.placeCursor(s.cursor);
  KeyCode last = 0;
  do {
    last = keys.nextKey();
  } while (!applyEditKey(s, last, view));
  view.showCursor(false);
  while (!s.text.empty() && s.text.back() == ' ') s.text.pop_back();
  if (s.text.size() > kTextCapacity) s.text.resize(kTextCapacity);
  text = s.text;
  return last;
}

}  // namespace wolbrin
