// The fixed-width line formats of the ASCII article, address and Erfassen
// files, each as one table of fields in line order that drives both the
// import's reading and the export's writing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/text_file.h"

namespace wolbrin {

enum class FieldKind : std::uint8_t {
  text,            // ShortString of capacity = width
  number,          // Real48
  optionalNumber,  // Real48; 19 blanks <-> NoValue
  smallNumber,     // 8-bit unsigned, 3 columns
  flag,            // Boolean, "T" / "F"
};

struct LineField {
  std::uint16_t offset;  // in the record
  std::uint8_t width;    // columns on the line
  FieldKind kind;
  std::string name;      // for warnings, e.g. textBlock[2][1]
};

const std::vector<LineField>& articleLine();  // 2341 columns
const std::vector<LineField>& addressLine();  // 1693 columns
const std::vector<LineField>& entryLine();    // 117 columns

std::size_t lineWidth(std::span<const LineField> fields);

// Reads the fields of one line into the record; every field is set. Does not
// skip the rest of the line.
void readLine(TextFile& file, std::uint8_t* record, std::span<const LineField> fields);
// The same from a line already read (its line end removed): the fields are
// cut by position, a field the line ends in is short, the ones behind empty.
void readLine(std::string_view line, std::uint8_t* record, std::span<const LineField> fields);

// The field that covers a 0-based position of the line; nullptr behind the
// last one.
const LineField* fieldAt(std::span<const LineField> fields, std::size_t position);

// The line of a record, without its line end. Calls badText(field) for each
// text field that holds a CR or a Ctrl-Z; those bytes are written as they are.
template <typename BadText>
void formatLine(const std::uint8_t* record, std::span<const LineField> fields, std::string& line,
                BadText&& badText);
std::string formatField(const std::uint8_t* record, const LineField& f, bool& badText);

template <typename BadText>
void formatLine(const std::uint8_t* record, std::span<const LineField> fields, std::string& line,
                BadText&& badText) {
  line.clear();
  for (const LineField& f : fields) {
    bool bad = false;
    line += formatField(record, f, bad);
    if (bad) badText(f);
  }
}

}  // namespace wolbrin
