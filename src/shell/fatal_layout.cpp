/*
 * Turns an error number, a headline and an address into the finished texts and the centred place
 * of the report box on an 80 by 25 screen; nothing is drawn here.
 */
#include "shell/fatal_layout.h"

#include <algorithm>
#include <cstdio>

#include "convert/messages.h"

namespace wolbrin {

namespace {
// In the widest box, 78 columns, a headline that starts at offset 3 ends at offset 76, just inside
// the border at 77.
constexpr std::size_t kTextMax = 74;

std::string cut(std::string_view s) { return std::string(s.substr(0, kTextMax)); }
}  // namespace

std::string formatErrorAddress(std::uint32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFFu));
  return buf;
}

std::string kitErrorHeadline(std::string_view operation, std::string_view unit) {
  std::string h = "Fensterkit-Fehler in ";
  h.append(operation).append(" (Datei: ").append(unit).append(").");
  return cut(h);
}

FatalReport fatalReport(int number, std::string_view kitHeadline,
                        std::optional<std::uint32_t> address) {
  FatalReport r;
  r.number = number;
  r.headline = cut(number >= 250 ? kitHeadline : runtimeErrorHeadline(number));
  r.text = cut(runtimeErrorText(number));
  r.address = address ? formatErrorAddress(*address) : std::string("unbekannt");
  // 29 is the length of the report's closing line; the text counts 10 more because it stands
  // behind a label. With 29 the box is 35 wide and starts at column 23.
  const int widest = std::max({29, static_cast<int>(r.headline.size()),
                               static_cast<int>(r.text.size()) + 10});
  r.width = std::min(widest + 6, 78);
  r.column = (80 - r.width) / 2 + 1;
  r.row = (25 - FatalReport::kHeight) / 2;
  return r;
}

int exitStatusFor(int number) {
  if (number < 0) return 255;
  return number <= 255 ? number : 255;
}

}  // namespace wolbrin
