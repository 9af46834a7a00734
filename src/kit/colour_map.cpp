#include "kit/colour_map.h"

namespace wolbrin::kit {

ColourDepth colourDepth(int colours, int colourPairs, bool noColorSet) {
  if (noColorSet || colours < 8 || colourPairs < 64) return ColourDepth::monochrome;
  if (colours >= 16 && colourPairs >= 256) return ColourDepth::sixteen;
  return ColourDepth::eight;
}

int cursesColour(int pc) {
  pc &= 0x0F;
  return (pc & 0x0A) | ((pc & 0x01) << 2) | ((pc & 0x04) >> 2);
}

int colourPairsUsed(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::sixteen: return 256;
    case ColourDepth::eight: return 64;
    case ColourDepth::monochrome: break;
  }
  return 1;
}

TerminalAttr mapAttribute(std::uint8_t attr, ColourDepth depth) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  TerminalAttr t;
  switch (depth) {
    case ColourDepth::sixteen:
      // Pair numbers are the attribute with the foreground bits flipped, so
      // that pair 0 (fixed by curses, set to white on black) is attribute 07.
      t.pair = static_cast<short>(attr ^ 0x07);
      t.fg = static_cast<short>(cursesColour(fg));
      t.bg = static_cast<short>(cursesColour(bg));
      return t;
    case ColourDepth::eight:
      t.pair = static_cast<short>((bg & 7) * 8 + ((fg & 7) ^ 7));
      t.fg = static_cast<short>(cursesColour(fg & 7));
      t.bg = static_cast<short>(cursesColour(bg & 7));
      t.bold = (fg & 8) != 0;
      return t;
    case ColourDepth::monochrome:
      break;
  }
  // The monochrome adapter's rules: a lit background with a dark foreground
  // is reverse video, foreground blue on black is underlined, bit 3 is bold,
  // and a foreground equal to a dark background hides the text.
  const int f = fg & 7, b = bg & 7;
  if (b != 0 && f == 0) {
    t.reverse = true;
  } else if (b == 0 && f == 0) {
    t.hidden = true;
  } else if (b == 0 && f == 1) {
    t.underline = true;
  }
  t.bold = (fg & 8) != 0;
  return t;
}

}  // namespace wolbrin::kit
