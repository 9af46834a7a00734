#include "convert/exchange_source.h"

#include <algorithm>
#include <memory>

#include "convert/frame.h"
#include "convert/run.h"
#include "convert/supplier_run.h"
#include "encoding/numbers.h"
#include "platform/cp437.h"
#include "platform/host_file.h"

namespace wolbrin {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What the checks and the messages need of a layout. Texts in code page 437
// (0x84 ä, 0x94 ö, 0x81 ü).
struct LayoutFacts {
  ExchangeLayout layout;
  const std::vector<LineField>& (*fields)();
  const char* lineName;  // as in "eine Artikelzeile hat 2341"
  const char* fileName;  // as in "keine Artikeldatei"
  ConversionMessageCode lineFeedsOnly, misfit;
};

constexpr LayoutFacts kLayouts[] = {
    {ExchangeLayout::articles, articleLine, "eine Artikelzeile", "Artikeldatei",
     kArticleSourceLineEnds, kArticleSourceRefused},
    {ExchangeLayout::addresses, addressLine, "eine Adresszeile", "Adressdatei",
     kAddressSourceLineEnds, kAddressSourceRefused},
    {ExchangeLayout::entries, entryLine, "eine Erfassen-Zeile", "Erfassen-Datei",
     kEntrySourceLineEnds, kEntrySourceRefused},
};

const LayoutFacts& factsOf(ExchangeLayout layout) {
  for (const LayoutFacts& f : kLayouts)
    if (f.layout == layout) return f;
  return kLayouts[0];
}

bool isNumberKind(FieldKind k) { return k == FieldKind::number || k == FieldKind::optionalNumber; }

// The columns of a layout the checks need.
struct Columns {
  std::span<const LineField> fields;
  std::size_t width;    // the layout's line
  std::size_t longest;  // a longer line (trailing blanks not counted) is none of the layout
  std::size_t reach;    // the end of the first number column
};

Columns columnsOf(const LayoutFacts& facts) {
  Columns c{facts.fields(), lineWidth(facts.fields()), 0, 0};
  // "Far" longer: an eighth of a line; the characters behind the layout's
  // line are not read anyway.
  c.longest = c.width + c.width / 8;
  std::size_t start = 0;
  for (const LineField& f : c.fields) {
    if (isNumberKind(f.kind)) {
      c.reach = start + f.width;
      break;
    }
    start += f.width;
  }
  return c;
}

bool isBlank(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }
bool isUpper(char ch) { return ch >= 'A' && ch <= 'Z'; }
bool isControl(unsigned char b) { return b < 32 && b != 9 && b != 10 && b != 12 && b != 13; }

std::string lineWord(std::size_t n) { return "Zeile " + std::to_string(n); }

// A text of the file as it may appear in a message: blanks around it
// removed, control bytes as "?", at most 12 characters.
std::string shownText(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  t = trimRight(t);
  std::string s(t.substr(0, 12));
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 32) ch = '?';
  return s;
}

struct SampleLine {
  std::size_t number;   // 1-based, as the import counts lines
  std::string_view bytes;
  bool complete;        // false: the sample ends inside the line
};

// The sample cut into lines as the import reads them.
std::vector<SampleLine> sampleLines(const ExchangeSurvey& s, LineEnds ends) {
  std::vector<SampleLine> out;
  const std::string_view t = s.sample;
  std::size_t start = 0, number = 1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char ch = t[i];
    if (ch != '\r' && !(ends == LineEnds::crOrLf && ch == '\n')) continue;
    out.push_back({number++, t.substr(start, i - start), true});
    if (ch == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < t.size()) out.push_back({number, t.substr(start), s.wholeText});
  return out;
}

// The sample's lines in code page 437, the blank ones left out.
struct TextLine {
  std::size_t number;
  std::string text;
  bool complete;
};

std::vector<TextLine> textLines(const ExchangeSurvey& s, LineEnds ends, CodePage page) {
  Cp437Converter converter(page, true);
  std::vector<Replacement> replaced;
  std::vector<TextLine> out;
  for (const SampleLine& l : sampleLines(s, ends)) {
    std::string_view bytes = l.bytes;
    if (l.number == 1 && page == CodePage::utf8 && bytes.substr(0, 3) == kBom)
      bytes.remove_prefix(3);
    TextLine t{l.number, {}, l.complete};
    converter.convert(bytes, t.text, replaced);
    if (!isBlank(t.text)) out.push_back(std::move(t));
  }
  return out;
}

// How one line fits a layout.
struct LineFit {
  bool reaches = false;  // reaches the end of the first number column
  std::string why;       // empty: it fits
};

LineFit fitOf(const TextLine& l, const Columns& c, const LayoutFacts& facts) {
  LineFit fit;
  const std::size_t used = trimRight(l.text).size();
  if (used > c.longest) {
    fit.why = lineWord(l.number) + " hat " + (l.complete ? "" : "mehr als ") +
              std::to_string(used) + " Zeichen, " + facts.lineName + " hat " +
              std::to_string(c.width);
    return fit;
  }
  if (!l.complete) return fit;  // only its length is known
  fit.reaches = l.text.size() >= c.reach;
  // A number the import would read as 0 now and then is a matter of the
  // data; columns that mostly hold none are another layout's.
  std::size_t numbers = 0, unreadable = 0, start = 0;
  for (const LineField& f : c.fields) {
    if (start >= l.text.size()) break;
    const std::string_view s = std::string_view(l.text).substr(start, f.width);
    if (isNumberKind(f.kind)) {
      ++numbers;
      if (!isBlank(s) && textToReal(s).errorPosition != 0 && unreadable++ == 0)
        fit.why = lineWord(l.number) + ", Spalten " + std::to_string(start + 1) + "-" +
                  std::to_string(start + f.width) + " (" + f.name + "): keine Zahl (\"" +
                  shownText(s) + "\")";
    }
    start += f.width;
  }
  if (unreadable * 4 <= numbers) fit.why.clear();
  return fit;
}

// How the lines fit a layout: the first that does not, and whether one
// reaches the first number column (with none, only text columns were held
// against the layout).
struct LinesFit {
  std::string why;  // empty: every line fits
  bool reached = false;
};

LinesFit fitOfLines(const std::vector<TextLine>& lines, const LayoutFacts& facts) {
  const Columns c = columnsOf(facts);
  LinesFit fit;
  for (const TextLine& l : lines) {
    LineFit line = fitOf(l, c, facts);
    if (!line.why.empty()) {
      fit.why = std::move(line.why);
      return fit;
    }
    fit.reached = fit.reached || line.reaches;
  }
  return fit;
}

// What a supplier file's first line says it is; empty for none.
std::string supplierLine(const TextLine& first, const LayoutFacts& facts) {
  const std::string_view t = first.text;
  const std::string tail = std::string(", keine ") + facts.fileName;
  if (t.size() >= 2 && isUpper(t[0]) && t[1] == ';') {
    const char* kind = t[0] == 'P' ? " ist ein DATPREIS-Satz" : " ist ein DATANORM-Satz";
    return lineWord(first.number) + kind + " (\"" + std::string(t.substr(0, 2)) + "\" am Anfang)" +
           tail;
  }
  // The fixed-column header of DATANORM 3 and 4: "V", then a free column.
  if (t.size() >= 2 && t[0] == 'V' && t[1] == ' ' && trimRight(t).size() <= 130)
    return lineWord(first.number) + " ist ein DATANORM-Kopfsatz" + tail;
  if (t.size() >= 2 && t[0] == '"' && t[1] == 'A' && trimRight(t).size() <= 90)
    return lineWord(first.number) + " ist eine UNI-Elektro-Artikelzeile" + tail;
  return {};
}

// A list split at ";" or TAB in its first line; empty for none. (Commas
// stand in too many texts to tell a list.)
std::string listLine(const TextLine& first, const LayoutFacts& facts) {
  struct Separator {
    char ch;
    const char* name;
  };
  for (Separator s : {Separator{';', "mit \";\""}, Separator{'\t', "mit Tabulatoren"}}) {
    if (std::count(first.text.begin(), first.text.end(), s.ch) >= 2)
      return lineWord(first.number) + " ist eine " + s.name + " getrennte Liste, keine " +
             facts.fileName;
  }
  return {};
}

// The other exchange layout the lines fit, numbers reached; empty for none.
std::string otherLayout(const std::vector<TextLine>& lines, const LayoutFacts& facts) {
  for (const LayoutFacts& other : kLayouts) {
    if (other.layout == facts.layout) continue;
    const LinesFit fit = fitOfLines(lines, other);
    if (!fit.why.empty() || !fit.reached) continue;
    return std::string("eine ") + other.fileName + " (Zeilen von " +
           std::to_string(lineWidth(other.fields())) + " Zeichen), keine " + facts.fileName;
  }
  return {};
}

}  // namespace

bool surveyExchangeSource(const std::string& hostName, ExchangeSurvey& survey, int& ioError,
                          const volatile std::sig_atomic_t* stop) {
  HostFile file;
  if ((ioError = file.open(hostName, HostOpen::read)) != 0) return false;
  survey.opened = true;
  constexpr std::size_t kPiece = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  bool ended = false;
  // Past the census only a file without a CR so far is read on, to its first.
  while (!ended && (survey.census.bytes < kExchangeCensusBytes || !survey.carriageReturn) &&
         !(stop != nullptr && *stop != 0)) {
    std::size_t got = 0;
    if ((ioError = file.read(buffer.get(), kPiece, got)) != 0) return false;
    std::string_view piece(buffer.get(), got);
    const std::size_t z = piece.find('\x1a');
    if (z != std::string_view::npos) piece = piece.substr(0, z);
    ended = z != std::string_view::npos || got < kPiece;
    if (!survey.carriageReturn) {
      const std::size_t cr = piece.find('\r');
      const bool lf = piece.substr(0, cr).find('\n') != std::string_view::npos;
      survey.lineFeed = survey.lineFeed || lf;
      survey.carriageReturn = cr != std::string_view::npos;
    }
    if (survey.census.bytes >= kExchangeCensusBytes) continue;
    survey.sample.append(piece.substr(0, kExchangeSampleBytes - survey.sample.size()));
    survey.census.add(piece);
  }
  survey.wholeText = ended && survey.census.bytes <= kExchangeSampleBytes;
  ioError = file.close();
  return ioError == 0;
}

CodePage exchangeCodePage(const ByteCensus& census) {
  const CodePage page = guessCodePage(census, true);
  if (page == CodePage::cp437 && census.oemSigns >= 2) return CodePage::cp850;
  return page;
}

namespace {

// Why the sample is no text at all; empty when it is one. Looked at before
// anything else, lines and their ends included.
std::string binaryMisfit(const ExchangeSurvey& survey) {
  const std::string_view s = survey.sample;
  if (s.substr(0, 2) == "\xFF\xFE" || s.substr(0, 2) == "\xFE\xFF")
    return "UTF-16-Datei: als UTF-8 oder in Codepage 437 speichern";
  const std::size_t controls = static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char ch) { return isControl(static_cast<unsigned char>(ch)); }));
  // A text has hardly any; a binary file about one byte in ten.
  if (controls * 32 > s.size()) return "Bin\x84rdatei: Steuerzeichen statt Textzeilen";
  return {};
}

}  // namespace

std::string exchangeMisfit(const ExchangeSurvey& survey, ExchangeLayout layout, LineEnds ends,
                           CodePage page) {
  if (std::string why = binaryMisfit(survey); !why.empty()) return why;
  const std::vector<TextLine> lines = textLines(survey, ends, page);
  if (lines.empty()) return {};  // nothing to store, nothing to refuse
  const LayoutFacts& facts = factsOf(layout);
  const LinesFit fit = fitOfLines(lines, facts);
  if (fit.why.empty() && fit.reached) return {};
  // A line that does not fit, or short lines only: what the file is, where
  // that can be told. Short lines that are nothing else are the layout's
  // (a line may stop after its last filled field).
  for (const std::string& named : {supplierLine(lines.front(), facts), otherLayout(lines, facts),
                                   listLine(lines.front(), facts)})
    if (!named.empty()) return named;
  return fit.why;
}

namespace {

CodePage chosenPage(const ConversionContext& c, const ByteCensus& census) {
  CodePage named;
  if (namedCodePage(c.options.encoding, named)) return named;
  // Bytes below 128 mean the same in every code page: nothing to convert.
  if (census.highBytes == 0) return CodePage::cp437;
  return exchangeCodePage(census);
}

std::string shownName(const ConversionContext& c, std::string_view name) {
  return c.names == NameForm::cp437 ? std::string(name) : utf8ToCp437(name);
}

}  // namespace

bool planExchangeRun(ConversionContext& c, ExchangeLayout layout, std::string_view sourceName,
                     ConversionOutcome& out, ExchangePlan& plan) {
  const LayoutFacts& facts = factsOf(layout);
  const std::string source = hostFileName(c, sourceName);
  ExchangeSurvey survey;
  int ioError = 0;
  if (!surveyExchangeSource(source, survey, ioError, c.options.stopRequested)) {
    if (!survey.opened) return true;
    out.ioError = ioError;
    return false;
  }
  auto refuse = [&](ConversionMessageCode code, const std::string& why) {
    out.cause = shownName(c, sourceName) + ": " + why;
    showMessage(c, out, code);
    return false;
  };
  // A binary file is named as such, whatever bytes of line ends it holds.
  if (std::string why = binaryMisfit(survey); !why.empty()) return refuse(facts.misfit, why);
  plan.ends = c.options.lfLines ? LineEnds::crOrLf : LineEnds::cr;
  if (!c.options.lfLines && survey.lineFeed && !survey.carriageReturn)
    return refuse(facts.lineFeedsOnly,
                  "Zeilen enden nur mit LF, nicht mit CR (--lf-lines liest LF als Zeilenende)");
  plan.page = chosenPage(c, survey.census);
  if (!Cp437Converter(plan.page, true).usable()) {
    plan.notes.push_back(std::string("Codepage ") + std::string(codePageName(plan.page)) +
                         " nicht verf\x81gbar: Bytes unver\x84ndert \x81" "bernommen");
    plan.page = CodePage::cp437;
  }
  const std::string why = exchangeMisfit(survey, layout, plan.ends, plan.page);
  return why.empty() || refuse(facts.misfit, why);
}

void finishExchangeOutcome(const ConversionContext& c, std::string_view sourceName,
                           const ExchangePlan& plan, ConversionOutcome& out) {
  out.sourceFile = hostFileName(c, sourceName);
  if (plan.page != CodePage::cp437) out.sourceEncoding = std::string(codePageName(plan.page));
  out.putNotesFirst(plan.notes);
}

ExchangeLineReader::ExchangeLineReader(CodePage page, std::size_t width)
    : converter_(page, true),
      utf8_(page == CodePage::utf8),
      rawLimit_(utf8_ ? 4 * width : width),
      raw_(rawLimit_ + kBom.size(), '\0') {}

void ExchangeLineReader::read(TextFile& text) {
  // The first line of a UTF-8 file may carry a byte-order mark in front.
  const std::size_t limit = first_ && utf8_ ? rawLimit_ + kBom.size() : rawLimit_;
  std::string_view raw(raw_.data(), text.readField(raw_.data(), limit));
  text.skipLine();
  if (first_ && utf8_ && raw.substr(0, kBom.size()) == kBom) raw.remove_prefix(kBom.size());
  first_ = false;
  converter_.convert(raw, line_, replaced_);
}

void warnLineReplacements(std::span<const Replacement> replaced,
                          std::span<const LineField> fields, std::uint32_t lineNo,
                          ConversionOutcome& out) {
  for (const Replacement& x : replaced) {
    const LineField* f = fieldAt(fields, x.position);
    if (f == nullptr) break;
    out.warn(fieldRef(lineNo, f->name) + ": " + replacementText(x));
  }
}

}  // namespace wolbrin
