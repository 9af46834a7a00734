/*
 * Holds constant field tables for supplier records and the lookups that read them. A caller picks
 * a table by layout, price flag and record kind, then cuts fields out of a line with it or turns a
 * character position back into a field name. The record list refers to the field arrays and a
 * pointer list refers to the records, so the arrays must be defined first and the pointers handed
 * out stay valid for the whole run. Nothing here changes after compilation, so the lookups share
 * no mutable state.
 */
#include "convert/supplier_layouts.h"

#include <array>
#include <iterator>

#include "platform/cp437.h"

namespace wolbrin {

namespace {

using F = SupplierField;
using L = SupplierLayout;

// Code page 437: 0x81 ü.
constexpr FieldSpec kFixedA[] = {
    {F::flag, 2, 1, "Kennzeichen"},        {F::number, 3, 15, "Artikelnummer"},
    {F::text1, 20, 40, "Kurztext 1"},      {F::text2, 60, 40, "Kurztext 2"},
    {F::priceKind, 100, 1, "Preiskennzeichen"}, {F::priceUnit, 101, 1, "Preiseinheit"},
    {F::unit, 102, 4, "Mengeneinheit"},    {F::price, 106, 8, "Preis"},
};
// The fixed-width tables have no entry for the record kind at position 1, so `find(F::kind)` gives
// null for them and a warning about that position falls back to "Spalte 1".
constexpr FieldSpec kFixedB[] = {
    {F::flag, 2, 1, "Kennzeichen"},
    {F::number, 3, 15, "Artikelnummer"},
    {F::matchcode, 18, 15, "Matchcode"},
};
// Positions of the first block only. With a step of 39, the price at 19-26 stands at 58-65 in the
// second block and at 97-104 in the third.
constexpr FieldSpec kFixedP[] = {
    {F::number, 3, 15, "Artikelnummer"},
    {F::priceKind, 18, 1, "Preiskennzeichen"},
    {F::price, 19, 8, "Preis"},
};

// The escape in the last name ends at 's' because that is no hex digit. A following letter from a
// to f would be taken into the escape, so such a name needs its literal split there.
constexpr FieldSpec kDn4A[] = {
    {F::kind, 0, 1, "Satzart"},
    {F::flag, 1, 1, "Kennzeichen"},
    {F::number, 2, 15, "Artikelnummer"},
    {F::textFlag, 3, 2, "Textkennzeichen"},
    {F::text1, 4, 40, "Kurztext 1"},
    {F::text2, 5, 40, "Kurztext 2"},
    {F::priceKind, 6, 1, "Preiskennzeichen"},
    {F::priceUnit, 7, 1, "Preiseinheit"},
    {F::unit, 8, 4, "Mengeneinheit"},
    {F::price, 9, 8, "Preis"},
    {F::discountGroup, 10, 4, "Rabattgruppe"},
    {F::mainGroup, 11, 3, "Hauptwarengruppe"},
    {F::longTextKey, 12, 15, "Langtextschl\x81ssel"},
};
constexpr FieldSpec kDn4B[] = {
    {F::kind, 0, 1, "Satzart"},
    {F::flag, 1, 1, "Kennzeichen"},
    {F::number, 2, 15, "Artikelnummer"},
    {F::matchcode, 3, 15, "Matchcode"},
};
// Indices 3, 5 and 8 are left out, so a warning about one of them shows a number, for example "4"
// for index 3.
constexpr FieldSpec kDn4T[] = {
    {F::kind, 0, 1, "Satzart"},          {F::flag, 1, 1, "Kennzeichen"},
    {F::textKey, 2, 15, "Textschl\x81ssel"}, {F::lineNo1, 4, 3, "Zeilennummer 1"},
    {F::textLine1, 6, 40, "Text 1"},     {F::lineNo2, 7, 3, "Zeilennummer 2"},
    {F::textLine2, 9, 40, "Text 2"},
};
// Dimension texts, two lines per record, named by the article's number.
constexpr FieldSpec kDn4D[] = {
    {F::kind, 0, 1, "Satzart"},           {F::flag, 1, 1, "Kennzeichen"},
    {F::number, 2, 15, "Artikelnummer"},  {F::lineNo1, 3, 3, "Zeilennummer 1"},
    {F::textKind1, 4, 1, "Textart 1"},    {F::textLine1, 6, 40, "Text 1"},
    {F::lineNo2, 7, 3, "Zeilennummer 2"}, {F::textKind2, 8, 1, "Textart 2"},
    {F::textLine2, 10, 40, "Text 2"},
};
// Serves both the DATANORM 4 and the DATPREIS 4 entry for 'R', so a change here affects both.
constexpr FieldSpec kDn4R[] = {
    {F::kind, 0, 1, "Satzart"},         {F::flag, 1, 1, "Kennzeichen"},
    {F::discountGroup, 2, 4, "Rabattgruppe"}, {F::discountKind, 3, 1, "Rabattart"},
    {F::discountValue, 4, 8, "Rabatt"}, {F::groupText, 5, 40, "Text"},
};
// One block of a DATPREIS 4 record; three of them from index 2, 9 fields apart.
constexpr FieldSpec kDn4P[] = {
    {F::number, 2, 15, "Artikelnummer"},  {F::priceKind, 3, 1, "Preiskennzeichen"},
    {F::price, 4, 8, "Preis"},            {F::discountKind1, 5, 1, "Rabattart 1"},
    {F::discountValue1, 6, 8, "Rabatt 1"}, {F::discountKind2, 7, 1, "Rabattart 2"},
    {F::discountValue2, 8, 8, "Rabatt 2"}, {F::discountKind3, 9, 1, "Rabattart 3"},
    {F::discountValue3, 10, 8, "Rabatt 3"},
};

// The indices jump from 12 to 22; fields between them get a plain number in warnings. Unit, price
// and the fields after them stand elsewhere than in `kDn4A`, so an index must not be carried over
// between the two.
constexpr FieldSpec kDn5A[] = {
    {F::kind, 0, 1, "Satzart"},
    {F::flag, 1, 1, "Kennzeichen"},
    {F::number, 2, 15, "Artikelnummer"},
    {F::text1, 3, 40, "Kurztext 1"},
    {F::text2, 4, 40, "Kurztext 2"},
    {F::unit, 5, 4, "Mengeneinheit"},
    {F::priceKind, 6, 1, "Preiskennzeichen"},
    {F::priceUnit, 7, 6, "Preiseinheit"},
    {F::price, 8, 10, "Preis"},
    {F::discountGroup, 9, 4, "Rabattgruppe"},
    {F::mainGroup, 10, 3, "Hauptwarengruppe"},
    {F::productGroup, 11, 10, "Warengruppe"},
    {F::matchcode, 12, 15, "Matchcode"},
    {F::textFlag, 22, 1, "Textkennzeichen"},
    {F::longTextKey, 23, 15, "Langtextschl\x81ssel"},
};
constexpr FieldSpec kDn5B[] = {
    {F::kind, 0, 1, "Satzart"},
    {F::flag, 1, 1, "Kennzeichen"},
    {F::number, 2, 15, "Artikelnummer"},
    {F::newNumber, 3, 15, "neue Artikelnummer"},
};
constexpr FieldSpec kDn5T[] = {
    {F::kind, 0, 1, "Satzart"},           {F::flag, 1, 1, "Kennzeichen"},
    {F::textKey, 2, 15, "Textschl\x81ssel"}, {F::lineNo1, 4, 3, "Zeilennummer"},
    {F::textLine1, 5, 40, "Text"},
};
// There is no flag field here, so the discount group stands at index 1, one earlier than in
// `kDn4R`.
constexpr FieldSpec kDn5R[] = {
    {F::kind, 0, 1, "Satzart"},         {F::discountGroup, 1, 4, "Rabattgruppe"},
    {F::discountKind, 2, 1, "Rabattart"}, {F::discountValue, 3, 8, "Rabatt"},
    {F::groupText, 4, 40, "Text"},
};
// Some writers put a one-letter flag in front: every index one further then.
constexpr FieldSpec kDn5P[] = {
    {F::kind, 0, 1, "Satzart"},           {F::number, 1, 15, "Artikelnummer"},
    {F::priceKind, 2, 1, "Preiskennzeichen"}, {F::priceUnit, 3, 6, "Preiseinheit"},
    {F::price, 4, 10, "Preis"},           {F::discountGroup, 5, 4, "Rabattgruppe"},
    {F::discountKind1, 6, 1, "Rabattart 1"}, {F::discountValue1, 7, 8, "Rabatt 1"},
    {F::discountKind2, 8, 1, "Rabattart 2"}, {F::discountValue2, 9, 8, "Rabatt 2"},
    {F::discountKind3, 10, 1, "Rabattart 3"}, {F::discountValue3, 11, 8, "Rabatt 3"},
};

// Layout, price flag and kind together must be unique, because the lookup returns the first match.
// The order of the entries is also the order of the generated Markdown. Entries without the last
// two arguments have one block and a step of 0.
constexpr RecordLayout kLayouts[] = {
    {L::fixedWidth, false, 'A', "article", kFixedA},
    {L::fixedWidth, false, 'B', "match code", kFixedB},
    {L::fixedWidth, true, 'P', "price change, three blocks 39 positions apart", kFixedP, 3, 39},
    {L::datanorm4, false, 'A', "article", kDn4A},
    {L::datanorm4, false, 'B', "match code", kDn4B},
    {L::datanorm4, false, 'T', "long text, two lines per record", kDn4T},
    {L::datanorm4, false, 'D', "dimension text, two lines per record", kDn4D},
    {L::datanorm4, false, 'R', "discount of a group (discount file)", kDn4R},
    {L::datanorm4, true, 'P', "price change, three blocks 9 fields apart", kDn4P, 3, 9},
    {L::datanorm4, true, 'R', "discount of a group (discount file)", kDn4R},
    {L::datanorm5, false, 'A', "article", kDn5A},
    {L::datanorm5, false, 'B', "withdrawal (L) or new number (X)", kDn5B},
    {L::datanorm5, false, 'T', "long text, one line per record", kDn5T},
    {L::datanorm5, false, 'R', "discount of a group (discount file)", kDn5R},
    {L::datanorm5, true, 'P', "price change, one article (a flag field in front moves all by one)",
     kDn5P},
    {L::datanorm5, true, 'R', "discount of a group (discount file)", kDn5R},
};

// Built at compile time and sized from `kLayouts`, so a new entry there appears here without
// further change.
constexpr auto kAll = [] {
  std::array<const RecordLayout*, std::size(kLayouts)> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = &kLayouts[i];
  return all;
}();

// `substr` throws when its start lies beyond the end, so a start at or behind the end yields an
// empty view instead. A field that the line cuts off comes back shortened.
std::string_view part(std::string_view t, std::size_t from, std::size_t n) {
  return from >= t.size() ? t.substr(t.size()) : t.substr(from, n);
}

const char* layoutTitle(const RecordLayout& r) {
  switch (r.layout) {
    case L::fixedWidth: return r.prices ? "DATAPREIS, fixed width" : "DATANORM, fixed width";
    case L::datanorm4: return r.prices ? "DATPREIS 4" : "DATANORM 4";
    case L::datanorm5: return r.prices ? "DATPREIS 5" : "DATANORM 5";
  }
  // Reached only for a value outside the listed layouts.
  return "";
}

}  // namespace

const RecordLayout* recordLayout(SupplierLayout layout, bool prices, char kind) {
  for (const RecordLayout& r : kLayouts)
    if (r.layout == layout && r.prices == prices && r.kind == kind) return &r;
  // Callers must expect null for an unlisted combination, such as 'D' in DATANORM 5.
  return nullptr;
}

std::span<const RecordLayout* const> allRecordLayouts() { return kAll; }

// `pos` must be at least 1: the subtraction is unsigned, and 0 would pass the test and then index
// far outside the line.
char charAt(std::string_view line, std::size_t pos) {
  return pos <= line.size() ? line[pos - 1] : '\0';
}

std::string_view fieldAt(std::string_view line, std::size_t pos, std::size_t width) {
  return part(line, pos - 1, width);
}

// Presence depends on the first character alone. With the article price at 106, width 8, a line of
// 110 characters gives present and a text of 5 characters, while one of 105 gives absent and an
// empty text. The text is a view into `line` and must not outlive it.
FixedField fixedField(const RecordLayout& r, std::string_view line, SupplierField f,
                      std::size_t offset) {
  const FieldSpec* s = r.find(f);
  if (s == nullptr) return {};
  const std::size_t at = s->at + offset;
  return {charAt(line, at) != '\0', fieldAt(line, at, s->width)};
}


// Searches the blocks in turn for the field that covers the position. The name comes back in code
// page 437, as the tables store it.
std::string fieldNameAt(SupplierLayout layout, bool prices, std::string_view line,
                        std::size_t position) {
  const bool fixed = layout == L::fixedWidth;
  // Brings the position into the unit the tables use: a 1-based column for fixed width, otherwise
  // a field index.
  const std::size_t where = fixed ? position + 1 : fieldOfPosition(line, position);
  // The empty test must come first, since the kind is read from the first character.
  const RecordLayout* r = line.empty() ? nullptr : recordLayout(layout, prices, line[0]);
  if (r != nullptr) {
    for (std::size_t b = 0; b < r->blocks; ++b) {
      for (const FieldSpec& s : r->fields) {
        const std::size_t at = s.at + b * r->blockStep;
        // A fixed-width field covers its whole width, a split field exactly one index. In a
        // fixed-width 'P' line, position 60 becomes column 61, which the second block's price (58
        // up to but not including 66) covers, so the result is "Preis".
        const std::size_t end = fixed ? at + s.width : at + 1;
        if (where >= at && where < end) return s.name;
      }
    }
  }
  if (fixed) return "Spalte " + std::to_string(where);
  // The index is 0-based, and warnings count fields from 1.
  return std::to_string(where + 1);
}

// Writes one table per record, with a blank line after each. Only the first block's places are
// listed; the record's description tells how far apart the others stand.
std::string layoutTablesMarkdown() {
  std::string md;
  for (const RecordLayout* r : kAll) {
    const bool fixed = r->layout == L::fixedWidth;
    md += "**" + std::string(layoutTitle(*r)) + ", `" + std::string(1, r->kind) + "`**: " + r->what +
          "\n\n| Field | " + (fixed ? "Position" : "Index") + " | Width | Name in warnings |\n" +
          "|---|---|---|---|\n";
    for (const FieldSpec& s : r->fields) {
      std::string where = std::to_string(s.at);
      // The end is inclusive: position 3 with width 15 is shown as "3-17", while a one-character
      // field shows just its position.
      if (fixed && s.width > 1) where.append("-").append(std::to_string(s.at + s.width - 1));
      // Field names need converting from code page 437 because the result is UTF-8; the English
      // descriptions are plain ASCII.
      md += "| " + std::string(fieldDescription(s.field)) + " | " + where + " | " +
            std::to_string(s.width) + " | " + cp437ToUtf8(s.name) + " |\n";
    }
    md += "\n";
  }
  return md;
}

// The views refer to string literals, so they stay valid without an owner. A new enumerator needs
// a case here, or its description in the Markdown is empty.
std::string_view fieldDescription(SupplierField f) {
  switch (f) {
    case F::kind: return "record kind";
    case F::flag: return "processing flag";
    case F::number: return "article number";
    case F::textFlag: return "text flag";
    case F::text1: return "short text 1";
    case F::text2: return "short text 2";
    case F::priceKind: return "price kind";
    case F::priceUnit: return "price unit";
    case F::unit: return "quantity unit";
    case F::price: return "price";
    case F::discountGroup: return "discount group";
    case F::mainGroup: return "main product group";
    case F::productGroup: return "product group";
    case F::longTextKey: return "long-text key";
    case F::matchcode: return "match code";
    case F::newNumber: return "new article number";
    case F::textKey: return "text key";
    case F::lineNo1: return "line number";
    case F::textLine1: return "text line";
    case F::lineNo2: return "second line number";
    case F::textLine2: return "second text line";
    case F::discountKind1: return "discount kind 1";
    case F::discountValue1: return "discount value 1";
    case F::discountKind2: return "discount kind 2";
    case F::discountValue2: return "discount value 2";
    case F::discountKind3: return "discount kind 3";
    case F::discountValue3: return "discount value 3";
    case F::discountKind: return "discount kind";
    case F::discountValue: return "discount value";
    case F::groupText: return "text";
    case F::textKind1: return "text kind";
    case F::textKind2: return "second text kind";
    // `count` is the size of the slot array and not a field, so it falls through to the empty
    // result.
    case F::count: break;
  }
  return "";
}

}  // namespace wolbrin
