/*
 * Keeps the texts of the four menus as constant rows and copies them into the kit's menu tables on
 * request. In each array the first row is the title with a round hundred as its code, the rows
 * after it are entries whose codes match the CommandCode constants, and a kMenuEnd row closes the
 * list.
 */
#include "shell/menu_table.h"

#include <array>
#include <span>
#include <string_view>

namespace wolbrin {

namespace {

// Views onto string literals, so the arrays can be constexpr and nothing is copied until toTable
// runs.
struct Row {
  std::int16_t code;
  std::string_view text;
  std::string_view help;
};

constexpr std::int16_t kMenuSeparator = kit::menuSeparator;
constexpr std::int16_t kMenuEnd = kit::menuEnd;

// Code page 437: 0x84 ä, 0x8E Ä.
constexpr std::string_view kTitleHelp = "Bitte w\x84" "hlen Sie mit der Tastatur oder der Mouse !";

// The array size is part of the type: a new row needs a higher count, or it does not compile. A
// count too high leaves blank rows with code 0 after the end row.
constexpr std::array<Row, 8> kImportMenu{{
    {100, "#Import", kTitleHelp},
    {101, "Import #Artikel", "Import von ASCII Artikeldaten"},
    {102, "Import A#dressen", "Import von ASCII Adressen"},
    {103, "Import #Erfassen", "Import von ASCII Erfassen"},
    {104, "Import #Unielekto", "Import von Unielektro"},
    {105, "Import #Datanorm", "Import von Datanorm Neuanlagen, \x8E" "nderungen"},
    {106, "Import Data#preis", "Import von Datapreis Preis\x84" "nderungen"},
    {kMenuEnd, "", ""},
}};

constexpr std::array<Row, 5> kExportMenu{{
    {200, "#Export", kTitleHelp},
    {201, "Export #Artikel", "Export von Artikeldaten in ASCII Datei"},
    {202, "Export A#dressen", "Export von Adressen in ASCII Datei"},
    {203, "Export #Erfassen", "Export von Erfassen in ASCII Datei"},
    {kMenuEnd, "", ""},
}};

// The separator row takes no number of its own, so the codes run on from 303 to 304 across it.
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

}  // namespace

std::vector<kit::MenuTable> programMenuTables() {
  return {toTable(kImportMenu), toTable(kExportMenu), toTable(kOptionMenu), toTable(kQuitMenu)};
}

}  // namespace wolbrin
