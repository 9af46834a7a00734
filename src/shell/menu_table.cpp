/*
 * Builds the four tables for the menu bar and finds the help context of a command code. The option
 * and quit menus stand here as constant rows, while the import and export menus have only their
 * titles here and take their entries from the conversion registry. Rows are copied into the tables
 * as strings, and an end row closes each table. The help lookup reads the same two sources, so an
 * entry and its F1 context come from one row.
 */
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
  std::string_view helpContext;  // F1 on the entry: a context of SAAHILFE.HLP
};

constexpr std::int16_t kMenuSeparator = kit::menuSeparator;
constexpr std::int16_t kMenuEnd = kit::menuEnd;

// Code page 437: 0x84 ä.
constexpr std::string_view kTitleHelp = "Bitte w\x84" "hlen Sie mit der Tastatur oder der Mouse !";

// The titles of the two conversion menus; their entries are the registry's.
constexpr Row kImportTitle{100, "#Import", kTitleHelp, "MENU.IMPORT"};
constexpr Row kExportTitle{200, "#Export", kTitleHelp, "MENU.EXPORT"};

// The array size counts the separator and the end row, so a new entry needs it raised. Codes 301
// to 304 must match the cases in runOption, and Program::runCommand passes on no option code
// outside that range.
constexpr std::array<Row, 7> kOptionMenu{{
    {300, "#Optionen", kTitleHelp, "MENU.OPTIONEN"},
    {301, "#Farbpalette", "Auswahl der Farbpalette", "FARBPALETTE"},
    {302, "#Mausgeschwindigkeit", "Auswahl der Mausgeschwindigkeit", "MAUSTEMPO"},
    {303, "#Signalton", "Auswahl des Signaltons", "WARNTON"},
    {kMenuSeparator, "", "", ""},
    {304, "#Betriebssystem", "Dos-Shell zum Betriebssystem", "DOSSHELL"},
    {kMenuEnd, "", "", ""},
}};

constexpr std::array<Row, 3> kQuitMenu{{
    {400, "#Beenden", kTitleHelp, "BEENDEN"},
    {401, "#Beenden", "Korvanta beenden", "BEENDEN"},
    {kMenuEnd, "", "", ""},
}};

kit::MenuTable toTable(std::span<const Row> rows) {
  kit::MenuTable table;
  for (const Row& r : rows)
    table.push_back({r.code, std::string(r.text), std::string(r.help), std::string(r.helpContext)});
  return table;
}

// The import or export menu: its title, then the entries of the conversion
// registry's rows of that verb, in their order.
kit::MenuTable conversionMenu(const Row& title, std::string_view verb) {
  kit::MenuTable table = toTable(std::span<const Row>(&title, 1));
  for (const Conversion& c : conversions()) {
    if (c.verb == verb) {
      table.push_back({c.menuCode, std::string(c.menuText), std::string(c.menuHelp),
                       std::string(c.helpContext)});
    }
  }
  // toTable was given the title alone, so the end row has to be added here.
  table.push_back({kMenuEnd, "", "", ""});
  return table;
}

}  // namespace

// The registry is asked first, then the fixed rows: a code it does not know, such as 302, is found
// in kOptionMenu and gives "MAUSTEMPO". Because of the test for a code above 0, a separator or end
// row cannot match a code of 0 or below.
std::string commandHelpContext(CommandCode code) {
  if (const Conversion* c = findConversion(code)) return std::string(c->helpContext);
  for (std::span<const Row> menu :
       {std::span<const Row>(&kImportTitle, 1), std::span<const Row>(&kExportTitle, 1),
        std::span<const Row>(kOptionMenu), std::span<const Row>(kQuitMenu)})
    for (const Row& r : menu)
      if (r.code == code && r.code > 0) return std::string(r.helpContext);
  return {};
}

std::vector<kit::MenuTable> programMenuTables() {
  return {conversionMenu(kImportTitle, "import"), conversionMenu(kExportTitle, "export"),
          toTable(kOptionMenu), toTable(kQuitMenu)};
}

}  // namespace wolbrin
