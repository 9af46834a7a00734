/*
 * Holds the conversions as one constant table and finds a row by menu code or by verb and kind.
 * Callers get a view of the table or a pointer into it, never a copy, and run the converter
 * through the row. The rows are filled by position, so swapping two neighbouring text fields in
 * Conversion would still compile and mix up their texts. Rows that work on the article database
 * share path slot 1, so they share one remembered directory.
 */
#include "convert/conversion_registry.h"

#include "db/tools/create_tool.h"

namespace wolbrin {

namespace {

constexpr std::string_view kAsciiFilePrompt = "Bitte Name der Ascii-Datei eingeben !";
constexpr std::string_view kExportFilePrompt = "Bitte Name der ASCII-Datei eingeben !";
// The entry import writes the .PTX file and the entry export reads the .PTK file, so neither
// touches the other's file.
constexpr std::string_view kEntryImportFile = "Erfass_4.PTX";
constexpr std::string_view kEntryExportFile = "Erfass_4.PTK";

// The entry import lists its own flags instead, without kTakesBulk, because it writes a record
// file and no database. The bits here are 2, 16 and 32, together 50, so takes(kTakesVat) tests 50
// & 1 and is false.
constexpr unsigned kAsciiImport = kTakesEncoding | kTakesLfLines | kTakesBulk;
constexpr unsigned kSupplierImport = kTakesEncoding | kTakesBulk;

// Code page 437: 0x84 ä, 0x8E Ä. Each row: verb, kind, menu code, menu entry
// and help line; help context; base name, converter, question, VAT
// question, flags; file slot, path slot, file prompt.
constexpr Conversion kConversions[] = {
    {"import", "articles", 101, "Import #Artikel", "Import von ASCII Artikeldaten",
     "IMPORT.ARTIKEL",
     kArticleDatabase, importArticles, ExistingQuestion::records, false, kAsciiImport | kTakesPriceJumps,
     1, 1, kAsciiFilePrompt},
    {"import", "addresses", 102, "Import A#dressen", "Import von ASCII Adressen",
     "IMPORT.ADRESSEN",
     kAddressDatabase, importAddresses, ExistingQuestion::records, false, kAsciiImport,
     2, 2, kAsciiFilePrompt},
    {"import", "entries", 103, "Import #Erfassen", "Import von ASCII Erfassen",
     "IMPORT.ERFASSEN",
     kEntryImportFile, importEntries, ExistingQuestion::file, false,
     kTakesEncoding | kTakesLfLines,
     3, 3, kAsciiFilePrompt},
    {"import", "unielektro", 104, "Import #Unielekto", "Import von Unielektro",
     "IMPORT.UNIELEKTRO",
     kArticleDatabase, importUniElektro, ExistingQuestion::records, true,
     kSupplierImport | kTakesVat | kTakesPriceJumps,
     4, 1, "Bitte Name UniElektrodatei eingeben !"},
    {"import", "datanorm", 105, "Import #Datanorm", "Import von Datanorm Neuanlagen, \x8E" "nderungen",
     "IMPORT.DATANORM",
     kArticleDatabase, importDatanorm, ExistingQuestion::none, true,
     kSupplierImport | kTakesVat | kTakesWithdrawn | kTakesDiscounts | kTakesPriceJumps |
         kTakesLongTexts,
     5, 1, "Bitte Name DataNormdatei eingeben !"},
    {"import", "datapreis", 106, "Import Data#preis", "Import von Datapreis Preis\x84" "nderungen",
     "IMPORT.DATAPREIS",
     kArticleDatabase, importDatapreis, ExistingQuestion::none, false,
     kSupplierImport | kTakesDatanormFile | kTakesDiscounts | kTakesPriceJumps,
     6, 1, "Bitte Name DataPreisdatei eingeben !"},
    {"export", "articles", 201, "Export #Artikel", "Export von Artikeldaten in ASCII Datei",
     "EXPORT.ARTIKEL",
     kArticleDatabase, exportArticles, ExistingQuestion::file, false, kTakesFormat,
     1, 1, kExportFilePrompt},
    {"export", "addresses", 202, "Export A#dressen", "Export von Adressen in ASCII Datei",
     "EXPORT.ADRESSEN",
     kAddressDatabase, exportAddresses, ExistingQuestion::file, false, kTakesFormat,
     2, 2, kExportFilePrompt},
    {"export", "entries", 203, "Export #Erfassen", "Export von Erfassen in ASCII Datei",
     "EXPORT.ERFASSEN",
     kEntryExportFile, exportEntries, ExistingQuestion::file, false, kTakesFormat,
     3, 3, kExportFilePrompt},
};

}  // namespace

// The table has static storage, so the span and the row pointers below stay valid for the whole
// run.
std::span<const Conversion> conversions() { return kConversions; }

// The first match wins, so each code may stand in one row only. 105 gives the Datanorm import,
// while 107 gives nullptr, which the caller must test for.
const Conversion* findConversion(std::int16_t menuCode) {
  for (const Conversion& c : kConversions)
    if (c.menuCode == menuCode) return &c;
  return nullptr;
}

// Both words must match exactly, including case, and in the same row: "import" with "datanorm" is
// found, "export" with "datanorm" is not.
const Conversion* findConversion(std::string_view verb, std::string_view kind) {
  for (const Conversion& c : kConversions)
    if (c.verb == verb && c.kind == kind) return &c;
  return nullptr;
}

}  // namespace wolbrin
