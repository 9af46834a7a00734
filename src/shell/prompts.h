// The prompt window with its line editor, and the question for the
// value-added-tax key before the UNI-Elektro and DATANORM imports.
#pragma once

#include <string>
#include <string_view>

#include "kit/kit.h"
#include "shell/line_edit.h"
#include "shell/titled_windows.h"

namespace wolbrin {

// Asks for one line in a window at column 8, row 10, 62 x 3 (limit 58).
// text is the pre-filled value and the result; returns the ending key.
KeyCode promptForText(kit::Kit& kit, TitledWindows& windows, std::string_view title,
                      std::string& text);

// Asks for the VAT key in a window at column 8, row 10, 53 x 3. A digit
// replaces vatKey; Enter and Esc leave it. Returns the ending key.
KeyCode askVatKey(kit::Kit& kit, TitledWindows& windows, char& vatKey);

// The line editor's view on row 1 of a kit window.
class WindowEditView : public EditView {
 public:
  explicit WindowEditView(kit::Window& window) : window_(window) {}
  void writeText(int column, std::string_view text) override;
  void placeCursor(int column) override;
  void showCursor(bool visible) override;

 private:
  kit::Window& window_;
};

// Keys from the kit's event source; other events are dropped.
class KitKeySource : public KeySource {
 public:
  explicit KitKeySource(kit::Kit& kit) : kit_(kit) {}
  KeyCode nextKey() override;

 private:
  kit::Kit& kit_;
};

}  // namespace wolbrin
