#include "shell/menu_table.h"

#include <array>
#include <span>
#include <string_view>

#include "convert/conversion_registry.h"

namespace wolbrin {

namespace {

struct Row {
  std::int16_t code;
  std::string_view text;
  std::string_view help;
};

constexpr std::int16_t kMenuSeparator = kit::menuSeparator;
constexpr std::int16_t kMenuEnd = kit::menuEnd;

// Code page 437: 0x84 ä.
constexpr std::string_view kTitleHelp = "Bitte w\x84" "hlen Sie mit der Tastatur oder der Mouse !";

constexpr std::array<Row, 7> kOptionMenu{{
    {300, "#Optionen", kTitleHelp},
    {301, "#Farbpalette", "Auswahl der Farbpalette"},
    {302, "#Mausgeschwindigkeit", "Auswahl der Mausgeschwindigkeit"},
    {303, "#Signalton", "Auswahl des Signaltons"},
    {kMenuSeparator, "", ""},
    {304, "#Betriebssystem", "Dos-Shell zum Betriebssystem"},
    {kMenuEnd, "", ""},
}};

constexpr std::array<Row, 3> kQuitMenu{{
    {400, "#Beenden", kTitleHelp},
    {401, "#Beenden", "Korvanta beenden"},
    {kMenuEnd, "", ""},
}};

kit::MenuTable toTable(std::span<const Row> rows) {
  kit::MenuTable table;
  for (const Row& r : rows) table.push_back({r.code, std::string(r.text), std::string(r.help)});
  return table;
}

// The import or export menu: its title, then the entries of the conversion
// registry's rows of that verb, in their order.
kit::MenuTable conversionMenu(const Row& title, std::string_view verb) {
  kit::MenuTable table{{title.code, std::string(title.text), std::string(title.help)}};
  for (const Conversion& c : conversions())
    if (c.verb == verb) table.push_back({c.menuCode, std::string(c.menuText), std::string(c.menuHelp)});
  table.push_back({kMenuEnd, "", ""});
  return table;
}

}  // namespace

std::vector<kit::MenuTable> programMenuTables() {
  return {conversionMenu({100, "#Import", kTitleHelp}, "import"),
          conversionMenu({200, "#Export", kTitleHelp}, "export"), toTable(kOptionMenu),
          toTable(kQuitMenu)};
}

}  // namespace wolbrin
