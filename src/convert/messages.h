// The conversions' own German texts (code page 437): the conversion messages,
// the lines of the existing-target question and the progress box, and the
// headline and text of a run-time error number that ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/conversion_ui.h"

namespace wolbrin {

// The text of a conversion message; empty for a code that has none.
std::string_view conversionMessageText(ConversionMessageCode code);

struct ExistingTargetQuestion {
  std::string_view title;
  std::string_view lineA;
  std::string_view lineB;
  std::string_view lineEsc;  // "Abbruch der Konvertierung"
  std::int16_t answerA, answerB, answerEsc;
};
// The question of variant 1, 2 or 3; variant 1 for any other number.
const ExistingTargetQuestion& existingTargetQuestion(int variant);

// The fatal error report's texts for an error number that ends the program:
// the class headline (empty from 250 on, where the failing kit operation
// sets it) and the error text ("Fehlernummer ist nicht bekannt!" for others).
std::string_view runtimeErrorHeadline(int number);
std::string_view runtimeErrorText(int number);

// The message box text for a target file that could not be created at the
// start of a conversion: the notice and, on a second line, the error's text.
std::string targetNotCreatedText(int number);

// The message box text for a run the engine ended (disk full, damage): what
// happened and, on a second line, after how many lines.
std::string engineStopText(std::uint16_t number, std::uint32_t lines);

}  // namespace wolbrin
