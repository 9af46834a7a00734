// Code pages of the suppliers' files and their conversion to code page 437,
// the code page of every text in the program.
//
// A file's code page is guessed from a census of its bytes (ByteCensus, fed
// in pieces): a UTF-8 byte-order mark, valid UTF-8 with multi-byte
// sequences, and the German letters at their CP850/CP437 bytes against
// their Windows-1252 bytes. Conversion uses the C library's iconv; a
// character code page 437 has no code for gets a fixed fallback
// (fallbackFor), which the caller is told of, one Replacement per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wolbrin {

enum class CodePage { cp437, cp850, cp1252, iso8859_15, utf8 };

// The name shown to the user ("CP850", "UTF-8", ...).
std::string_view codePageName(CodePage page);

// Counts over a file's bytes, in pieces; the UTF-8 check runs across the
// piece boundaries.
class ByteCensus {
 public:
  void add(std::string_view bytes);
  // True when the bytes seen so far are valid UTF-8 (a sequence cut short by
  // the end is not).
  bool validUtf8() const { return utf8Valid_ && pending_ == 0; }

  bool startsWithBom = false;
  std::uint64_t bytes = 0;
  std::uint64_t highBytes = 0;       // 0x80 and above
  std::uint64_t multiByte = 0;       // complete UTF-8 sequences of 2 to 4 bytes
  std::uint64_t oemLetters = 0;      // 81 84 8E 94 99 9A E1: ü ä Ä ö Ö Ü ß in CP850 / CP437
  std::uint64_t windowsLetters = 0;  // C4 D6 DC DF E4 F6 FC: Ä Ö Ü ß ä ö ü in Windows-1252
  // B0 B1 B2 B3 BC BD BE C9 D7 D8 E8 E9: ° ± ² ³ ¼ ½ ¾ É × Ø è é in
  // Windows-1252, common in articles' texts; in CP850 box drawing, signs or
  // capitals that German texts hardly have.
  std::uint64_t windowsSigns = 0;
  // 9B 9D 9E: ø Ø × in CP850, which articles' texts use and code page 437
  // lacks (there ¢ ¥ ₧, hardly ever written).
  std::uint64_t oemSigns = 0;
  std::uint64_t carriageReturns = 0;
  std::uint64_t lineFeeds = 0;

 private:
  void addOne(std::uint8_t b);

  bool utf8Valid_ = true;
  int pending_ = 0;  // continuation bytes still expected
  std::uint8_t first_ = 0;
  bool second_ = false;  // the next byte is the first continuation byte
};

// The code page a census points to. cautious: for the fixed-width layouts,
// which come from the same era as the database: UTF-8 only for valid UTF-8
// with multi-byte sequences (or a byte-order mark), Windows-1252 only when its
// letters clearly outnumber the CP850/CP437 ones, code page 437 (the bytes as
// they are) otherwise. Not cautious: CP850 unless UTF-8, more Windows
// letters than CP850 ones, or Windows signs tipping a tie or a lead of one
// CP850 letter.
CodePage guessCodePage(const ByteCensus& census, bool cautious);

// The fallback of a character code page 437 lacks: the text put in its
// place (possibly empty: the character is dropped) and the one character
// used where positions must not move. found is false for a character without
// a fallback of its own ("?" then).
struct Fallback {
  std::string_view text;
  char single;
  bool found;
};
Fallback fallbackFor(char32_t character);

// One character that code page 437 could not take: its position in the
// converted text (0-based), the character (U+FFFD for an invalid byte) and
// what was put in its place.
struct Replacement {
  std::size_t position;
  char32_t character;
  std::string_view fallback;
};

// Converts texts of one code page to code page 437. A text without bytes
// from 0x80 on is taken as it is (all the code pages agree there), as is
// every text of code page 437.
class Cp437Converter {
 public:
  // onePerCharacter: every character becomes exactly one character, so the
  // positions of fixed-width fields stay where they were.
  Cp437Converter(CodePage from, bool onePerCharacter);
  ~Cp437Converter();
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;

  // False when the C library has no conversion for the code page (the text is
  // then copied as it is).
  bool usable() const { return from_ == CodePage::cp437 || toCp437_ != invalid(); }
  // out := the text in code page 437; replaced gets one entry per character
  // that needed a fallback (it is cleared first).
  void convert(std::string_view in, std::string& out, std::vector<Replacement>& replaced);
  // The same, but a text that needs no conversion is returned as it is (a
  // view of in); otherwise the view is of out.
  std::string_view convertOrPass(std::string_view in, std::string& out,
                                 std::vector<Replacement>& replaced);

 private:
  using Handle = void*;
  static Handle invalid() { return reinterpret_cast<Handle>(-1); }
  char32_t decodeOne(const char*& p, const char* end);
  bool passes(std::string_view in) const;

  CodePage from_;
  bool onePerCharacter_;
  Handle toCp437_ = invalid();
  Handle toUcs4_ = invalid();
};

}  // namespace wolbrin
