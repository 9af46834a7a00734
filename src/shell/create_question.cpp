#include "shell/create_question.h"

#include <string>

namespace wolbrin {

namespace {

constexpr kit::PaletteSlot kKeyLabelSlot = 11;
constexpr int kTextWidth = 52;  // interior 54, from column 2

// The directory part of a base name, with its separator.
std::string_view directoryOf(std::string_view base) {
  const std::size_t cut = base.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view{} : base.substr(0, cut + 1);
}
std::string_view leafOf(std::string_view base) {
  const std::size_t cut = base.find_last_of("/\\");
  return cut == std::string_view::npos ? base : base.substr(cut + 1);
}

// "In DIR fehlt die Datenbank Artik_4." with a long directory shortened in
// front, so that its end, the part typed last, stays.
std::string whereLine(std::string_view base) {
  std::string_view dir = directoryOf(base);
  if (dir.empty()) dir = ".";
  std::string tail(" fehlt die Datenbank ");
  tail.append(leafOf(base)).append(".");
  const std::size_t room = kTextWidth - 3 - tail.size();
  std::string line("In ");
  if (dir.size() > room) line.append("...").append(dir.substr(dir.size() - (room - 3)));
  else line.append(dir);
  return line.append(tail);
}

}  // namespace

CreateAnswer askCreateDatabase(kit::Kit& kit, TitledWindows& windows, std::string_view base,
                               std::string_view kind) {
  kit.configuredTone();
  windows.open("Leere Datenbank " + std::string(kind) + " anlegen ?", 12, 10, 56, 6);
  CreateAnswer answer = CreateAnswer::cancel;
  if (kit::Window* w = windows.top()) {
    const std::uint8_t label = kit.attr(kKeyLabelSlot);
    w->writeText(2, 1, whereLine(base));
    w->writeText(2, 2, "  J", label);
    w->writeText(2, 3, "  N", label);
    w->writeText(2, 4, "ESC", label);
    w->writeText(6, 2, "Leere Datenbank anlegen und importieren");
    // Code page 437: 0x81 ü.
    w->writeText(6, 3, "Nicht anlegen, zur\x81" "ck zum Men\x81");
    w->writeText(6, 4, "Abbruch der Konvertierung");
    for (;;) {
      const kit::Event e = kit.waitEvent();
      if (e.kind == kit::EventKind::key) {
        if (e.key == 'J' || e.key == 'j') { answer = CreateAnswer::create; break; }
        if (e.key == 'N' || e.key == 'n') { answer = CreateAnswer::no; break; }
        if (e.key == kit::key::esc) { answer = CreateAnswer::cancel; break; }
        if (e.key == kit::key::f1) kit.help(kCreateHelpContext);
      } else if (e.kind == kit::EventKind::mouseUp && e.button == kit::button::left &&
                 e.col >= 14 && e.col <= 16) {
        if (e.row == 12) { answer = CreateAnswer::create; break; }
        if (e.row == 13) { answer = CreateAnswer::no; break; }
        if (e.row == 14) { answer = CreateAnswer::cancel; break; }
      }
    }
  }
  windows.close();
  return answer;
}

}  // namespace wolbrin
