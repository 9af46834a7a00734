#include "shell/menu_table.h"

#include <array>
#include <span>
#include <string_view>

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

// Code page 437: 0x84 ä, 0x8E Ä.
constexpr std::string_view kTitleHelp = "Bitte w\x84" "hlen Sie mit der Tastatur oder der Mouse !";

constexpr std::array<Row, 8> kImportMenu{{
    {100, "#Import", kTitleHelp, "MENU.IMPORT"},
    {101, "Import #Artikel", "Import von ASCII Artikeldaten", "IMPORT.ARTIKEL"},
    {102, "Import A#dressen", "Import von ASCII Adressen", "IMPORT.ADRESSEN"},
    {103, "Import #Erfassen", "Import von ASCII Erfassen", "IMPORT.ERFASSEN"},
    {104, "Import #Unielekto", "Import von Unielektro", "IMPORT.UNIELEKTRO"},
    {105, "Import #Datanorm", "Import von Datanorm Neuanlagen, \x8E" "nderungen", "IMPORT.DATANORM"},
    {106, "Import Data#preis", "Import von Datapreis Preis\x84" "nderungen", "IMPORT.DATAPREIS"},
    {kMenuEnd, "", ""},
}};

constexpr std::array<Row, 5> kExportMenu{{
    {200, "#Export", kTitleHelp, "MENU.EXPORT"},
    {201, "Export #Artikel", "Export von Artikeldaten in ASCII Datei", "EXPORT.ARTIKEL"},
    {202, "Export A#dressen", "Export von Adressen in ASCII Datei", "EXPORT.ADRESSEN"},
    {203, "Export #Erfassen", "Export von Erfassen in ASCII Datei", "EXPORT.ERFASSEN"},
    {kMenuEnd, "", ""},
}};

constexpr std::array<Row, 7> kOptionMenu{{
    {300, "#Optionen", kTitleHelp, "MENU.OPTIONEN"},
    {301, "#Farbpalette", "Auswahl der Farbpalette", "FARBPALETTE"},
    {302, "#Mausgeschwindigkeit", "Auswahl der Mausgeschwindigkeit", "MAUSTEMPO"},
    {303, "#Signalton", "Auswahl des Signaltons", "WARNTON"},
    {kMenuSeparator, "", ""},
    {304, "#Betriebssystem", "Dos-Shell zum Betriebssystem", "DOSSHELL"},
    {kMenuEnd, "", ""},
}};

constexpr std::array<Row, 3> kQuitMenu{{
    {400, "#Beenden", kTitleHelp, "BEENDEN"},
    {401, "#Beenden", "Korvanta beenden", "BEENDEN"},
    {kMenuEnd, "", ""},
}};

kit::MenuTable toTable(std::span<const Row> rows) {
  kit::MenuTable table;
  for (const Row& r : rows)
    table.push_back({r.code, std::string(r.text), std::string(r.help), std::string(r.helpContext)});
  return table;
}

}  // namespace

std::string commandHelpContext(CommandCode code) {
  for (std::span<const Row> menu : {std::span<const Row>(kImportMenu), std::span<const Row>(kExportMenu),
                                    std::span<const Row>(kOptionMenu), std::span<const Row>(kQuitMenu)})
    for (const Row& r : menu)
      if (r.code == code && r.code > 0) return std::string(r.helpContext);
  return {};
}

std::vector<kit::MenuTable> programMenuTables() {
  return {toTable(kImportMenu), toTable(kExportMenu), toTable(kOptionMenu), toTable(kQuitMenu)};
}

}  // namespace wolbrin
