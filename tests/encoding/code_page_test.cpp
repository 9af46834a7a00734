#include "encoding/code_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace wolbrin {
namespace {

// "Größe Ø 5 mm" in the three code pages suppliers send.
const std::string kCp850 = "Gr\x94\xE1" "e \x9D 5 mm";
const std::string kCp1252 = "Gr\xF6\xDF" "e \xD8 5 mm";
const std::string kUtf8 = "Gr\xC3\xB6\xC3\x9F" "e \xC3\x98 5 mm";
const std::string kCp437 = "Gr\x94\xE1" "e O 5 mm";  // Ø has no code: O

ByteCensus censusOf(std::string_view bytes, std::size_t piece = 3) {
  ByteCensus c;
  for (std::size_t i = 0; i < bytes.size(); i += piece) c.add(bytes.substr(i, piece));
  return c;
}

TEST(CodePage, GuessesFromTheCensus) {
  struct Case {
    std::string bytes;
    CodePage plain, cautious;
  } cases[] = {
      {"Kabel NYM", CodePage::cp850, CodePage::cp437},
      {kCp850, CodePage::cp850, CodePage::cp437},
      {kCp1252, CodePage::cp1252, CodePage::cp1252},  // \xF6 \xDF: two Windows letters
      {kUtf8, CodePage::utf8, CodePage::utf8},        // multi-byte across the pieces
      {"\xEF\xBB\xBF" "abc", CodePage::utf8, CodePage::utf8},
      {"M\xFC" "ller \x84", CodePage::cp850, CodePage::cp437},  // a tie: CP850
      {"\xE4", CodePage::cp1252, CodePage::cp437},  // one letter is not clear enough
      {"Gr\xC3", CodePage::cp850, CodePage::cp437},  // cut short: no UTF-8
  };
  for (const Case& c : cases) {
    ByteCensus census = censusOf(c.bytes);
    EXPECT_EQ(guessCodePage(census, false), c.plain) << c.bytes;
    EXPECT_EQ(guessCodePage(census, true), c.cautious) << c.bytes;
  }
  ByteCensus lines = censusOf("a\r\nb\nc\r");
  EXPECT_EQ(lines.carriageReturns, 2u);
  EXPECT_EQ(lines.lineFeeds, 2u);
  EXPECT_FALSE(censusOf("\xED\xA0\x80").validUtf8());  // a surrogate
  EXPECT_FALSE(censusOf("\xC0\xAF").validUtf8());      // overlong
}

// The census one byte at a time, as plainly as it can be said: the counts
// the word-at-a-time census must reach for any bytes in any pieces.
struct PlainCensus {
  std::uint64_t crs = 0, lfs = 0, high = 0, multi = 0, oem = 0, win = 0, winSigns = 0, oemSigns = 0;
  bool valid = true;
  int pending = 0;
  int first = 0;
  bool second = false;

  void add(std::string_view bytes) {
    const std::string_view oemLetters = "\x81\x84\x8E\x94\x99\x9A\xE1";
    const std::string_view winLetters = "\xC4\xD6\xDC\xDF\xE4\xF6\xFC";
    const std::string_view winSign = "\xB0\xB1\xB2\xB3\xBC\xBD\xBE\xC9\xD7\xD8\xE8\xE9";
    const std::string_view oemSign = "\x9B\x9D\x9E";
    for (char ch : bytes) {
      const int b = static_cast<unsigned char>(ch);
      crs += b == 13;
      lfs += b == 10;
      if (b < 0x80) {
        if (pending != 0) valid = false, pending = 0;
        continue;
      }
      ++high;
      oem += oemLetters.find(ch) != std::string_view::npos;
      win += winLetters.find(ch) != std::string_view::npos;
      winSigns += winSign.find(ch) != std::string_view::npos;
      oemSigns += oemSign.find(ch) != std::string_view::npos;
      if (!valid) continue;
      if (pending > 0) {
        int low = 0x80, top = 0xBF;
        if (second && first == 0xE0) low = 0xA0;
        if (second && first == 0xED) top = 0x9F;
        if (second && first == 0xF0) low = 0x90;
        if (second && first == 0xF4) top = 0x8F;
        second = false;
        if (b < low || b > top) valid = false;
        else if (--pending == 0) ++multi;
        continue;
      }
      first = b;
      second = true;
      pending = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
      if (pending == 0) valid = false;
    }
  }
};

// Long ASCII runs with line ends, UTF-8 sequences (whole, cut by a piece
// boundary or by ASCII), single high bytes of every value: the fast census
// counts what the plain one counts, whatever the pieces.
TEST(CodePage, CensusCountsAsByteByByte) {
  std::mt19937 rng(437);
  const std::string_view utf8[] = {"\xC3\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\x98"};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const bool utf8Only = round % 2 == 0;
    while (bytes.size() < 3000) {
      const unsigned what = rng() % 16;
      if (what < 10) {
        std::string run(rng() % 40, 'a');
        // Line ends, their neighbours in value (0B 0C 0E) and any ASCII byte.
        for (char& c : run)
          c = rng() % 3 ? "abc\r\n\x0B\x0C\x0E"[rng() % 8] : static_cast<char>(rng() % 128);
        bytes += run;
      } else if (what < 14 || utf8Only) {
        std::string_view seq = utf8[rng() % 4];
        if (!utf8Only && rng() % 4 == 0) seq = seq.substr(0, seq.size() - 1);  // cut short
        bytes += seq;
      } else {
        bytes += static_cast<char>(0x80 + rng() % 128);
      }
    }
    if (round % 3 == 0) bytes.insert(0, "\xEF\xBB\xBF");
    const std::size_t piece = 3 + rng() % 200;  // a byte-order mark is seen in a first piece of 3
    const ByteCensus fast = censusOf(bytes, piece);
    PlainCensus plain;
    for (std::size_t i = 0; i < bytes.size(); i += piece) plain.add(std::string_view(bytes).substr(i, piece));
    SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece));
    EXPECT_EQ(fast.bytes, bytes.size());
    EXPECT_EQ(fast.startsWithBom, round % 3 == 0);
    EXPECT_EQ(fast.carriageReturns, plain.crs);
    EXPECT_EQ(fast.lineFeeds, plain.lfs);
    EXPECT_EQ(fast.highBytes, plain.high);
    EXPECT_EQ(fast.multiByte, plain.multi);
    EXPECT_EQ(fast.oemLetters, plain.oem);
    EXPECT_EQ(fast.windowsLetters, plain.win);
    EXPECT_EQ(fast.windowsSigns, plain.winSigns);
    EXPECT_EQ(fast.oemSigns, plain.oemSigns);
    EXPECT_EQ(fast.validUtf8(), plain.valid && plain.pending == 0);
    if (utf8Only) {
      EXPECT_TRUE(fast.validUtf8());
    }
  }
}

// Bytes that are signs or letters of articles' texts in Windows-1252 and box
// drawing or unused capitals in CP850 tip a tie (or a lead of one CP850
// letter) to Windows-1252 in the modern layouts; the fixed-width layouts stay
// cautious.
TEST(CodePage, WindowsSignsTipATie) {
  struct Case {
    std::string bytes;
    CodePage plain, cautious;
  } cases[] = {
      {"Rohr \xD8 80 mm", CodePage::cp1252, CodePage::cp437},       // Ø, no letters
      {"Bogen 90\xB0", CodePage::cp1252, CodePage::cp437},          // °
      {"NYM 3\xD7" "1,5 mm\xB2", CodePage::cp1252, CodePage::cp437},  // × ²
      {"Caf\xE9 \xBD", CodePage::cp1252, CodePage::cp437},           // é ½
      {"M\xFC" "ller \x84 \xD8", CodePage::cp1252, CodePage::cp437}, // a tie, then Ø
      {"T\x81r \xD8", CodePage::cp850, CodePage::cp437},   // one CP850 letter, one sign
      {"T\x81r \xD8 \xB0", CodePage::cp1252, CodePage::cp437},  // outweighed by two
      {"T\x81r \x94l \xD8 \xB0 \xB2", CodePage::cp850, CodePage::cp437},  // two ahead
      {"\xC3\xB6\xC3\x98", CodePage::utf8, CodePage::utf8},  // ö Ø in UTF-8
      {"Gr\xF6\xDF" "e \xD8", CodePage::cp1252, CodePage::cp1252},
  };
  for (const Case& c : cases) {
    ByteCensus census = censusOf(c.bytes);
    EXPECT_EQ(guessCodePage(census, false), c.plain) << c.bytes;
    EXPECT_EQ(guessCodePage(census, true), c.cautious) << c.bytes;
  }
}

TEST(CodePage, SameTextFromEveryCodePage) {
  struct Case {
    CodePage from;
    const std::string* bytes;
  } cases[] = {{CodePage::cp850, &kCp850}, {CodePage::cp1252, &kCp1252}, {CodePage::utf8, &kUtf8}};
  for (const Case& c : cases) {
    Cp437Converter conv(c.from, false);
    ASSERT_TRUE(conv.usable());
    std::string out;
    std::vector<Replacement> replaced;
    conv.convert(*c.bytes, out, replaced);
    EXPECT_EQ(out, kCp437) << codePageName(c.from);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].position, 6u);
    EXPECT_EQ(replaced[0].character, U'\u00D8');
  }
}

TEST(CodePage, FallbacksAndPositions) {
  // Windows-1252: € „ “ soft hyphen ® … ; then an undefined byte (0x81).
  const std::string in = "\x80 \x84x\x93 a\xAD" "b \xAE \x85\x81";
  std::string out;
  std::vector<Replacement> replaced;
  Cp437Converter free(CodePage::cp1252, false);
  free.convert(in, out, replaced);
  EXPECT_EQ(out, "E \"x\" ab (R) ...?");
  ASSERT_EQ(replaced.size(), 7u);
  EXPECT_EQ(replaced[3].character, U'\u00AD');
  EXPECT_EQ(replaced[3].position, 7u);
  EXPECT_EQ(replaced[6].character, U'\uFFFD');
  Cp437Converter fixed(CodePage::cp1252, true);
  fixed.convert(in, out, replaced);
  EXPECT_EQ(out, "E \"x\" a-b R .?");
  EXPECT_EQ(out.size(), in.size());
  // Code page 437 and plain texts pass unchanged, control bytes included.
  Cp437Converter same(CodePage::cp437, false);
  same.convert("\x9D\x01\xFF", out, replaced);
  EXPECT_EQ(out, "\x9D\x01\xFF");
  EXPECT_TRUE(replaced.empty());
  // An invalid UTF-8 byte becomes "?", the rest still converts.
  Cp437Converter utf(CodePage::utf8, false);
  utf.convert("a\xFF\xC3\xA4", out, replaced);
  EXPECT_EQ(out, "a?\x84");
  EXPECT_EQ(replaced.size(), 1u);
  EXPECT_FALSE(fallbackFor(U'\u4E2D').found);
}

}  // namespace
}  // namespace wolbrin
