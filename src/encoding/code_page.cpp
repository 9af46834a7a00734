#include "encoding/code_page.h"

#include <iconv.h>

#include <algorithm>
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

void ByteCensus::add(std::string_view piece) {
  if (bytes == 0 && piece.size() >= 3 && piece.substr(0, 3) == "\xEF\xBB\xBF") startsWithBom = true;
  bytes += piece.size();
  for (char ch : piece) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == 13) ++carriageReturns;
    if (b == 10) ++lineFeeds;
    if (b < 0x80) {
      if (pending_ != 0) utf8Valid_ = false, pending_ = 0;
      continue;
    }
    ++highBytes;
    switch (b) {
      case 0x81: case 0x84: case 0x8E: case 0x94: case 0x99: case 0x9A: case 0xE1:
        ++oemLetters;
        break;
      case 0xC4: case 0xD6: case 0xDC: case 0xDF: case 0xE4: case 0xF6: case 0xFC:
        ++windowsLetters;
        break;
      case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xBC: case 0xBD: case 0xBE:
      case 0xC9: case 0xD7: case 0xD8: case 0xE8: case 0xE9:
        ++windowsSigns;
        break;
      case 0x9B: case 0x9D: case 0x9E:
        ++oemSigns;
        break;
      default: break;
    }
    if (!utf8Valid_) continue;
    if (pending_ > 0) {
      bool fits = b >= 0x80 && b <= 0xBF;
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
        continue;
      }
      if (--pending_ == 0) ++multiByte;
      continue;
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
}

CodePage guessCodePage(const ByteCensus& c, bool cautious) {
  if (c.startsWithBom) return CodePage::utf8;
  if (c.highBytes == 0) return cautious ? CodePage::cp437 : CodePage::cp850;
  if (c.validUtf8() && c.multiByte > 0) return CodePage::utf8;
  if (cautious) {
    // "Clearly": at least two letters, and three times as many as the others.
    if (c.windowsLetters >= 2 && c.windowsLetters > 3 * c.oemLetters) return CodePage::cp1252;
    return CodePage::cp437;
  }
  if (c.windowsLetters > c.oemLetters) return CodePage::cp1252;
  // A tie, or one letter more on the CP850 side: the signs decide.
  const bool nearTie = c.oemLetters <= c.windowsLetters + 1;
  if (nearTie && c.windowsLetters + c.windowsSigns > c.oemLetters) return CodePage::cp1252;
  return CodePage::cp850;
}

namespace {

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
  const auto* it = std::lower_bound(std::begin(kFallbacks), end, character,
                             [](const FallbackEntry& e, char32_t c) { return e.character < c; });
  if (it != end && it->character == character) return {it->text, it->single, true};
  return {"?", '?', false};
}

Cp437Converter::Cp437Converter(CodePage from, bool onePerCharacter)
    : from_(from), onePerCharacter_(onePerCharacter) {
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
  ++p;
  return 0xFFFD;
}

void Cp437Converter::convert(std::string_view in, std::string& out,
                             std::vector<Replacement>& replaced) {
  replaced.clear();
  const bool plain = std::none_of(in.begin(), in.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
  if (from_ == CodePage::cp437 || plain || !usable()) {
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
