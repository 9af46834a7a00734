// Quantity units of more than three characters, which the article record
// cannot hold: the common ones by a table to the short form users know,
// any other cut to three characters, with one warning per distinct unit.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "convert/conversions.h"

namespace wolbrin {

struct UnitForm {
  const char* written;  // upper case, code page 437
  const char* stored;   // as stored (all upper case when the file writes it so)
};
std::span<const UnitForm> unitForms();

// The unit to store for a unit of the file (trimmed), at most three
// characters; warns once per unit of the run that had to be cut.
class UnitMapper {
 public:
  std::string_view map(std::string_view unit, std::uint32_t lineNo, ConversionOutcome& out);

 private:
  std::string form_;
  std::unordered_set<std::string> warned_;
};

}  // namespace wolbrin
