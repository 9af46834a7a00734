// What an ASCII exchange file (articles, addresses, entries) is, learned
// before anything is stored. The survey reads a bounded start of the file
// (up to a Ctrl-Z): its first 64 KiB are looked at for control bytes and
// cut into lines, its first MiB is counted for the code page. Only a file
// without a CR there is read on, to its first CR: these files end their lines
// with CR, and one with line feeds and not a single CR would be read as one
// long line, so it is refused unless the run reads LF as a line end
// (RunOptions::lfLines). The lines, in code page 437, are then held against
// the layout's columns:
//
//   - a line may be shorter than the layout's (an editor removed its
//     trailing blanks, the last line lost its end) but not much longer;
//   - at least three in four of the number columns a line covers hold
//     blanks or a number as the import reads it (right-aligned, "." as the
//     decimal point): a number now and then that reads as 0 is the data's
//     fault, columns of text are another layout's;
//   - a file none of whose lines reaches the end of the layout's first number
//     column (so that only text columns were held against the layout) is
//     not recognisably something else: a DATANORM, DATPREIS or UNI-Elektro
//     file, a list split at ";" or TAB, an exchange file of another kind
//     whose numbers its lines reach. Short lines that are none of these are
//     the layout's: a line may stop after its last filled field.
//
// A file that fails is refused with the reason in plain words: what it is,
// where that can be told, else the line and column that do not fit.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversions.h"
#include "convert/line_format.h"
#include "encoding/code_page.h"
#include "encoding/text_file.h"

namespace wolbrin {

enum class ExchangeLayout { articles, addresses, entries };

inline constexpr std::size_t kExchangeSampleBytes = 64 * 1024;
inline constexpr std::size_t kExchangeCensusBytes = 1024 * 1024;

// What the survey saw of the file's start.
struct ExchangeSurvey {
  bool opened = false;     // false: the file could not be opened
  ByteCensus census;       // of the first kExchangeCensusBytes, up to a Ctrl-Z
  std::string sample;      // the first kExchangeSampleBytes, up to a Ctrl-Z
  bool wholeText = false;  // the text (up to a Ctrl-Z or the end) lies in the sample
  bool carriageReturn = false;  // the text holds a CR
  bool lineFeed = false;        // the text up to its first CR holds a LF
};

// Reads the start of the file. False when it cannot be opened (survey.opened
// false) or read (ioError then holds the text-file error number). stop: a
// flag a signal sets; the search for the first CR of a line that never ends
// gives up when it is set (the run then stops before its first line).
bool surveyExchangeSource(const std::string& hostName, ExchangeSurvey& survey, int& ioError,
                          const volatile std::sig_atomic_t* stop = nullptr);

// The code page of a file whose code page is detected: the cautious choice of
// the fixed-width layouts (guessCodePage), then CP850 where it says code page
// 437 and at least two of ø Ø × stand at their CP850 bytes.
CodePage exchangeCodePage(const ByteCensus& census);

// Why the surveyed file is no file of the layout (code page 437); empty when
// it is one. The lines are cut by `ends` and read in `page`.
std::string exchangeMisfit(const ExchangeSurvey& survey, ExchangeLayout layout, LineEnds ends,
                           CodePage page);

// What the survey decided for the run.
struct ExchangePlan {
  LineEnds ends = LineEnds::cr;     // to read the source with
  CodePage page = CodePage::cp437;  // cp437: the bytes are taken as they are
  std::vector<std::string> notes;   // warnings from before the first line
};

// Surveys the source. False when the import ends here: the file was refused
// (its message shown: line feeds only, or lines that do not fit; out.message
// and out.cause set) or could not be read (out.ioError). A source that cannot
// be opened passes, so that the import's own "not found" message follows.
bool planExchangeRun(ConversionContext& c, ExchangeLayout layout, std::string_view sourceName,
                     ConversionOutcome& out, ExchangePlan& plan);

// Puts the source, its code page (when it was converted) and the plan's notes
// into the run's outcome; the notes go in front of the line warnings.
void finishExchangeOutcome(const ConversionContext& c, std::string_view sourceName,
                           const ExchangePlan& plan, ConversionOutcome& out);

// Reads the lines of a source in another code page: the bytes of the line up
// to its end (enough for `width` characters), converted to code page 437 one
// character for one, so that the fields keep their positions.
class ExchangeLineReader {
 public:
  ExchangeLineReader(CodePage page, std::size_t width);
  // Reads the rest of the current line and skips its end.
  void read(TextFile& text);
  std::string_view line() const { return line_; }
  const std::vector<Replacement>& replaced() const { return replaced_; }

 private:
  Cp437Converter converter_;
  bool utf8_;
  std::size_t rawLimit_;
  bool first_ = true;
  std::string raw_, line_;
  std::vector<Replacement> replaced_;
};

// One warning per character that needed a fallback, naming the line and the
// field ("Zeile 3, Feld textBlock[1][2]: Zeichen U+20AC durch "E" ersetzt");
// characters behind the last field are not read and not named.
void warnLineReplacements(std::span<const Replacement> replaced,
                          std::span<const LineField> fields, std::uint32_t lineNo,
                          ConversionOutcome& out);

}  // namespace wolbrin
