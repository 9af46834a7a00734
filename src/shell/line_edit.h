// The one-line editor of the prompt windows. The editing rules live here,
// apart from the screen: the editor talks to a small view (the active
// window's row 1) and takes keys from a key source, so both can be replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/event.h"

namespace wolbrin {

using kit::KeyCode;

// Row 1 of the active window, columns counted from 1.
class EditView {
 public:
  virtual ~EditView() = default;
  virtual void writeText(int column, std::string_view text) = 0;
  virtual void placeCursor(int column) = 0;
  virtual void showCursor(bool visible) = 0;
};

// Blocks until a key event arrives; other events are dropped.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual KeyCode nextKey() = 0;
};

// The state of one edit: text (code page 437) and the 1-based cursor column.
struct LineEditState {
  std::string text;
  int cursor = 1;
  int limit = 58;
};

// Applies one key to the state and draws its effect. Returns true when the
// key ends the edit (Enter, Esc, Tab, Shift-Tab, Up, Down).
bool applyEditKey(LineEditState& state, KeyCode code, EditView& view);

// editLine: edits text in place until an ending key, which it returns.
// Trailing blanks are removed and the text is cut to 80 characters on every
// ending key, Esc included.
KeyCode editLine(int limit, std::string& text, EditView& view, KeySource& keys);

}  // namespace wolbrin
