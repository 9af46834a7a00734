/*
 * Turns record fields into UTF-8 text, one at a time or joined into a semicolon-separated line.
 * fieldText chooses the conversion by the field's kind, and header names and values alike pass
 * through appendCsvField for quoting. Columns line up only if csvHeader and formatCsvLine get the
 * same field list.
 */
#include "convert/field_text.h"

#include <cstdio>

#include "encoding/bytes.h"
#include "platform/cp437.h"

namespace wolbrin {

namespace {

void appendCsvField(std::string& line, const std::string& value) {
  if (value.find_first_of(";\"") == std::string::npos) {
    line += value;
    return;
  }
  line += '"';
  for (char ch : value) {
    // Doubles an inner quote: a;"b is written as "a;""b".
    if (ch == '"') line += '"';
    line += ch;
  }
  line += '"';
}

}  // namespace

std::string plainNumber(const Real48& value, char decimalSeparator) {
  // Tested before the conversion, or the marker would be printed as a number.
  if (value == NoValue) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.11g", toDouble(value));
  std::string s(buf);
  for (char& ch : s)
    if (ch == '.') ch = decimalSeparator;
  return s;
}

std::string fieldText(const std::uint8_t* record, const LineField& f, char decimalSeparator) {
  switch (f.kind) {
    case FieldKind::text: return cp437ToUtf8(getText(record, f.offset, f.width));
    case FieldKind::number:
    case FieldKind::optionalNumber: return plainNumber(getReal(record, f.offset), decimalSeparator);
    case FieldKind::smallNumber: return std::to_string(record[f.offset]);
    case FieldKind::flag: return getBool(record, f.offset) ? "T" : "F";
  }
  return {};
}

std::string csvHeader(std::span<const LineField> fields) {
  std::string line;
  for (const LineField& f : fields) {
    if (!line.empty()) line += ';';
    appendCsvField(line, f.name);
  }
  return line;
}

void formatCsvLine(const std::uint8_t* record, std::span<const LineField> fields,
                   std::string& line) {
  line.clear();
  // A flag, since an empty first value leaves the line empty: "" and "5" must give ;5 and not 5.
  bool first = true;
  for (const LineField& f : fields) {
    if (!first) line += ';';
    first = false;
    appendCsvField(line, fieldText(record, f, ','));
  }
}

}  // namespace wolbrin
