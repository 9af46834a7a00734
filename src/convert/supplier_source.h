// What a supplier file is, learned before anything is stored: one pass over
// its bytes (up to a Ctrl-Z) counts them for the code page and the line ends
// and keeps its first lines; the first records then tell the layout:
//
//   fixed width  the old positions (a V header without ";", or none)
//   DATANORM 4   a V header of fixed columns ending in "04" and a currency,
//                then records split at ";"
//   DATANORM 5   "V;050;..." and records split at ";"
//
// A file that is none of these (a binary file, a list split at ";" or ","
// in other columns, records that do not parse as the layout the header
// names) is refused with the reason in plain words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/code_page.h"

namespace wolbrin {

enum class SupplierLayout { fixedWidth, datanorm4, datanorm5 };

// "DATANORM 3" stands for the fixed-width layout of every kind.
std::string_view layoutName(SupplierLayout layout);

struct SourceSurvey {
  bool opened = false;  // false: the file could not be opened (ioError says why)
  ByteCensus census;
  std::vector<std::string> firstLines;  // raw, line ends removed, BOM removed
  std::size_t sampled = 0;              // bytes of the first piece looked at for control bytes
  std::size_t controlBytes = 0;         // below 32, other than TAB, LF, FF, CR
};

// Reads the file once up to its first Ctrl-Z. False when it cannot be read
// (ioError then holds the text-file error number).
bool surveySource(const std::string& hostName, SourceSurvey& survey, int& ioError);

// True when the file has line feeds and not a single carriage return.
inline bool onlyLineFeeds(const ByteCensus& c) { return c.lineFeeds > 0 && c.carriageReturns == 0; }

enum class SupplierFile { uniElektro, datanorm, datapreis };

struct LayoutVerdict {
  bool refused = false;
  std::string why;  // code page 437, for the refusal or the warning below
  SupplierLayout layout = SupplierLayout::fixedWidth;
  bool guessed = false;  // no V header: decided from the data records (why says so)
};

// The layout of the file from its first lines.
LayoutVerdict detectLayout(const SourceSurvey& survey, SupplierFile kind);

// The fields of a line split at ";", each trimmed of blanks on both sides;
// at most kMaxFields (the rest stays in the last one).
struct SplitLine {
  static constexpr std::size_t kMaxFields = 48;
  std::array<std::string_view, kMaxFields> field{};
  std::size_t count = 0;
  std::string_view at(std::size_t i) const { return i < count ? field[i] : std::string_view(); }
};
void splitFields(std::string_view line, SplitLine& out);
// The 0-based field a 0-based character position of the line lies in.
std::size_t fieldOfPosition(std::string_view line, std::size_t position);

}  // namespace wolbrin
