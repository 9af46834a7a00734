// Conversions between numbers and text, with the exact rounding and error
// positions the application's files rely on. They never fail loudly: an error
// position (1-based, 0 = success) is returned and the value is 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/real48.h"

namespace wolbrin {

struct RealParse {
  Real48 value;
  int errorPosition = 0;
};
struct IntegerParse {
  std::int32_t value = 0;
  int errorPosition = 0;
};

RealParse textToReal(std::string_view text);
IntegerParse textToInteger(std::string_view text);

// Decimal digits, "-" for negatives, left-padded to width; then cut to capacity
// (a digit string longer than the capacity loses its rightmost digits).
std::string integerToText(std::int32_t value, int width, int capacity);

// The fixed-point text written for a Real48 with width w and d decimals
// (d limited to 11; blanks on the left up to w; never cut).
std::string formatReal(const Real48& x, int width, int decimals);
// Decimal digits of v, blanks on the left up to width; never cut.
std::string formatInteger(std::int32_t v, int width);

}  // namespace wolbrin
