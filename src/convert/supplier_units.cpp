/*
 * Brings a supplier's quantity unit down to at most three characters. Units that already fit pass
 * through unchanged; longer ones are folded to capitals in code page 437 and looked up in kForms,
 * and a miss is cut to its first three characters with a warning. The mapper remembers which units
 * it has warned about, so a run needs one mapper throughout to get each warning once.
 */
#include "convert/supplier_units.h"

namespace wolbrin {

namespace {

// Code page 437: 0x9A Ü, 0x81 ü.
constexpr UnitForm kForms[] = {
    {"STCK", "Stk"},   {"STCK.", "Stk"},  {"ST\x9A" "CK", "Stk"}, {"STUECK", "Stk"},
    {"STK.", "Stk"},   {"ROLLE", "Rl"},   {"ROLLEN", "Rl"},   {"PAAR", "Pr"},
    {"METER", "m"},    {"LFDM", "lfm"},   {"LFD.M", "lfm"},   {"LITER", "l"},
    {"KILO", "kg"},    {"KILOGRAMM", "kg"}, {"GRAMM", "g"},   {"TONNE", "t"},
    {"KARTON", "Krt"}, {"PACKUNG", "Pck"}, {"PACK", "Pck"},   {"PAKET", "Pkt"},
    {"BEUTEL", "Btl"}, {"DOSE", "Dos"},   {"DOSEN", "Dos"},   {"SATZ", "Stz"},
    {"STUNDE", "Std"}, {"STD.", "Std"},   {"EIMER", "Eim"},   {"KANISTER", "Kan"},
    {"FLASCHE", "Fl"}, {"BUND", "Bd"},    {"PALETTE", "Pal"}, {"TUBE", "Tb"},
    {"RING", "Rng"},   {"BLATT", "Bl"},   {"TAFEL", "Tf"},    {"STANGE", "Stg"},
};

char upper(char ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 'a' + 'A');
  switch (static_cast<unsigned char>(ch)) {
    case 0x81: return '\x9A';  // ü
    case 0x84: return '\x8E';  // ä
    case 0x94: return '\x99';  // ö
    default: return ch;
  }
}

bool allUpper(std::string_view t) {
  for (char ch : t)
    if (upper(ch) != ch) return false;
  return true;
}

}  // namespace

std::span<const UnitForm> unitForms() { return kForms; }

// The result is a view: into the caller's unit when that is short or cut, into form_ after a table
// hit. The next hit overwrites form_, so use or copy the result before then.
std::string_view UnitMapper::map(std::string_view unit, std::uint32_t lineNo, ConversionOutcome& out) {
  if (unit.size() <= 3) return unit;
  std::string key(unit);
  for (char& ch : key) ch = upper(ch);
  for (const UnitForm& f : kForms) {
    if (key != f.written) continue;
    // "STUECK" ends as "STK", "Stueck" as "Stk".
    form_ = f.stored;
    // "STCK" stays in capitals; "METER" still gives the symbol "m".
    if (allUpper(unit) && form_[0] >= 'A' && form_[0] <= 'Z')
      for (char& ch : form_) ch = upper(ch);
    return form_;
  }
  // Keyed by the spelling in the file: "Gebinde" and "GEBINDE" each warn once.
  if (warned_.insert(std::string(unit)).second)
    out.warn("Zeile " + std::to_string(lineNo) + ", Feld Mengeneinheit: \"" + std::string(unit) +
             "\" auf \"" + std::string(unit.substr(0, 3)) + "\" gek\x81rzt (nicht in der Tabelle)");
  return unit.substr(0, 3);
}

}  // namespace wolbrin
