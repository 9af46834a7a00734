// Code page 437: the character set of every text inside the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wolbrin {

// The Unicode code point shown for a CP437 byte (0x00..0x1F as the PC's glyphs).
char32_t cp437ToUnicode(std::uint8_t byte);
// The CP437 byte for a code point, or -1 if code page 437 has none.
int unicodeToCp437(char32_t cp);

std::string cp437ToUtf8(std::string_view cp437);
// The one UTF-8 decoder: the code point of the sequence at text[i], i moved
// behind it. False for a malformed sequence (i moved by one byte) and for an
// overlong or surrogate one (i moved behind it).
bool decodeUtf8(std::string_view text, std::size_t& i, char32_t& cp);
// Characters without a CP437 form become '?'.
std::string utf8ToCp437(std::string_view utf8);

}  // namespace wolbrin
