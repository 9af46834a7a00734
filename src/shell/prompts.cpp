/*
 * Shows the prompts for a line of text and for the one-character VAT key, each in a titled window
 * opened and closed within the call. WindowEditView and KitKeySource give editLine a row to write
 * on and keys to read; the VAT prompt reads its keys through KitKeySource as well. The last key is
 * returned, and from it the caller sees how the prompt ended.
 */
#include "shell/prompts.h"

namespace wolbrin {

namespace {
// Code page 437: 0x81 ü.
constexpr std::string_view kVatTitle = "Mehrwertsteuerschl\x81" "ssel";
constexpr std::string_view kVatQuestion = "Bitte Mehrwertsteuerschl\x81" "ssel eingeben (0-9) !: ";
constexpr int kVatColumn = 50;
}  // namespace

void WindowEditView::writeText(int column, std::string_view text) {
  window_.writeText(column, 1, text);
}
void WindowEditView::placeCursor(int column) { window_.setCursor(column, 1); }
void WindowEditView::showCursor(bool visible) { window_.showCursor(visible); }

KeyCode KitKeySource::nextKey() {
  for (;;) {
    // F1 is swallowed only when help was shown for it, and the loop then waits for another key.
    // With no context, or when help returns false, the caller gets F1 itself.
    const KeyCode key = kit_.waitKey().key;
    if (key != kit::key::f1 || helpContext_.empty() || !kit_.help(helpContext_)) return key;
  }
}

KeyCode promptForText(kit::Kit& kit, TitledWindows& windows, std::string_view title,
                      std::string& text, std::string_view helpContext) {
  kit.hideMouse();
  windows.open(title, 8, 10, 62, 3);
  KeyCode last = 0;
  // Without a window the result stays 0, which the callers in Program treat like a cancelled
  // prompt, and text is unchanged.
  if (kit::Window* w = windows.top()) {
    WindowEditView view(*w);
    KitKeySource keys(kit, helpContext);
    last = editLine(58, text, view, keys);
  }
  windows.close();
  kit.showMouse();
  return last;
}

KeyCode askVatKey(kit::Kit& kit, TitledWindows& windows, char& vatKey) {
  kit.hideMouse();
  windows.open(kVatTitle, 8, 10, 53, 3);
  kit::Window* w = windows.top();
  KeyCode last = 0;
  if (w) {
    w->writeText(2, 1, kVatQuestion);
    w->showCursor(true);
    w->setCursor(kVatColumn, 1);
    // The tone sounds from the second pass on, so only after a refused key.
    for (bool refused = false;; refused = true) {
      if (refused) kit.configuredTone();
      w->writeText(kVatColumn, 1, std::string_view(&vatKey, 1));
      w->setCursor(kVatColumn, 1);
      KitKeySource keys(kit, kVatHelpContext);
      last = keys.nextKey();
      if ((last >= '0' && last <= '9') || last == kit::key::enter || last == kit::key::esc)
        break;
    }
    // Enter and Esc leave vatKey as it was; only a digit replaces it.
    if (last >= '0' && last <= '9') vatKey = static_cast<char>(last);
  }
  windows.close();
  kit.showMouse();
  kit.showCursor(false);
  return last;
}

}  // namespace wolbrin
