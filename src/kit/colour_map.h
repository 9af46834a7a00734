// How a PC text-mode attribute is shown on a terminal. Curses numbers the
// colours with red and blue the other way round (bits 0 and 2 swapped).
#pragma once

#include <cstdint>

namespace wolbrin::kit {

enum class ColourDepth : std::uint8_t {
  monochrome,  // no colours, or NO_COLOR: bold, underline, reverse
  eight,       // 8 colours; bright foregrounds bold, bright backgrounds shown normal
  sixteen,     // 16 or more colours and 256 pairs: every attribute exact
};

ColourDepth colourDepth(int colours, int colourPairs, bool noColorSet);

// The curses colour number of PC colour 0..15.
int cursesColour(int pcColour);

struct TerminalAttr {
  short pair = 0;  // colour pair number (pair 0 is white on black)
  short fg = 7;    // curses colours of the pair
  short bg = 0;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool hidden = false;  // monochrome 00/08: shown as blanks
  bool operator==(const TerminalAttr&) const = default;
};

TerminalAttr mapAttribute(std::uint8_t attr, ColourDepth depth);

// The number of colour pairs a depth uses (pairs 0..count-1).
int colourPairsUsed(ColourDepth depth);

}  // namespace wolbrin::kit
