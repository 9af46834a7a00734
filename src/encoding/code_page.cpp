#include "encoding/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <cerrno>

namespace wolbrin {

std::string_view codePageName(CodePage page) {
  switch (page) {
    case CodePage::cp437: return "CP437";
    case CodePage::cp850: return "CP850";
    case CodePage::cp1252: return "Windows-1252";
    case CodePage::iso8859_15: return "ISO-8859-15";
    case CodePage::utf8: return "UTF-8";
  }
  return "CP437";
}

namespace {

// What a byte from 0x80 on counts for in the census.
enum HighKind : std::uint8_t { kOther, kOemLetter, kWindowsLetter, kWindowsSign, kOemSign };

constexpr std::array<std::uint8_t, 128> highKinds() {
  std::array<std::uint8_t, 128> k{};
  for (int b : {0x81, 0x84, 0x8E, 0x94, 0x99, 0x9A, 0xE1}) k[b - 0x80] = kOemLetter;
  for (int b : {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC}) k[b - 0x80] = kWindowsLetter;
  for (int b : {0xB0, 0xB1, 0xB2, 0xB3, 0xBC, 0xBD, 0xBE, 0xC9, 0xD7, 0xD8, 0xE8, 0xE9})
    k[b - 0x80] = kWindowsSign;
  for (int b : {0x9B, 0x9D, 0x9E}) k[b - 0x80] = kOemSign;
  return k;
}
constexpr std::array<std::uint8_t, 128> kHighKinds = highKinds();

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// How many bytes of an 8-byte word without high bits are `value` (< 0x80):
// a byte of word ^ value is 0 exactly there, and adding 0x7F sets the high
// bit of every other byte without a carry into the next.
int countInAsciiWord(std::uint64_t word, std::uint8_t value) {
  const std::uint64_t x = word ^ (kEachByte * value);
  const std::uint64_t zeros = ~(x + kEachByte * 0x7F) & kHighBits;
  return static_cast<int>(((zeros >> 7) * kEachByte) >> 56);
}

}  // namespace

// Most of a supplier's file is ASCII: it goes eight bytes at a time, counting
// only the line ends; a word with a byte from 0x80 on goes byte by byte.
void ByteCensus::add(std::string_view piece) {
  if (bytes == 0 && piece.size() >= 3 && piece.substr(0, 3) == "\xEF\xBB\xBF") startsWithBom = true;
  bytes += piece.size();
  const char* p = piece.data();
  const char* const end = p + piece.size();
  std::uint64_t crs = 0, lfs = 0;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) != 0) {
      for (const char* const stop = p + 8; p < stop; ++p) addOne(static_cast<std::uint8_t>(*p));
      continue;
    }
    if (pending_ != 0) utf8Valid_ = false, pending_ = 0;
    crs += countInAsciiWord(word, 13);
    lfs += countInAsciiWord(word, 10);
    p += 8;
  }
  carriageReturns += crs;
  lineFeeds += lfs;
  for (; p < end; ++p) addOne(static_cast<std::uint8_t>(*p));
}

void ByteCensus::addOne(std::uint8_t b) {
  if (b < 0x80) {
    if (b == 13) ++carriageReturns;
    if (b == 10) ++lineFeeds;
    if (pending_ != 0) utf8Valid_ = false, pending_ = 0;
    return;
  }
  ++highBytes;
  switch (kHighKinds[b - 0x80]) {
    case kOemLetter: ++oemLetters; break;
    case kWindowsLetter: ++windowsLetters; break;
    case kWindowsSign: ++windowsSigns; break;
    case kOemSign: ++oemSigns; break;
    default: break;
  }
  if (!utf8Valid_) return;
  if (pending_ > 0) {
    bool fits = b <= 0xBF;
    if (second_) {
      // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
      if (first_ == 0xE0) fits = b >= 0xA0 && b <= 0xBF;
      if (first_ == 0xED) fits = b >= 0x80 && b <= 0x9F;
      if (first_ == 0xF0) fits = b >= 0x90 && b <= 0xBF;
      if (first_ == 0xF4) fits = b >= 0x80 && b <= 0x8F;
      second_ = false;
    }
    if (!fits) {
      utf8Valid_ = false;
      return;
    }
    if (--pending_ == 0) ++multiByte;
    return;
  }
  first_ = b;
  second_ = true;
  if (b >= 0xC2 && b <= 0xDF) {
    pending_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    pending_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    pending_ = 3;
  } else {
    utf8Valid_ = false;
  }
}

// The order of the tests matters: a byte order mark outranks everything, and pure ASCII is settled
// before the letters, where it would have no evidence. ASCII reads the same in either answer.
CodePage guessCodePage(const ByteCensus& c, bool cautious) {
  if (c.startsWithBom) return CodePage::utf8;
  if (c.highBytes == 0) return cautious ? CodePage::cp437 : CodePage::cp850;
  if (c.validUtf8() && c.multiByte > 0) return CodePage::utf8;
  // With one OEM letter, three Windows letters are not enough (3 > 3 fails) but four are.
  if (cautious) {
    // "Clearly": at least two letters, and three times as many as the others.
    if (c.windowsLetters >= 2 && c.windowsLetters > 3 * c.oemLetters) return CodePage::cp1252;
    return CodePage::cp437;
  }
  if (c.windowsLetters > c.oemLetters) return CodePage::cp1252;
  // A tie, or one letter more on the CP850 side: the signs decide.
  const bool nearTie = c.oemLetters <= c.windowsLetters + 1;
  // Reached only when the Windows letters do not lead. With 3 OEM letters, 2 Windows letters and 2
  // signs, 4 > 3 gives Windows-1252; with 1 sign it stays CP850.
  if (nearTie && c.windowsLetters + c.windowsSigns > c.oemLetters) return CodePage::cp1252;
  return CodePage::cp850;
}

namespace {

// The text may be empty or longer than one character; single is exactly one byte, for output that
// must keep its character count. Both are code page 437 bytes.
struct FallbackEntry {
  char32_t character;
  std::string_view text;
  char single;
};

// Sorted by character. Code page 437 has the German letters, é è ê à â ç ñ
// and the like; these are the characters of the suppliers' code pages it
// lacks (accented capitals, a few small letters, signs and typography).
constexpr FallbackEntry kFallbacks[] = {
    {0x00A4, "", ' '},      // ¤
    {0x00A6, "|", '|'},     // ¦
    {0x00A7, "S", 'S'},     // §
    {0x00A8, "\"", '"'},    // ¨
    {0x00A9, "(C)", 'C'},   // ©
    {0x00AD, "", '-'},      // soft hyphen
    {0x00AE, "(R)", 'R'},   // ®
    {0x00AF, "-", '-'},     // ¯
    {0x00B3, "3", '3'},     // ³
    {0x00B4, "'", '\''},    // ´
    {0x00B6, "", ' '},      // ¶
    {0x00B8, ",", ','},     // ¸
    {0x00B9, "1", '1'},     // ¹
    {0x00BE, "3/4", '?'},   // ¾
    {0x00C0, "A", 'A'}, {0x00C1, "A", 'A'}, {0x00C2, "A", 'A'}, {0x00C3, "A", 'A'},
    {0x00C8, "E", 'E'}, {0x00CA, "E", 'E'}, {0x00CB, "E", 'E'},
    {0x00CC, "I", 'I'}, {0x00CD, "I", 'I'}, {0x00CE, "I", 'I'}, {0x00CF, "I", 'I'},
    {0x00D0, "D", 'D'},
    {0x00D2, "O", 'O'}, {0x00D3, "O", 'O'}, {0x00D4, "O", 'O'}, {0x00D5, "O", 'O'},
    {0x00D7, "x", 'x'},     // ×
    {0x00D8, "O", 'O'},     // Ø
    {0x00D9, "U", 'U'}, {0x00DA, "U", 'U'}, {0x00DB, "U", 'U'},
    {0x00DD, "Y", 'Y'},
    {0x00DE, "Th", 'T'},
    {0x00E3, "a", 'a'},
    {0x00F0, "d", 'd'},
    {0x00F5, "o", 'o'},
    {0x00F8, "o", 'o'},     // ø
    {0x00FD, "y", 'y'},
    {0x00FE, "th", 't'},
    {0x0131, "i", 'i'},
    {0x0152, "OE", 'O'}, {0x0153, "oe", 'o'},
    {0x0160, "S", 'S'}, {0x0161, "s", 's'},
    {0x0178, "Y", 'Y'},
    {0x017D, "Z", 'Z'}, {0x017E, "z", 'z'},
    {0x02C6, "^", '^'},
    {0x02DC, "~", '~'},
    {0x2013, "-", '-'}, {0x2014, "-", '-'},   // – —
    {0x2017, "_", '_'},                       // ‗
    {0x2018, "'", '\''}, {0x2019, "'", '\''}, {0x201A, "'", '\''},  // ‘ ’ ‚
    {0x201C, "\"", '"'}, {0x201D, "\"", '"'}, {0x201E, "\"", '"'},  // “ ” „
    {0x2020, "+", '+'}, {0x2021, "+", '+'},   // † ‡
    {0x2022, "\xF9", '\xF9'},                 // • as the bullet operator
    {0x2026, "...", '.'},                     // …
    {0x2030, "%", '%'},                       // ‰
    {0x2039, "<", '<'}, {0x203A, ">", '>'},   // ‹ ›
    {0x20AC, "E", 'E'},                       // €
    {0x2122, "TM", 'T'},                      // ™
    {0xFFFD, "?", '?'},                       // an invalid byte
};

const char* iconvName(CodePage page) {
  switch (page) {
    case CodePage::cp437: return "CP437";
    case CodePage::cp850: return "CP850";
    case CodePage::cp1252: return "CP1252";
    case CodePage::iso8859_15: return "ISO-8859-15";
    case CodePage::utf8: return "UTF-8";
  }
  return "CP437";
}

}  // namespace

Fallback fallbackFor(char32_t character) {
  const auto* end = std::end(kFallbacks);
  // The search stops at the first entry not below the character, so a gap yields its neighbour:
  // 0x00C4 lands on 0x00C8, and the equality test turns that into a miss. The table must stay
  // sorted for this.
  const auto* it = std::lower_bound(std::begin(kFallbacks), end, character,
                             [](const FallbackEntry& e, char32_t c) { return e.character < c; });
  if (it != end && it->character == character) return {it->text, it->single, true};
  return {"?", '?', false};
}

Cp437Converter::Cp437Converter(CodePage from, bool onePerCharacter)
    : from_(from), onePerCharacter_(onePerCharacter) {
  // Text already in the target page needs no handles.
  if (from == CodePage::cp437) return;
  toCp437_ = ::iconv_open("CP437", iconvName(from));
  toUcs4_ = ::iconv_open("UCS-4LE", iconvName(from));
}

Cp437Converter::~Cp437Converter() {
  if (toCp437_ != invalid()) ::iconv_close(static_cast<iconv_t>(toCp437_));
  if (toUcs4_ != invalid()) ::iconv_close(static_cast<iconv_t>(toUcs4_));
}

// The character at p (advanced behind it); U+FFFD and one byte for a byte
// that starts no valid character.
char32_t Cp437Converter::decodeOne(const char*& p, const char* end) {
  // Tries ever longer prefixes until iconv yields one whole character. For E2 82 AC, lengths 1 and
  // 2 report EINVAL and length 3 gives 0x20AC. Needs p before end.
  const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                                 from_ == CodePage::utf8 ? 4 : 1);
  for (std::size_t len = 1; len <= most; ++len) {
    char* in = const_cast<char*>(p);
    std::size_t inLeft = len;
    unsigned char ucs[4];
    char* out = reinterpret_cast<char*>(ucs);
    std::size_t outLeft = sizeof ucs;
    ::iconv(static_cast<iconv_t>(toUcs4_), nullptr, nullptr, nullptr, nullptr);
    if (::iconv(static_cast<iconv_t>(toUcs4_), &in, &inLeft, &out, &outLeft) !=
            static_cast<std::size_t>(-1) &&
        outLeft == 0) {
      p += len;
      return static_cast<char32_t>(ucs[0] | ucs[1] << 8 | ucs[2] << 16 |
                                   static_cast<std::uint32_t>(ucs[3]) << 24);
    }
    if (errno != EINVAL) break;  // EILSEQ: no character starts here
  }
  // Stepping over one byte guarantees that the caller's loop advances on invalid input.
  ++p;
  return 0xFFFD;
}

// Whether the text stays as it is: code page 437, no conversion at hand, or
// no byte from 0x80 on (eight bytes at a time).
bool Cp437Converter::passes(std::string_view in) const {
  if (from_ == CodePage::cp437 || !usable()) return true;
  const char* p = in.data();
  const char* const end = p + in.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  return std::none_of(p, end, [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

std::string_view Cp437Converter::convertOrPass(std::string_view in, std::string& out,
                                               std::vector<Replacement>& replaced) {
  if (passes(in)) {
    replaced.clear();
    return in;
  }
  convert(in, out, replaced);
  return out;
}

void Cp437Converter::convert(std::string_view in, std::string& out,
                             std::vector<Replacement>& replaced) {
  replaced.clear();
  if (passes(in)) {
    out.assign(in);
    return;
  }
  out.clear();
  const char* p = in.data();
  const char* const end = p + in.size();
  char piece[1024];
  while (p < end) {
    char* src = const_cast<char*>(p);
    std::size_t srcLeft = static_cast<std::size_t>(end - p);
    char* dst = piece;
    std::size_t dstLeft = sizeof piece;
    ::iconv(static_cast<iconv_t>(toCp437_), nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = ::iconv(static_cast<iconv_t>(toCp437_), &src, &srcLeft, &dst, &dstLeft);
    const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(piece, static_cast<std::size_t>(dst - piece));
    p = src;
    if (err == 0 || err == E2BIG) continue;
    // EILSEQ (a character code page 437 lacks, or an invalid sequence) or
    // EINVAL (a sequence cut short by the end of the text).
    const char32_t ch = decodeOne(p, end);
    const Fallback f = fallbackFor(ch);
    replaced.push_back({out.size(), ch, f.text});
    if (onePerCharacter_)
      out.push_back(f.single);
    else
      out.append(f.text);
  }
}

}  // namespace wolbrin
