// What the fatal error report shows, apart from how it is drawn: the box's
// place and size and its texts, for an error number (and, for errors of the
// window kit, the headline the failing operation set).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wolbrin {

struct FatalReport {
  int number = 0;
  std::string headline;  // code page 437, at most 74 characters
  std::string text;      // at most 74 characters
  std::string address;   // nine characters: "SSSS:OOOO" or "unbekannt"
  int width = 0;         // the box is 13 rows high
  int column = 0;        // left column, 1-based
  int row = 6;           // top row, 1-based
  static constexpr int kHeight = 13;
};

// kitHeadline is used from 250 on, where the class table has no headline.
// address: the place of the failure, or none for "unbekannt".
FatalReport fatalReport(int number, std::string_view kitHeadline,
                        std::optional<std::uint32_t> address);

// "Fensterkit-Fehler in " + operation + " (Datei: " + unit + ").", cut to 74.
std::string kitErrorHeadline(std::string_view operation, std::string_view unit);

// The nine-character address form: segment and offset as four upper-case
// hexadecimal digits each.
std::string formatErrorAddress(std::uint32_t address);

// The exit status for a report number. Statuses hold 0..255: numbers up to
// 255 are used as they are; larger numbers (the kit's errors from 1000 on)
// exit with 255, the report itself shows the full number.
int exitStatusFor(int number);

}  // namespace wolbrin
