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
// text is the pre-filled value and the result; returns the ending key. F1
// shows the help of helpContext and the edit goes on.
KeyCode promptForText(kit::Kit& kit, TitledWindows& windows, std::string_view title,
                      std::string& text, std::string_view helpContext = {});

// The help context of the value-added-tax question.
inline constexpr std::string_view kVatHelpContext = "MWST";

// Asks for the VAT key in a window at column 8, row 10, 53 x 3. A digit
// replaces vatKey; Enter and Esc leave it; F1 shows its help (no refused
// key). Returns the ending key.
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

// Keys from the kit's event source; other events are dropped. F1 shows the
// help of the context (when the kit has help) and is not handed on.
class KitKeySource : public KeySource {
 public:
  explicit KitKeySource(kit::Kit& kit, std::string_view helpContext = {})
      : kit_(kit), helpContext_(helpContext) {}
  KeyCode nextKey() override;

 private:
  kit::Kit& kit_;
  std::string helpContext_;
};

}  // namespace wolbrin
