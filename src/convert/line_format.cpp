/*
 * Builds one ordered field table per line kind and walks it to move data between a record and a
 * text line. The builders give each field its record offset, column width and kind; its column is
 * stored nowhere and follows from the widths before it. Reading cuts the line by those widths and
 * hands each piece to putField, and formatField is the reverse for a single field. The two
 * switches over the kind must therefore stay in step.
 */
#include "convert/line_format.h"

#include "convert/frame.h"
#include "convert/records.h"
#include "encoding/bytes.h"
#include "encoding/numbers.h"

namespace wolbrin {
namespace {

using K = FieldKind;

// The offset must fit 16 bits and the width 8, as the casts would cut larger values silently.
void add(std::vector<LineField>& v, std::size_t offset, int width, K kind, std::string name) {
  v.push_back({static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(width), kind,
               std::move(name)});
}
void addText(std::vector<LineField>& v, TextField t, std::string name) {
  add(v, t.offset, t.capacity, K::text, std::move(name));
}
std::string indexed(const char* base, int i) { return std::string(base) + "[" + std::to_string(i) + "]"; }
std::string indexed2(const char* base, int i, int j) {
  return indexed(base, i) + "[" + std::to_string(j) + "]";
}

// The order of these calls is the file format: a field added, moved or resized shifts the columns
// of all fields behind it, for import and export alike.
std::vector<LineField> buildArticleLine() {
  namespace a = article;
  std::vector<LineField> v;
  addText(v, a::articleNumber, "articleNumber");
  addText(v, a::shortCode, "shortCode");
  addText(v, a::matchcode, "matchcode");
  // Part by part: textBlock[1][1] to [1][5] come before [2][1].
  for (int part = 1; part <= 3; ++part)
    for (int line = 1; line <= 5; ++line)
      addText(v, a::textBlock(part, line), indexed2("textBlock", part, line));
  addText(v, a::extraText, "extraText");
  add(v, a::price, 19, K::number, "price");
  addText(v, a::priceText, "priceText");
  addText(v, a::info1, "info1");
  addText(v, a::info2, "info2");
  add(v, a::value1, 19, K::number, "value1");
  addText(v, a::unit, "unit");
  add(v, a::value2, 19, K::number, "value2");
  add(v, a::optionalValue, 19, K::optionalNumber, "optionalValue");
  addText(v, a::code5, "code5");
  addText(v, a::taxKey, "taxKey");
  addText(v, a::mark1, "mark1");
  for (int i = 1; i <= 6; ++i) add(v, a::values6(i), 19, K::number, indexed("values6", i));
  addText(v, a::mark2, "mark2");
  add(v, a::value3, 19, K::number, "value3");
  // Five rows of twelve numbers, row -4 first: 60 fields of 19 columns, 1140 in all.
  for (int row = -4; row <= 0; ++row)
    for (int col = 1; col <= 12; ++col)
      add(v, a::valueTable(row, col), 19, K::number, indexed2("valueTable", row, col));
  addText(v, a::code10, "code10");
  addText(v, a::code6, "code6");
  // Ten texts, then ten values, then ten flags; the three groups are not interleaved.
  for (int i = 1; i <= 10; ++i) addText(v, a::extraTexts(i), indexed("extraTexts", i));
  for (int i = 1; i <= 10; ++i) add(v, a::extraValues(i), 19, K::number, indexed("extraValues", i));
  for (int i = 1; i <= 10; ++i) add(v, a::extraFlags(i), 1, K::flag, indexed("extraFlags", i));
  return v;
}

std::vector<LineField> buildAddressLine() {
  namespace d = address;
  std::vector<LineField> v;
  addText(v, d::addressNumber, "addressNumber");
  for (int k = 1; k <= 15; ++k) addText(v, d::lines(k), indexed("lines", k));
  addText(v, d::mark1, "mark1");
  add(v, d::smallNumber, 3, K::smallNumber, "smallNumber");
  addText(v, d::mark2, "mark2");
  addText(v, d::longText1, "longText1");
  addText(v, d::longText2, "longText2");
  add(v, d::value1, 19, K::number, "value1");
  addText(v, d::code4, "code4");
  addText(v, d::mark3, "mark3");
  addText(v, d::code8, "code8");
  addText(v, d::code15, "code15");
  addText(v, d::code3, "code3");
  addText(v, d::mark4, "mark4");
  addText(v, d::mark5, "mark5");
  for (int row = -4; row <= 0; ++row)
    for (int col = 1; col <= 12; ++col)
      add(v, d::valueTable(row, col), 19, K::number, indexed2("valueTable", row, col));
  addText(v, d::code10, "code10");
  addText(v, d::code6, "code6");
  return v;
}

// All three numbers are optional here, so blank columns are kept apart from a zero.
std::vector<LineField> buildEntryLine() {
  namespace e = entry;
  std::vector<LineField> v;
  add(v, e::value1, 19, K::optionalNumber, "value1");
  add(v, e::value2, 19, K::optionalNumber, "value2");
  addText(v, e::code6a, "code6a");
  addText(v, e::code8, "code8");
  addText(v, e::code6b, "code6b");
  addText(v, e::code6c, "code6c");
  addText(v, e::code4, "code4");
  add(v, e::value3, 19, K::optionalNumber, "value3");
  addText(v, e::text30, "text30");
  return v;
}

}  // namespace

// The table is never changed after it is built, so pointers from fieldAt into it stay valid while
// the program runs.
const std::vector<LineField>& articleLine() {
  static const std::vector<LineField> v = buildArticleLine();
  return v;
}
const std::vector<LineField>& addressLine() {
  static const std::vector<LineField> v = buildAddressLine();
  return v;
}
const std::vector<LineField>& entryLine() {
  static const std::vector<LineField> v = buildEntryLine();
  return v;
}

std::size_t lineWidth(std::span<const LineField> fields) {
  std::size_t n = 0;
  for (const LineField& f : fields) n += f.width;
  return n;
}

namespace {

// Text loses its trailing blanks, which undoes the padding of formatField; leading blanks stay. A
// flag is true for exactly "T", so a blank or missing one becomes false.
inline void putField(std::uint8_t* record, const LineField& f, std::string_view s) {
  switch (f.kind) {
    case K::text:
      putText(record, f.offset, f.width, trimRight(s));
      break;
    case K::number:
      putReal(record, f.offset, readNumber(s));
      break;
    case K::optionalNumber:
      putReal(record, f.offset, readOptionalNumber(s, f.width));
      break;
    case K::smallNumber:
      record[f.offset] = readSmallNumber(s);
      break;
    case K::flag:
      putBool(record, f.offset, readFlag(s));
      break;
  }
}

}  // namespace

void readLine(TextFile& file, std::uint8_t* record, std::span<const LineField> fields) {
  char field[256];  // a field is at most 255 characters wide
  // The view points into the shared buffer, so each field must be stored before the next is read.
  for (const LineField& f : fields)
    putField(record, f, std::string_view(field, file.readField(field, f.width)));
}

void readLine(std::string_view line, std::uint8_t* record, std::span<const LineField> fields) {
  std::size_t at = 0;
  for (const LineField& f : fields) {
    const std::string_view s = line.substr(at, f.width);
    // Advancing by what was really cut keeps the position within the line, since substr throws
    // beyond its end. With entryLine and 25 characters, value1 gets 19, value2 the last 6, and the
    // rest get empty views.
    at += s.size();
    putField(record, f, s);
  }
}

// Adds up widths until the running end passes the position. In entryLine, position 18 is still
// value1, while 19 fails 19 < 19 and falls to value2, which ends before 38.
const LineField* fieldAt(std::span<const LineField> fields, std::size_t position) {
  std::size_t start = 0;
  for (const LineField& f : fields) {
    if (position < start + f.width) return &f;
    start += f.width;
  }
  return nullptr;
}

// badText is written for text fields only, so the caller sets it to false beforehand, as
// formatLine does for each field.
std::string formatField(const std::uint8_t* record, const LineField& f, bool& badText) {
  switch (f.kind) {
    case K::text: {
      std::string_view t = getText(record, f.offset, f.width);
      // A CR would end the line early when read back, and a Ctrl-Z the whole text.
      badText = t.find_first_of("\r\x1A") != std::string_view::npos;
      std::string s(t);
      s.resize(f.width, ' ');
      return s;
    }
    case K::number:
      return formatNumber19(getReal(record, f.offset));
    case K::optionalNumber: {
      Real48 x = getReal(record, f.offset);
      // Only this kind turns NoValue into blanks; a plain number holding it goes out in the
      // exponent form.
      if (x == NoValue) return std::string(19, ' ');
      return formatNumber19(x);
    }
    case K::smallNumber:
      return formatInteger(record[f.offset], 3);
    case K::flag:
      return getBool(record, f.offset) ? "T" : "F";
  }
  // Reached only for a value outside the enum; the empty result would shift the columns behind it.
  return {};
}

}  // namespace wolbrin
