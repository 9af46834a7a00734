// The supplier layouts as data: one table per layout and record kind names
// each field the importer reads, where it stands (a 1-based position in the
// fixed-width layout, a 0-based index after splitting at ";" in the others),
// its width and the name warnings give it. Reading, the warnings' field
// names and the README's format section all come from these tables; a new
// layout is a table here and a detection rule in supplier_source.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/supplier_source.h"

namespace wolbrin {

enum class SupplierField : std::uint8_t {
  kind,           // record kind (the first field)
  flag,           // processing flag N, A, L, X
  number,         // article number
  textFlag,       // which texts the article carries (DATANORM 4: two digits)
  text1,          // short text 1, 40 characters (25 + 15 where they are stored)
  text2,          // short text 2
  priceKind,      // 1 list price, 2 net price, 3 net price
  priceUnit,      // DATANORM 4 code 0-3, DATANORM 5 the number itself
  unit,           // quantity unit
  price,          // whole cents (or major units with "," or ".")
  discountGroup,  // key into the discount file
  mainGroup,      // key into the product group file
  productGroup,
  longTextKey,    // the key of the article's T records
  matchcode,
  newNumber,      // DATANORM 5 B;X: the number the article moves to
  textKey,        // T: the key the A record names
  lineNo1,        // T: number of its (first) text line
  textLine1,      // T: text of that line, 40 characters
  lineNo2,        // DATANORM 4 T: the second line of the record
  textLine2,
  discountKind1,  // DATPREIS 4 block / DATPREIS 5: 0 group, 1 percent, 2 multiplier, 3 surcharge
  discountValue1,
  discountKind2,
  discountValue2,
  discountKind3,
  discountValue3,
  discountKind,   // R record: the discount of a group
  discountValue,
  groupText,      // R record: what the group is
  textKind1,      // DATANORM 4 D: F free text (T, E: a text block by key, not stored)
  textKind2,
  count,          // the number of fields above
};

struct FieldSpec {
  SupplierField field;
  std::uint16_t at;     // fixed width: 1-based position; ";" layouts: 0-based index
  std::uint16_t width;  // at most this many characters
  const char* name;     // in warnings (code page 437)
};

struct RecordLayout {
  constexpr RecordLayout(SupplierLayout l, bool p, char k, const char* w,
                         std::span<const FieldSpec> f, std::uint16_t b = 1, std::uint16_t step = 0)
      : layout(l), prices(p), kind(k), what(w), fields(f), blocks(b), blockStep(step) {
    for (std::size_t i = 0; i < f.size(); ++i)
      slot[static_cast<std::size_t>(f[i].field)] = static_cast<std::uint8_t>(i + 1);
  }
  SupplierLayout layout;
  bool prices;  // a DATPREIS record (P) rather than a DATANORM one
  char kind;    // record kind, the first character of the line
  const char* what;  // the record's name in the README
  std::span<const FieldSpec> fields;
  // Records of several blocks (P): each field of block b (0-based) stands
  // b * blockStep behind the table's place; blocks is their number.
  std::uint16_t blocks = 1, blockStep = 0;
  // Where each field stands in `fields`, 1-based; 0 for none (read per line).
  std::array<std::uint8_t, static_cast<std::size_t>(SupplierField::count)> slot{};

  constexpr const FieldSpec* find(SupplierField f) const {
    const std::uint8_t i = slot[static_cast<std::size_t>(f)];
    return i == 0 ? nullptr : &fields[i - 1];
  }
};

// The table of a record kind; null for a kind the layout does not read.
const RecordLayout* recordLayout(SupplierLayout layout, bool prices, char kind);
// Every table, in the order the README lists them.
std::span<const RecordLayout* const> allRecordLayouts();

// A fixed-width line cut by a table: the character at a 1-based position
// (behind the line end: NUL, so a short line never passes a presence test
// it does not carry) and the field's text (empty behind the end).
char charAt(std::string_view line, std::size_t pos);
std::string_view fieldAt(std::string_view line, std::size_t pos, std::size_t width);

// A field of a fixed-width line by its table; present when the line's
// character at the field's first position is not NUL.
struct FixedField {
  bool present = false;
  std::string_view text;
};
// offset moves the field (a later block: b * blockStep).
FixedField fixedField(const RecordLayout& r, std::string_view line, SupplierField f,
                      std::size_t offset = 0);
// A field of a ";" line by its table (empty when the table has none).
inline std::string_view splitField(const RecordLayout& r, const SplitLine& line, SupplierField f,
                                   std::size_t offset = 0) {
  const FieldSpec* s = r.find(f);
  return s == nullptr ? std::string_view() : line.at(s->at + offset);
}

// The name of the field a 0-based character position of a line lies in, for
// warnings: the table's name, else "Spalte N" (fixed width) or the field's
// 1-based number (";" layouts).
std::string fieldNameAt(SupplierLayout layout, bool prices, std::string_view line,
                        std::size_t position);

// What a field is, in English, for the README.
std::string_view fieldDescription(SupplierField f);

// The tables as Markdown (UTF-8), one per record kind, as the README shows them.
std::string layoutTablesMarkdown();

}  // namespace wolbrin
