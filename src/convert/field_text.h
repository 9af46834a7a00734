// The fields of a record as plain text for people and spreadsheets: the
// batch's `show` and the exports' CSV form. Texts become UTF-8 (code page
// 437's control glyphs included, so a record stays on one line), numbers
// plain decimals without padding, the "not given" marker an empty field.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "convert/line_format.h"
#include "encoding/real48.h"

namespace wolbrin {

// Up to 11 significant digits (what a Real48 holds), no trailing zeros, the
// given decimal separator; an exponent only from 10^11 on. NoValue: empty.
std::string plainNumber(const Real48& value, char decimalSeparator);

// One field's value: the text as stored (UTF-8), a number by plainNumber,
// a small number in decimal, a flag as T or F.
std::string fieldText(const std::uint8_t* record, const LineField& field, char decimalSeparator);

// The CSV form: fields separated by ";", a field holding ";" or a quote in
// quotes (a quote doubled), numbers with a decimal comma as German
// spreadsheets read them beside ";". Without the line end.
std::string csvHeader(std::span<const LineField> fields);
void formatCsvLine(const std::uint8_t* record, std::span<const LineField> fields,
                   std::string& line);

// The UTF-8 byte-order mark a CSV file starts with, so that a spreadsheet
// takes it for UTF-8 and not for the system's 8-bit code page.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace wolbrin
