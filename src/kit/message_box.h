// The message box: a framed, shadowed box with one or more lines of text and
// the button "<─┘=Eingabe"; it waits for Enter, Esc or a click on the button.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"

namespace wolbrin::kit {

enum class MessageKind : int { keyList = 0, notice = 1, error = 2 };

// Size and place of a message box for a text whose lines are separated by
// carriage returns (character 13).
struct MessageBoxLayout {
  std::vector<std::string> lines;  // at most 17, each cut to 70 characters
  int textWidth = 0;               // L: longest line, at least 11, at most 70
  int col = 0, row = 0;            // outer frame, 1-based
  int width = 0, height = 0;       // L + 6, N + 6
  PaletteSlot boxSlot = 16;        // 16 notice, 17 error, 10 key list
  PaletteSlot buttonSlot = 18;     // 18, or 11 for the key list
};
MessageBoxLayout messageBoxLayout(std::string_view cp437Text, MessageKind kind);

// The text with every line broken at blanks to at most width characters (a
// word longer than that is cut into pieces), so that a long file name or
// cause is shown whole instead of cut at 70.
std::string wrapMessageText(std::string_view cp437Text, int width = 70);

// The button text in code page 437.
extern const char* const messageBoxButton;

// The help context of a message box shown without one of its own.
inline constexpr std::string_view messageHelpContext = "MELDUNG";

// Shows the box and waits until it is closed; the screen under it comes back.
// Returns the key that closed it (Enter or Esc; Enter for a click). F1 asks
// the kit's help for helpContext (messageHelpContext when empty).
KeyCode messageBox(Kit& kit, std::string_view cp437Text, MessageKind kind,
                   std::string_view helpContext = {});
inline KeyCode messageBox(Kit& kit, std::string_view cp437Text, int kind) {
  return messageBox(kit, cp437Text, static_cast<MessageKind>(kind));
}

}  // namespace wolbrin::kit
