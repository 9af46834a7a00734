// The suppliers' formats: UNI-Elektro (fixed-width fields), DATANORM and
// DATAPREIS in the fixed-width layout (whole lines of up to 255 characters cut
// by position) and in the ";" layouts of DATANORM 4 and 5 (lines of up to
// 1,024 characters). Every layout ends in the same stored fields and the same
// store steps; the file's code page is converted to code page 437 first.
#include <string>

#include "convert/frame.h"
#include "convert/import_run.h"
#include "convert/supplier_run.h"
#include "encoding/numbers.h"

namespace wolbrin {
namespace {

namespace a = article;

constexpr std::size_t kFixedLine = 255;
constexpr std::size_t kSplitLine = 1024;

// The character at a 1-based position; a position behind the line end counts
// as NUL, so a short line never passes a presence test it does not carry.
char charAt(std::string_view line, std::size_t pos) {
  return pos <= line.size() ? line[pos - 1] : '\0';
}
std::string_view fieldAt(std::string_view line, std::size_t pos, std::size_t width) {
  if (pos > line.size()) return line.substr(line.size());  // empty, but never a null pointer
  return line.substr(pos - 1, width);
}

// A fixed-width DATANORM / DATAPREIS price: 8 digits with 2 implied decimals;
// a "." goes in front of the 7th character.
std::string fixedPriceText(std::string_view digits) {
  std::string_view t = trimRight(digits);
  std::string text;
  if (t.size() >= 7) {
    text.append(t.substr(0, 6)).append(".").append(t.substr(6));
  } else {
    text.append(t).append(".");
  }
  return text;
}

// A UNI-Elektro price: 7 digits, then 2 decimals.
std::string uniPrice(std::string_view field) {
  std::string text(field.substr(0, 7));
  text += '.';
  if (field.size() > 7) text.append(field.substr(7));
  return text;
}

void clearArticle(ArticleRecord& r) { r.bytes.fill(0); }

void clearedDatanormArticle(ArticleRecord& r, char vatKey) {
  clearArticle(r);
  r.setText(a::taxKey, std::string_view(&vatKey, 1));
  r.setText(a::mark1, "N");
  r.setText(a::mark2, "N");
  r.setText(a::code10, "000000");
}

// --- field names for the warnings

struct Span {
  std::size_t from, to;  // 1-based positions
  const char* name;
};

std::string spanName(std::initializer_list<Span> spans, std::size_t position) {
  const std::size_t p = position + 1;
  for (const Span& s : spans)
    if (p >= s.from && p <= s.to) return s.name;
  return "Spalte " + std::to_string(p);
}

std::string fixedFieldName(std::string_view line, std::size_t position) {
  switch (charAt(line, 1)) {
    case 'A':
      return spanName({{3, 17, "Artikelnummer"}, {20, 59, "Kurztext 1"}, {60, 99, "Kurztext 2"},
                       {102, 105, "Mengeneinheit"}}, position);
    case 'B': return spanName({{3, 17, "Artikelnummer"}, {18, 32, "Matchcode"}}, position);
    case 'P':
      return spanName({{3, 17, "Artikelnummer"}, {42, 56, "Artikelnummer"},
                       {81, 95, "Artikelnummer"}}, position);
    default: return spanName({}, position);
  }
}

std::string uniFieldName(std::string_view, std::size_t position) {
  return spanName({{3, 8, "Artikelnummer"}, {9, 38, "Artikeltext"}, {39, 39, "Einheit"}},
                  position);
}

std::string splitFieldName(SupplierLayout layout, std::string_view line, std::size_t position) {
  static const char* const kDn4A[] = {"Satzart", "Kennzeichen", "Artikelnummer", "Textkennzeichen",
                                      "Kurztext 1", "Kurztext 2", "Preiskennzeichen",
                                      "Preiseinheit", "Mengeneinheit", "Preis"};
  static const char* const kDn5A[] = {"Satzart", "Kennzeichen", "Artikelnummer", "Kurztext 1",
                                      "Kurztext 2", "Mengeneinheit", "Preiskennzeichen",
                                      "Preiseinheit", "Preis", "Rabattgruppe", "Hauptwarengruppe",
                                      "Warengruppe", "Matchcode"};
  const std::size_t i = fieldOfPosition(line, position);
  if (line[0] == 'A' && layout == SupplierLayout::datanorm4 && i < std::size(kDn4A)) return kDn4A[i];
  if (line[0] == 'A' && layout == SupplierLayout::datanorm5 && i < std::size(kDn5A)) return kDn5A[i];
  if (line[0] == 'B' && layout == SupplierLayout::datanorm4 && i == 3) return "Matchcode";
  if (i == 2 && line[0] != 'P') return "Artikelnummer";
  return std::to_string(i + 1);
}

// --- what an article record carries, in any layout

struct ArticleLine {
  char flag = ' ';
  std::string_view number;
  bool hasText1 = false, hasText2 = false;
  std::string_view text1a, text1b, text2a, text2b;  // 25 + 15 characters each
  bool hasUnit = false;
  std::string_view unit;
  bool hasPrice = false;
  std::string priceText;
  char priceKind = ' ';
  bool hasMatchcode = false;
  std::string_view matchcode;
};

// The steps of a stored article: looked up by number; a deletion record
// withdraws it; flag A on a stored article changes what the line carries;
// any other flag makes the line the whole article.
void storeArticle(ConversionContext& c, DatabaseHandle db, const ArticleLine& l,
                  std::uint32_t lineNo, ConversionOutcome& out) {
  if (l.flag == 'L') return withdrawArticle(c, db, l.number, lineNo, out);
  ArticleRecord& work = c.article;
  work.setText(a::articleNumber, l.number);
  bool found = false, failed = false;
  RecordRef ref = lookUp(db, l.number, found, failed);
  if (failed) return storeFailed(out);
  if (l.flag == 'A' && found && !readStored(db, ref, work, out)) return;
  if (l.hasText1) {
    work.setText(a::textBlock(1, 1), l.text1a);
    work.setText(a::textBlock(2, 1), l.text1b);
  }
  if (l.hasText2) {
    work.setText(a::textBlock(1, 2), l.text2a);
    work.setText(a::textBlock(2, 2), l.text2b);
  }
  if (l.hasUnit) work.setText(a::unit, trimRight(l.unit));
  if (l.hasPrice) applyPriceText(work, l.priceText, l.priceKind);
  if (l.hasMatchcode) work.setText(a::matchcode, l.matchcode);
  // Nothing touched index 1 since the lookup, so its answer still holds.
  storeLookedUp(db, found, ref, work, c.oldArticle, articleKeyFields, 1, out);
}

// A match-code record: the stored article gets the code (flag A: only a
// code the line carries).
void storeMatchcode(ConversionContext& c, DatabaseHandle db, std::string_view number,
                    bool present, std::string_view code, std::uint32_t lineNo,
                    ConversionOutcome& out) {
  bool found = false, failed = false;
  RecordRef ref = lookUp(db, number, found, failed);
  if (failed) return storeFailed(out);
  if (!found) {
    ++out.recordsLeftAlone;
    ++out.unknownArticles;
    out.warn(lineRef(lineNo) + ": Matchcode f\x81r unbekannten Artikel \"" + std::string(number) +
             "\"");
    return;
  }
  ArticleRecord& work = c.article;
  if (!readStored(db, ref, work, out)) return;
  if (present) work.setText(a::matchcode, code);
  overwriteRecord(db, ref, work, c.oldArticle, articleKeyFields, out);
}

// Texts of up to 40 characters split 25 + 15 as the fixed positions are.
struct SplitText {
  std::string padded;
  void set(std::string_view text) {
    padded.assign(text.substr(0, 40));
    padded.resize(40, ' ');
  }
  std::string_view first() const { return std::string_view(padded).substr(0, 25); }
  std::string_view second() const { return std::string_view(padded).substr(25, 15); }
};

std::uint64_t dn4Unit(std::string_view code, bool& known) {
  known = true;
  if (code.empty() || code == "0") return 1;
  if (code == "1") return 10;
  if (code == "2") return 100;
  if (code == "3") return 1000;
  known = false;
  return 1;
}

// One article record of DATANORM 4 or 5 into l; a price that is not a number
// stays out, with a warning, as does an unknown price unit (per 1 then).
void readSplitArticle(SupplierLayout layout, const SplitLine& f, SplitText& t1, SplitText& t2,
                      ArticleLine& l, std::uint32_t lineNo, ConversionOutcome& out) {
  const bool dn4 = layout == SupplierLayout::datanorm4;
  l.flag = f.at(1).empty() ? ' ' : f.at(1)[0];
  l.number = f.at(2);
  const bool change = l.flag == 'A';
  const std::string_view text1 = f.at(dn4 ? 4 : 3), text2 = f.at(dn4 ? 5 : 4);
  const std::string_view unit = f.at(dn4 ? 8 : 5), kind = f.at(6), unitField = f.at(7);
  const std::string_view price = f.at(dn4 ? 9 : 8);
  l.hasText1 = !change || !text1.empty();
  t1.set(text1);
  l.text1a = t1.first();
  l.text1b = t1.second();
  l.hasText2 = !change || !text2.empty();
  t2.set(text2);
  l.text2a = t2.first();
  l.text2b = t2.second();
  l.hasUnit = !change || !unit.empty();
  l.unit = unit;
  l.priceKind = kind.empty() ? ' ' : kind[0];
  std::uint64_t per = 1;
  if (dn4) {
    bool known = true;
    per = dn4Unit(unitField, known);
    if (!known)
      out.warn(fieldRef(lineNo, "Preiseinheit") + ": Schl\x81ssel \"" + std::string(unitField) +
               "\" unbekannt, Preis je 1");
  } else if (!unitField.empty()) {
    const auto n = textToInteger(unitField);
    if (n.errorPosition != 0 || n.value <= 0)
      out.warn(fieldRef(lineNo, "Preiseinheit") + ": \"" + std::string(unitField) +
               "\" ist keine Anzahl, Preis je 1");
    else
      per = static_cast<std::uint64_t>(n.value);
  }
  l.hasPrice = false;
  if (!price.empty()) {
    l.hasPrice = unitPriceText(price, per, l.priceText);
    if (!l.hasPrice)
      out.warn(fieldRef(lineNo, "Preis") + ": \"" + std::string(price) + "\" ist kein Preis");
  }
  l.hasMatchcode = !dn4 && (!change || !f.at(12).empty());
  l.matchcode = f.at(12);
}

// Per run: the split fields and the texts of the line, reused line by line.
struct SplitRun {
  SplitLine fields;
  SplitText text1, text2;
  ArticleLine article;
};

void storeDatanormSplit(ConversionContext& c, SupplierLayout layout, SplitRun& r,
                        std::string_view line, DatabaseHandle db, std::uint32_t lineNo,
                        ConversionOutcome& out) {
  if (line.empty()) return;
  const char kind = line[0];
  const bool dn4 = layout == SupplierLayout::datanorm4;
  if (line.size() < 2 || line[1] != ';' || (kind != 'A' && kind != 'B')) {
    if (kind != 'V') ++out.unusedLines;
    return;
  }
  splitFields(line, r.fields);
  const SplitLine& f = r.fields;
  const char flag = f.at(1).empty() ? ' ' : f.at(1)[0];
  if (kind == 'A') {
    readSplitArticle(layout, f, r.text1, r.text2, r.article, lineNo, out);
    return storeArticle(c, db, r.article, lineNo, out);
  }
  if (flag == 'L') return withdrawArticle(c, db, f.at(2), lineNo, out);
  if (dn4) return storeMatchcode(c, db, f.at(2), flag != 'A' || !f.at(3).empty(), f.at(3), lineNo, out);
  if (flag == 'X') return renumberArticle(c, db, f.at(2), f.at(3), lineNo, out);
  ++out.unusedLines;
}

void storeDatanormFixed(ConversionContext& c, std::string_view line, DatabaseHandle db,
                        std::uint32_t lineNo, ArticleLine& l, ConversionOutcome& out) {
  const char recordKind = charAt(line, 1);
  if (recordKind != 'A' && recordKind != 'B') {
    if (recordKind != 'V' && !line.empty()) ++out.unusedLines;
    return;
  }
  const std::string_view number = trimRight(fieldAt(line, 3, 15));
  if (recordKind == 'B') {
    c.article.setText(a::articleNumber, number);
    return storeMatchcode(c, db, number, charAt(line, 18) != '\0',
                          trimRight(fieldAt(line, 18, 15)), lineNo, out);
  }
  l.flag = charAt(line, 2);
  l.number = number;
  l.hasText1 = charAt(line, 20) != '\0';
  l.text1a = fieldAt(line, 20, 25);
  l.text1b = fieldAt(line, 45, 15);
  l.hasText2 = charAt(line, 60) != '\0';
  l.text2a = fieldAt(line, 60, 25);
  l.text2b = fieldAt(line, 85, 15);
  l.hasUnit = charAt(line, 102) != '\0';
  l.unit = fieldAt(line, 102, 4);
  l.hasPrice = charAt(line, 106) != '\0';
  if (l.hasPrice) l.priceText = fixedPriceText(fieldAt(line, 106, 8));
  l.priceKind = charAt(line, 100);
  l.hasMatchcode = false;
  const char unitCode = charAt(line, 101);
  if (unitCode >= '1' && unitCode <= '3' && l.flag != 'L')
    out.warn(fieldRef(lineNo, "Preiseinheit") + ": Preis je " +
             (unitCode == '1' ? "10" : unitCode == '2' ? "100" : "1000") +
             " nicht umgerechnet (feste Spalten)");
  storeArticle(c, db, l, lineNo, out);
}

// --- DATAPREIS

// One price block: the stored article gets the price (per one unit).
void storePrice(ConversionContext& c, DatabaseHandle db, std::string_view number,
                bool present, std::string_view priceText, char priceKind, std::uint32_t lineNo,
                bool warnUnknown, ConversionOutcome& out) {
  bool found = false, failed = false;
  RecordRef ref = lookUp(db, number, found, failed);
  if (failed) return storeFailed(out);
  if (!found) {
    if (!warnUnknown) return;
    ++out.unknownArticles;
    out.warn(lineRef(lineNo) + ": Preis f\x81r unbekannten Artikel \"" + std::string(number) + "\"");
    return;
  }
  ArticleRecord& work = c.article;
  if (!readStored(db, ref, work, out)) return;
  if (present) applyPriceText(work, priceText, priceKind);
  putRecord(db, ref, work.data());
  if (!dbStatus().ok) return storeFailed(out);
  ++out.recordsOverwritten;
  if (present) ++out.pricesApplied;
}

void storeDatapreisFixed(ConversionContext& c, std::string_view line, DatabaseHandle db,
                         std::uint32_t lineNo, std::string& priceText, ConversionOutcome& out) {
  if (charAt(line, 1) != 'P') {
    if (!line.empty() && charAt(line, 1) != 'V') ++out.unusedLines;
    return;
  }
  for (std::size_t o = 0; o <= 78 && out.engineStop == 0; o += 39) {
    const std::string_view number = trimRight(fieldAt(line, 3 + o, 15));
    const bool present = charAt(line, 19 + o) != '\0';
    if (present) priceText = fixedPriceText(fieldAt(line, 19 + o, 8));
    // A blank block still looks up the empty number, as it always did.
    storePrice(c, db, number, present, priceText, charAt(line, 18 + o), lineNo, !number.empty(),
               out);
  }
}

struct PriceRun {
  SplitLine fields;
  std::string priceText;
  const PriceUnits* units = nullptr;  // DATANORM 4 blocks: null when no DATANORM file was found
};

void storeSplitPrice(ConversionContext& c, DatabaseHandle db, std::string_view number,
                     std::string_view kind, std::string_view price, std::uint64_t unit,
                     std::uint32_t lineNo, PriceRun& r, ConversionOutcome& out) {
  const bool present = !price.empty() && unitPriceText(price, unit, r.priceText);
  if (!price.empty() && !present)
    out.warn(fieldRef(lineNo, "Preis") + ": \"" + std::string(price) + "\" ist kein Preis");
  storePrice(c, db, number, present, r.priceText, kind.empty() ? ' ' : kind[0], lineNo, true, out);
}

void storeDatapreisSplit(ConversionContext& c, SupplierLayout layout, PriceRun& r,
                         std::string_view line, DatabaseHandle db, std::uint32_t lineNo,
                         ConversionOutcome& out) {
  if (line.empty()) return;
  if (line.size() < 2 || line[0] != 'P' || line[1] != ';') {
    if (line[0] != 'V') ++out.unusedLines;
    return;
  }
  splitFields(line, r.fields);
  const SplitLine& f = r.fields;
  if (layout == SupplierLayout::datanorm4) {
    for (std::size_t b = 2; b <= 20 && out.engineStop == 0; b += 9) {
      const std::string_view number = f.at(b);
      if (number.empty()) continue;
      std::uint64_t unit = 1;
      if (r.units != nullptr) {
        auto it = r.units->find(std::string(number));
        if (it != r.units->end()) unit = it->second;
      }
      storeSplitPrice(c, db, number, f.at(b + 1), f.at(b + 2), unit, lineNo, r, out);
    }
    return;
  }
  // DATANORM 5: one article per line, some writers put a flag in front.
  const std::size_t o = f.at(1).size() == 1 && f.count >= 6 ? 1 : 0;
  std::uint64_t unit = 1;
  if (const auto n = textToInteger(f.at(3 + o)); n.errorPosition == 0 && n.value > 0)
    unit = static_cast<std::uint64_t>(n.value);
  if (!f.at(1 + o).empty())
    storeSplitPrice(c, db, f.at(1 + o), f.at(2 + o), f.at(4 + o), unit, lineNo, r, out);
}

ImportKind supplierKind(const char* title, ConversionMessageCode missing, bool asks) {
  return {title, 130, missing, kArticleDatabaseMissing, kArticleIndexError,
          static_cast<std::uint16_t>(ArticleRecord::size), asks, LineEnds::crOrLf};
}

}  // namespace

ConversionOutcome importUniElektro(ConversionContext& c, std::string_view sourceName,
                                   std::string_view targetBaseName) {
  ImportKind kind = supplierKind(" Import UniElektro ", kUniElektroSourceMissing, true);
  kind.divisor = 82;
  ConversionOutcome refused;
  SupplierPlan plan;
  c.ui.setProgressTitle(kind.title);
  if (!planSupplierRun(c, SupplierFile::uniElektro, sourceName, kUniElektroSourceRefused, refused,
                       plan))
    return refused;
  ArticleRecord& work = c.article;
  SupplierLineReader reader(plan, kFixedLine);
  bool isArticle = false;
  ConversionOutcome result = runImport(
      c, kind, sourceName, targetBaseName,
      [&](TextFile& text) { reader.read(text); },
      [&](DatabaseHandle db, ConversionOutcome& out) {
        const std::string_view line = reader.line();
        warnReplacements(reader, out.linesRead, uniFieldName, out);
        isArticle = fieldAt(line, 1, 2) == "\"A";
        if (!isArticle) {
          if (!line.empty()) ++out.unusedLines;
          return;
        }
        // The fields as the fixed-width reading takes them: 67 characters at most.
        const std::string_view fields = line.substr(0, 67);
        clearArticle(work);
        work.setText(a::articleNumber, trimRight(fieldAt(fields, 3, 6)));
        const std::string_view text25 = fieldAt(fields, 9, 30).substr(0, 25);
        work.setText(a::matchcode, text25);
        work.setText(a::textBlock(1, 1), text25);
        // The unit as read: one character, a blank included.
        work.setText(a::unit, fieldAt(fields, 39, 1));
        work.setReal(a::price, textToReal(uniPrice(fieldAt(fields, 40, 9))).value);
        work.setText(a::priceText, stripLeadingZeros(uniPrice(fieldAt(fields, 49, 9))));
        work.setText(a::taxKey, std::string_view(&c.vatKey, 1));
        work.setText(a::mark1, "0");
        storeImported(db, work, c.oldArticle, articleKeyFields, c.overwriteAnswer, out);
      });
  finishSupplierOutcome(c, sourceName, plan, result);
  return result;
}

ConversionOutcome importDatanorm(ConversionContext& c, std::string_view sourceName,
                                 std::string_view targetBaseName) {
  const ImportKind kind = supplierKind(" Import DataNorm ", kDatanormSourceMissing, false);
  ConversionOutcome refused;
  SupplierPlan plan;
  c.ui.setProgressTitle(kind.title);
  if (!planSupplierRun(c, SupplierFile::datanorm, sourceName, kDatanormSourceRefused, refused,
                       plan))
    return refused;
  const bool fixed = plan.layout == SupplierLayout::fixedWidth;
  SupplierLineReader reader(plan, fixed ? kFixedLine : kSplitLine);
  SplitRun split;
  ConversionOutcome result = runImport(
      c, kind, sourceName, targetBaseName,
      [&](TextFile& text) { reader.read(text); },
      [&](DatabaseHandle db, ConversionOutcome& out) {
        const std::uint32_t lineNo = out.linesRead;
        const std::string_view line = reader.line();
        clearedDatanormArticle(c.article, c.vatKey);
        if (fixed) {
          warnReplacements(reader, lineNo, fixedFieldName, out);
          return storeDatanormFixed(c, line, db, lineNo, split.article, out);
        }
        warnReplacements(reader, lineNo, [&](std::string_view l, std::size_t p) {
          return splitFieldName(plan.layout, l, p);
        }, out);
        if (reader.wasCut())
          out.warn(lineRef(lineNo) + ": l\x84nger als 1.024 Zeichen, der Rest ist \x81" "bergangen");
        storeDatanormSplit(c, plan.layout, split, line, db, lineNo, out);
      });
  finishSupplierOutcome(c, sourceName, plan, result);
  return result;
}

ConversionOutcome importDatapreis(ConversionContext& c, std::string_view sourceName,
                                  std::string_view targetBaseName) {
  ImportKind kind = supplierKind(" Import DataPreis ", kDatapreisSourceMissing, false);
  kind.offersNewDatabase = false;  // it changes the prices of stored articles only
  ConversionOutcome refused;
  SupplierPlan plan;
  c.ui.setProgressTitle(kind.title);
  // A DATANORM file asked for by name that is not there is a mistake, not a
  // reason to take every price a hundredfold.
  if (const std::string given = givenDatanormFile(c); !given.empty()) {
    if (std::uint64_t size = 0; !fileSize(given, size)) {
      refused.cause = sourceFileCause(given);
      showMessage(c, refused, kDatanormSourceMissing);
      return refused;
    }
  }
  if (!planSupplierRun(c, SupplierFile::datapreis, sourceName, kDatapreisSourceRefused, refused,
                       plan))
    return refused;
  PriceRun prices;
  PriceUnits units;
  if (plan.layout == SupplierLayout::datanorm4) {
    int ioError = 0;
    if (loadPriceUnits(c, sourceName, units, plan.notes, ioError)) prices.units = &units;
    if (ioError != 0) {
      refused.ioError = ioError;
      return refused;
    }
  }
  const bool fixed = plan.layout == SupplierLayout::fixedWidth;
  SupplierLineReader reader(plan, fixed ? kFixedLine : kSplitLine);
  ConversionOutcome result = runImport(
      c, kind, sourceName, targetBaseName,
      [&](TextFile& text) { reader.read(text); },
      [&](DatabaseHandle db, ConversionOutcome& out) {
        const std::uint32_t lineNo = out.linesRead;
        if (fixed) {
          warnReplacements(reader, lineNo, fixedFieldName, out);
          return storeDatapreisFixed(c, reader.line(), db, lineNo, prices.priceText, out);
        }
        warnReplacements(reader, lineNo, [&](std::string_view l, std::size_t p) {
          return splitFieldName(plan.layout, l, p);
        }, out);
        storeDatapreisSplit(c, plan.layout, prices, reader.line(), db, lineNo, out);
      });
  finishSupplierOutcome(c, sourceName, plan, result);
  return result;
}

}  // namespace wolbrin
