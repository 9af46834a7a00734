/*
 * Splits a CR-separated text into lines, derives the frame and colours from them, and runs the box
 * as a modal loop on the kit's events. The layout is computed first and drives both the drawing
 * and the click test. Wrapping is a separate step that messageBox does not take itself, so a
 * caller with long lines has to wrap them beforehand or they are cut at 70.
 */
#include "kit/message_box.h"

#include <algorithm>

#include "kit/window.h"

namespace wolbrin::kit {

namespace {
constexpr int minTextWidth = 11;  // the button's width
constexpr int maxTextWidth = 70;
constexpr int maxLines = 17;
constexpr int buttonWidth = 11;
}  // namespace

const char* const messageBoxButton = "<\xC4\xD9=Eingabe";

MessageBoxLayout messageBoxLayout(std::string_view text, MessageKind kind) {
  MessageBoxLayout lay;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cr = text.find('\r', start);
    const std::string_view line = text.substr(start, cr == std::string_view::npos ? std::string_view::npos : cr - start);
    if (static_cast<int>(lay.lines.size()) < maxLines) {
      lay.lines.emplace_back(line.substr(0, maxTextWidth));
    }
    // Tested after the line is stored, so an empty text still gives one empty line and a final CR
    // adds another. Lines past the 17th are dropped.
    if (cr == std::string_view::npos) break;
    start = cr + 1;
  }
  int longest = 0;
  for (const auto& l : lay.lines) longest = std::max(longest, static_cast<int>(l.size()));
  lay.textWidth = std::clamp(longest, minTextWidth, maxTextWidth);
  const int n = static_cast<int>(lay.lines.size());
  lay.width = lay.textWidth + 6;
  lay.height = n + 6;
  // The text "Hallo" gives textWidth 11, width 17 and column 32; the widest text, 70, gives
  // columns 3 to 78.
  lay.col = (80 - lay.textWidth - 4) / 2;
  lay.row = (25 - n - 4) / 2;
  // There is no default: a number cast to an unlisted kind keeps the layout's initial slots, 16
  // and 18.
  switch (kind) {
    case MessageKind::keyList:
      lay.boxSlot = 10;
      lay.buttonSlot = 11;
      break;
    case MessageKind::error:
      lay.boxSlot = 17;
      lay.buttonSlot = 18;
      break;
    case MessageKind::notice:
      lay.boxSlot = 16;
      lay.buttonSlot = 18;
      break;
  }
  return lay;
}

std::string wrapMessageText(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(std::max(width, 1));
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cr = text.find('\r', start);
    std::string_view line = text.substr(start, cr == std::string_view::npos ? std::string_view::npos : cr - start);
    // The first pass runs even for an empty line, so blank lines survive.
    for (bool first = true; first || !line.empty(); first = false) {
      if (!first) out += '\r';
      if (line.size() <= w) {
        out.append(line);
        break;
      }
      // The search includes index w, so a word ending exactly at the width stays whole: "ab cd" at
      // width 2 becomes "ab" and "cd". A blank at index 0 is not used, as it would yield an empty
      // piece.
      std::size_t cut = line.rfind(' ', w);
      const bool atBlank = cut != std::string_view::npos && cut > 0;
      if (!atBlank) cut = w;
      out.append(line.substr(0, cut));
      line.remove_prefix(atBlank ? cut + 1 : cut);
    }
    if (cr == std::string_view::npos) break;
    out += '\r';
    start = cr + 1;
  }
  return out;
}

KeyCode messageBox(Kit& kit, std::string_view text, MessageKind kind, std::string_view helpContext) {
  const MessageBoxLayout lay = messageBoxLayout(text, kind);
  const std::uint8_t a = kit.attr(lay.boxSlot);
  WindowStyle style{FrameStyle::single, a, a, a, true};
  const CursorState cursorBefore = kit.screen().cursor();
  Window box(kit, Rect{lay.col, lay.row, lay.width, lay.height}, style);
  box.open();
  kit.showCursor(false);
  const int n = static_cast<int>(lay.lines.size());
  for (int i = 0; i < n; ++i) box.writeText(3, 2 + i, lay.lines[static_cast<std::size_t>(i)]);
  const int buttonRow = n + 4;
  box.horizontalLine(buttonRow - 1);
  box.writeText(3, buttonRow, messageBoxButton, kit.attr(lay.buttonSlot));

  const int screenRow = box.screenRow(buttonRow);
  const int firstCol = box.screenCol(3);
  KeyCode result = 0;
  while (result == 0) {
    const Event e = kit.waitEvent();
    if (e.isKey(key::enter) || e.isKey(key::esc)) {
      result = e.key;
    } else if (e.isKey(key::f1)) {
      kit.help(helpContext.empty() ? messageHelpContext : helpContext);
    } else if (e.kind == EventKind::mouseUp && e.button == button::left && e.row == screenRow &&
               e.col >= firstCol && e.col < firstCol + buttonWidth) {
      result = key::enter;
    }
  }
  box.close();
  // Undoes showCursor(false) with the copy taken before the box opened.
  kit.screen().cursor() = cursorBefore;
  kit.flush();
  return result;
}

}  // namespace wolbrin::kit
