// The suppliers' formats: UNI-Elektro (fixed-width fields), DATANORM and
// DATAPREIS in the fixed-width layout (whole lines of up to 255 characters cut
// by position) and in the ";" layouts of DATANORM 4 and 5 (lines of up to
// 1,024 characters). Every layout ends in the same stored fields and the same
// store steps; the file's code page is converted to code page 437 first.
#include <string>

#include "convert/discounts.h"
#include "convert/frame.h"
#include "convert/import_run.h"
#include "convert/long_texts.h"
#include "convert/price_guard.h"
#include "convert/supplier_layouts.h"
#include "convert/supplier_run.h"
#include "convert/supplier_units.h"
#include "encoding/numbers.h"

namespace wolbrin {
namespace {

namespace a = article;

// Both limits count characters, not bytes. For a UTF-8 source SupplierLineReader takes in up to
// four times as many bytes and cuts to the limit after the conversion.
constexpr std::size_t kFixedLine = 255;
constexpr std::size_t kSplitLine = 1024;

// A fixed-width DATANORM / DATAPREIS price: 8 digits with 2 implied decimals;
// a "." goes in front of the 7th character.
std::string fixedPriceText(std::string_view digits) {
  // Trailing blanks go first, so that the length tells how many digits were given. "00012345"
  // becomes "000123.45"; the short "12345" has no 7th character and becomes "12345.", whole units
  // without decimals.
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
  // A full field of 9 characters such as "000012345" becomes "0000123.45". A field cut short by
  // the line end still gets its point: "00012" gives "00012.".
  std::string text(field.substr(0, 7));
  text += '.';
  if (field.size() > 7) text.append(field.substr(7));
  return text;
}

std::string_view part(std::string_view t, std::size_t from, std::size_t n) {
  return from >= t.size() ? t.substr(t.size()) : t.substr(from, n);
}

// The work record is reused from line to line. Without this a field the next article leaves out
// would keep the value of the article before it.
void clearArticle(ArticleRecord& r) { r.bytes.fill(0); }

// Starting values for an article built from the line alone. Where a store step reads the stored
// record into the same buffer, that record replaces these values as a whole.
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

std::string uniFieldName(std::string_view, std::size_t position) {
  constexpr Span kUni[] = {{3, 8, "Artikelnummer"}, {9, 38, "Artikeltext"}, {39, 39, "Einheit"}};
  const std::size_t p = position + 1;
  for (const Span& s : kUni)
    if (p >= s.from && p <= s.to) return s.name;
  return "Spalte " + std::to_string(p);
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
  std::uint64_t listScaled = 0, per = 1;  // the price as read and its unit, for net prices
  bool hasMatchcode = false;
  std::string_view matchcode;
  std::string_view discountGroup, longTextKey;
  bool dimensionText = false;  // DATANORM 4 text flag 2, 3, 5, 6: D records describe it
};

// The key under which the D records of an article are held beside the T
// blocks (no text key holds a control character).
std::string dimensionKey(std::string_view number) {
  std::string k(1, '\x01');
  k.append(number);
  return k;
}

// Texts of up to 40 characters split 25 + 15 as the fixed positions are.
struct SplitText {
  // Owns the padded copy that first() and second() point into, so their views hold only until the
  // next set. A text of 30 characters gives 25 in the first part and 5 plus 10 blanks in the
  // second; an empty text gives blanks in both.
  std::string padded;
  void set(std::string_view text) {
    padded.assign(text.substr(0, 40));
    padded.resize(40, ' ');
  }
  std::string_view first() const { return std::string_view(padded).substr(0, 25); }
  std::string_view second() const { return std::string_view(padded).substr(25, 15); }
};

// The state of one DATANORM run, kept from line to line.
struct DatanormRun {
  explicit DatanormRun(ConversionContext& context)
      // T blocks stand next to the A records that name them: a small share
      // of the budget keeps the recent ones.
      : c(context), texts(context.options.memoryBudget / 32) {}
  ConversionContext& c;
  SupplierLayout layout = SupplierLayout::fixedWidth;
  SplitLine fields;
  SplitText text1, text2;
  ArticleLine article;
  DiscountTable discounts;
  LongTextStore texts;
  UnitMapper units;
  ArticleTally tally;
  ArticleRecord scratch;
  bool longTexts() const { return c.options.longTexts == LongTexts::store; }
};

// A list price with the steps of its discount group: the net price too.
void netFromGroup(DatanormRun& r, ArticleRecord& work, const ArticleLine& l, std::uint32_t lineNo,
                  ConversionOutcome& out) {
  const std::vector<Discount>* steps = r.discounts.find(l.discountGroup);
  if (steps == nullptr) return r.discounts.noteMissing(l.discountGroup, out);
  std::uint64_t net = 0;
  if (!netPrice(l.listScaled, *steps, net)) {
    out.warn(fieldRef(lineNo, "Rabattgruppe") + ": Rabatt der Gruppe \"" +
             std::string(l.discountGroup) + "\" \x81" "ber 100 %, kein Nettopreis");
    return;
  }
  applyPriceText(work, perUnitText(net, l.per), '2');
  ++out.netPrices;
}

// Lines 3 to 5 from a long text; one warning for an article whose text is cut.
void takeLongText(ArticleRecord& work, std::string_view text, std::uint32_t lineNo,
                  ConversionOutcome& out) {
  if (!setLongText(work, text))
    out.warn(lineRef(lineNo) + ": Artikel \"" + std::string(work.text(a::articleNumber)) +
             "\": Langtext l\x84nger als 3 Zeilen, der Rest ist abgeschnitten");
  ++out.longTexts;
}

// The lines 3 to 5 of the stored article into work (flag other than A,
// with long texts left alone).
void keepStoredLongText(DatanormRun& r, DatabaseHandle db, RecordRef ref, ArticleRecord& work,
                        ConversionOutcome& out) {
  if (!readStored(db, ref, r.scratch, out)) return;
  for (int p = 1; p <= 3; ++p)
    for (int line = 3; line <= 5; ++line)
      work.setText(a::textBlock(p, line), std::string(r.scratch.text(a::textBlock(p, line))));
}

// The steps of a stored article: looked up by number; a deletion record
// withdraws it; flag A on a stored article changes what the line carries;
// any other flag makes the line the whole article.
void storeArticle(DatanormRun& r, DatabaseHandle db, const ArticleLine& l, std::uint32_t lineNo,
                  ConversionOutcome& out) {
  ConversionContext& c = r.c;
  if (l.flag == 'L') return withdrawArticle(c, db, l.number, lineNo, out, &r.tally);
  ArticleRecord& work = c.article;
  work.setText(a::articleNumber, l.number);
  bool found = false, failed = false;
  RecordRef ref = lookUp(db, l.number, found, failed);
  if (failed) return storeFailed(out);
  if (l.flag == 'A' && found && !readStored(db, ref, work, out)) return;
  if (found && l.flag != 'A' && !r.longTexts()) keepStoredLongText(r, db, ref, work, out);
  if (l.hasText1) {
    work.setText(a::textBlock(1, 1), l.text1a);
    work.setText(a::textBlock(2, 1), l.text1b);
  }
  if (l.hasText2) {
    work.setText(a::textBlock(1, 2), l.text2a);
    work.setText(a::textBlock(2, 2), l.text2b);
  }
  if (l.hasUnit) work.setText(a::unit, r.units.map(trimRight(l.unit), lineNo, out));
  if (l.hasPrice) {
    applyPriceText(work, l.priceText, l.priceKind);
    if (l.priceKind == '1' && !l.discountGroup.empty()) netFromGroup(r, work, l, lineNo, out);
  }
  if (l.hasMatchcode) work.setText(a::matchcode, l.matchcode);
  bool waits = false;
  // The long text by its key; the dimension texts when the text flag names
  // them and no long text (flags 2 and 5; with 3 and 6 the long text wins).
  std::string dimKey;
  std::string_view key = l.longTextKey;
  if (l.dimensionText && key.empty()) key = dimKey = dimensionKey(l.number);
  if (r.longTexts() && !key.empty()) {
    if (const std::string* text = r.texts.take(key))
      takeLongText(work, *text, lineNo, out);
    else
      waits = true;
  }
  // Nothing touched index 1 since the lookup, so its answer still holds.
  const StoreHook hook = r.tally.hook(c, out, lineNo);
  const std::uint32_t before = out.recordsOverwritten;
  storeLookedUp(db, found, ref, work, c.oldArticle, articleKeyFields, 1, out, &hook);
  if (found && out.recordsOverwritten > before) out.pricesApplied += r.tally.pricesChanged;
  if (waits) r.texts.wait(key, l.number, lineNo, r.tally.lastStored);
}

// A match-code record: the stored article gets the code (flag A: only a
// code the line carries).
void storeMatchcode(DatanormRun& r, DatabaseHandle db, std::string_view number, bool present,
                    std::string_view code, std::uint32_t lineNo, ConversionOutcome& out) {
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
  ArticleRecord& work = r.c.article;
  if (!readStored(db, ref, work, out)) return;
  if (present) work.setText(a::matchcode, code);
  const StoreHook hook = r.tally.hook(r.c, out, lineNo);
  overwriteRecord(db, ref, work, r.c.oldArticle, articleKeyFields, out, &hook);
}

// A complete block of T records: the articles stored before it get it.
void closeLongTexts(DatanormRun& r, DatabaseHandle db, ConversionOutcome& out) {
  r.texts.close([&](const LongTextStore::Waiting& x, const std::string& text) {
    // Where the article was stored, unless a withdrawal or renumbering moved
    // it since (a removed record's slot is free: never read as an article).
    RecordRef ref = r.tally.touched(x.ref) ? x.ref : 0;
    if (ref != 0) {
      getRecord(db, ref, r.scratch.data());
      if (!dbStatus().ok || r.scratch.text(a::articleNumber) != x.number) ref = 0;
    }
    if (ref == 0) {
      bool found = false, failed = false;
      ref = lookUp(db, x.number, found, failed);
      if (failed) return storeFailed(out);
      if (!found || !readStored(db, ref, r.scratch, out)) return;  // withdrawn meanwhile
    }
    ArticleRecord& work = r.c.oldArticle;
    work = r.scratch;
    takeLongText(work, text, x.line, out);
    if (work.bytes == r.scratch.bytes) return;
    putRecord(db, ref, work.data());
    if (!dbStatus().ok) return storeFailed(out);
    r.tally.changed(ref, out);
  });
}

// After the last line: the last block of T records, and the T lines no
// article took counted with the other kinds.
void finishLongTexts(DatanormRun& r, DatabaseHandle db, ConversionOutcome& out) {
  closeLongTexts(r, db, out);
  out.unusedLines += r.texts.unusedLines();
  if (r.texts.dropped() > 0)
    out.warn(std::to_string(r.texts.dropped()) +
             " Langtexte \x81" "ber dem Speicherrahmen (--memory) verworfen, ehe ein Artikel sie "
             "nannte");
}

void readTextRecord(DatanormRun& r, DatabaseHandle db, ConversionOutcome& out) {
  const RecordLayout& t = *recordLayout(r.layout, false, 'T');
  const std::string_view key = splitField(t, r.fields, SupplierField::textKey);
  if (!r.texts.continues(key)) closeLongTexts(r, db, out);
  r.texts.addLine(key, splitField(t, r.fields, SupplierField::textLine1));
  if (t.find(SupplierField::textLine2) != nullptr)
    r.texts.addLine(key, splitField(t, r.fields, SupplierField::textLine2), false);
}

// A DATANORM 4 D record: its free-text lines join the article's dimension
// text (lines that insert a text block by key are not stored).
void readDimensionRecord(DatanormRun& r, DatabaseHandle db, ConversionOutcome& out) {
  using F = SupplierField;
  const RecordLayout& t = *recordLayout(r.layout, false, 'D');
  const std::string key = dimensionKey(splitField(t, r.fields, F::number));
  if (!r.texts.continues(key)) closeLongTexts(r, db, out);
  const bool free1 = splitField(t, r.fields, F::textKind1) == "F";
  const bool free2 = splitField(t, r.fields, F::textKind2) == "F";
  r.texts.addLine(key, free1 ? splitField(t, r.fields, F::textLine1) : std::string_view());
  if (free2) r.texts.addLine(key, splitField(t, r.fields, F::textLine2), false);
}

// An unknown code still returns a usable factor of 1 and reports itself through known, so the
// caller can warn and carry on. Code "2" means the price is for 100 units.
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
void readSplitArticle(DatanormRun& r, ArticleLine& l, std::uint32_t lineNo, ConversionOutcome& out) {
  const RecordLayout& t = *recordLayout(r.layout, false, 'A');
  auto field = [&](SupplierField f) { return splitField(t, r.fields, f); };
  const std::string_view flag = field(SupplierField::flag);
  l.flag = flag.empty() ? ' ' : flag[0];
  l.number = field(SupplierField::number);
  const bool change = l.flag == 'A';
  const std::string_view text1 = field(SupplierField::text1), text2 = field(SupplierField::text2);
  const std::string_view unit = field(SupplierField::unit), kind = field(SupplierField::priceKind);
  const std::string_view unitField = field(SupplierField::priceUnit);
  const std::string_view price = field(SupplierField::price);
  l.hasText1 = !change || !text1.empty();
  r.text1.set(text1);
  l.text1a = r.text1.first();
  l.text1b = r.text1.second();
  l.hasText2 = !change || !text2.empty();
  r.text2.set(text2);
  l.text2a = r.text2.first();
  l.text2b = r.text2.second();
  l.hasUnit = !change || !unit.empty();
  l.unit = unit;
  l.priceKind = kind.empty() ? ' ' : kind[0];
  std::uint64_t per = 1;
  if (r.layout == SupplierLayout::datanorm4) {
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
  l.per = per;
  l.hasPrice = false;
  if (!price.empty()) {
    l.hasPrice = scaledPrice(price, l.listScaled);
    if (l.hasPrice)
      l.priceText = perUnitText(l.listScaled, per);
    else
      out.warn(fieldRef(lineNo, "Preis") + ": \"" + std::string(price) + "\" ist kein Preis");
  }
  const FieldSpec* mc = t.find(SupplierField::matchcode);
  l.matchcode = field(SupplierField::matchcode);
  l.hasMatchcode = mc != nullptr && (!change || !l.matchcode.empty());
  l.discountGroup = field(SupplierField::discountGroup);
  l.longTextKey = field(SupplierField::longTextKey);
  const std::string_view textFlag = field(SupplierField::textFlag);
  l.dimensionText = r.layout == SupplierLayout::datanorm4 && !textFlag.empty() &&
                    std::string_view("2356").find(textFlag[0]) != std::string_view::npos;
}

void storeDatanormSplit(DatanormRun& r, std::string_view line, DatabaseHandle db,
                        std::uint32_t lineNo, ConversionOutcome& out) {
  if (line.empty()) return;
  const char kind = line[0];
  if (line.size() < 2 || line[1] != ';') {
    if (kind != 'V') ++out.unusedLines;
    return;
  }
  if (kind == 'T' && r.longTexts()) {
    splitFields(line, r.fields);
    return readTextRecord(r, db, out);
  }
  if (kind == 'D' && r.longTexts() && r.layout == SupplierLayout::datanorm4) {
    splitFields(line, r.fields);
    return readDimensionRecord(r, db, out);
  }
  closeLongTexts(r, db, out);  // any other record ends a block of T records
  if (kind != 'A' && kind != 'B') {
    if (kind != 'V') ++out.unusedLines;
    return;
  }
  splitFields(line, r.fields);
  const SplitLine& f = r.fields;
  if (kind == 'A') {
    readSplitArticle(r, r.article, lineNo, out);
    return storeArticle(r, db, r.article, lineNo, out);
  }
  const RecordLayout& t = *recordLayout(r.layout, false, 'B');
  const std::string_view flagField = splitField(t, f, SupplierField::flag);
  const char flag = flagField.empty() ? ' ' : flagField[0];
  const std::string_view number = splitField(t, f, SupplierField::number);
  if (flag == 'L') return withdrawArticle(r.c, db, number, lineNo, out, &r.tally);
  if (t.find(SupplierField::matchcode) != nullptr) {
    const std::string_view code = splitField(t, f, SupplierField::matchcode);
    return storeMatchcode(r, db, number, flag != 'A' || !code.empty(), code, lineNo, out);
  }
  if (flag == 'X')
    return renumberArticle(r.c, db, number, splitField(t, f, SupplierField::newNumber), lineNo, out);
  ++out.unusedLines;
}

char fixedChar(const FixedField& f) { return f.present ? f.text[0] : '\0'; }

void storeDatanormFixed(DatanormRun& r, std::string_view line, DatabaseHandle db,
                        std::uint32_t lineNo, ConversionOutcome& out) {
  const char recordKind = charAt(line, 1);
  if (recordKind != 'A' && recordKind != 'B') {
    if (recordKind != 'V' && !line.empty()) ++out.unusedLines;
    return;
  }
  using F = SupplierField;
  const RecordLayout& t = *recordLayout(SupplierLayout::fixedWidth, false, recordKind);
  const std::string_view number = trimRight(fixedField(t, line, F::number).text);
  if (recordKind == 'B') {
    r.c.article.setText(a::articleNumber, number);
    const FixedField code = fixedField(t, line, F::matchcode);
    return storeMatchcode(r, db, number, code.present, trimRight(code.text), lineNo, out);
  }
  ArticleLine& l = r.article;
  l.flag = fixedChar(fixedField(t, line, F::flag));
  l.number = number;
  const FixedField text1 = fixedField(t, line, F::text1), text2 = fixedField(t, line, F::text2);
  l.hasText1 = text1.present;
  l.text1a = part(text1.text, 0, 25);
  l.text1b = part(text1.text, 25, 15);
  l.hasText2 = text2.present;
  l.text2a = part(text2.text, 0, 25);
  l.text2b = part(text2.text, 25, 15);
  const FixedField unit = fixedField(t, line, F::unit), price = fixedField(t, line, F::price);
  l.hasUnit = unit.present;
  l.unit = unit.text;
  l.hasPrice = price.present;
  if (l.hasPrice) l.priceText = fixedPriceText(price.text);
  l.priceKind = fixedChar(fixedField(t, line, F::priceKind));
  l.hasMatchcode = false;
  l.discountGroup = {};
  l.longTextKey = {};
  l.dimensionText = false;
  const char unitCode = fixedChar(fixedField(t, line, F::priceUnit));
  if (unitCode >= '1' && unitCode <= '3' && l.flag != 'L')
    out.warn(fieldRef(lineNo, "Preiseinheit") + ": Preis je " +
             (unitCode == '1' ? "10" : unitCode == '2' ? "100" : "1000") +
             " nicht umgerechnet (feste Spalten)");
  storeArticle(r, db, l, lineNo, out);
}

// --- DATAPREIS

struct PriceRun {
  explicit PriceRun(ConversionContext& context) : c(context) {}
  ConversionContext& c;
  SupplierLayout layout = SupplierLayout::fixedWidth;
  SplitLine fields;
  std::string priceText, netText;
  const PriceUnits* units = nullptr;  // DATANORM 4 blocks: null when no DATANORM file was found
  DiscountTable discounts;
  ArticleTally tally;
  ArticleRecord stored;
};

// One price block: the stored article gets the price (per one unit) and the
// net price computed from its discounts, if any; a jump is held back.
void storePrice(PriceRun& r, DatabaseHandle db, std::string_view number, bool present,
                char priceKind, const std::string* net, std::uint32_t lineNo, bool warnUnknown,
                ConversionOutcome& out) {
  bool found = false, failed = false;
  RecordRef ref = lookUp(db, number, found, failed);
  if (failed) return storeFailed(out);
  if (!found) {
    if (!warnUnknown) return;
    ++out.unknownArticles;
    out.warn(lineRef(lineNo) + ": Preis f\x81r unbekannten Artikel \"" + std::string(number) + "\"");
    return;
  }
  ArticleRecord& work = r.c.article;
  if (!readStored(db, ref, work, out)) return;
  r.stored = work;
  if (present) applyPriceText(work, r.priceText, priceKind);
  if (net != nullptr) applyPriceText(work, *net, '2');
  const int held = guardPrices(r.c.options, r.stored, work, lineNo, out);
  putRecord(db, ref, work.data());
  if (!dbStatus().ok) return storeFailed(out);
  ++out.recordsOverwritten;
  const int applied = (present ? 1 : 0) + (net != nullptr ? 1 : 0) - held;
  if (applied > 0) out.pricesApplied += static_cast<std::uint32_t>(applied);
  if (net != nullptr && held == 0) ++out.netPrices;
  if (work.bytes != r.stored.bytes) r.tally.changed(ref, out);
}

void storeDatapreisFixed(PriceRun& r, std::string_view line, DatabaseHandle db,
                         std::uint32_t lineNo, ConversionOutcome& out) {
  if (charAt(line, 1) != 'P') {
    if (!line.empty() && charAt(line, 1) != 'V') ++out.unusedLines;
    return;
  }
  const RecordLayout& t = *recordLayout(SupplierLayout::fixedWidth, true, 'P');
  for (std::size_t b = 0; b < t.blocks && out.engineStop == 0; ++b) {
    const std::size_t o = b * t.blockStep;
    const std::string_view number = trimRight(fixedField(t, line, SupplierField::number, o).text);
    const FixedField price = fixedField(t, line, SupplierField::price, o);
    if (price.present) r.priceText = fixedPriceText(price.text);
    // A blank block still looks up the empty number, as it always did.
    storePrice(r, db, number, price.present,
               fixedChar(fixedField(t, line, SupplierField::priceKind, o)), nullptr, lineNo,
               !number.empty(), out);
  }
}

// The discount steps of a block (kind 0 with a value: the group it names).
bool blockDiscounts(PriceRun& r, const RecordLayout& t, std::size_t o, std::string_view group,
                    std::vector<Discount>& steps, std::uint32_t lineNo, ConversionOutcome& out) {
  using F = SupplierField;
  constexpr F kKinds[] = {F::discountKind1, F::discountKind2, F::discountKind3};
  constexpr F kValues[] = {F::discountValue1, F::discountValue2, F::discountValue3};
  steps.clear();
  bool wanted = false;
  auto addGroup = [&](std::string_view g) {
    wanted = true;
    if (const std::vector<Discount>* s = r.discounts.find(g))
      steps.insert(steps.end(), s->begin(), s->end());
    else
      r.discounts.noteMissing(g, out);
  };
  if (!group.empty()) addGroup(group);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string_view kind = splitField(t, r.fields, kKinds[k], o);
    const std::string_view value = splitField(t, r.fields, kValues[k], o);
    if (kind.empty() || (kind == "0" && value.empty())) continue;
    if (kind == "0") {
      addGroup(value);
      continue;
    }
    wanted = true;
    Discount d;
    if (kind.size() == 1 && readDiscount(kind[0], value, d))
      steps.push_back(d);
    else
      out.warn(fieldRef(lineNo, t.find(kKinds[k])->name) + ": Rabatt \"" + std::string(kind) +
               "\" / \"" + std::string(value) + "\" nicht lesbar");
  }
  return wanted && !steps.empty();
}

// Whether the line also gives the file's own net price for the article.
bool lineGivesNet(const RecordLayout& t, const SplitLine& f, std::string_view number) {
  for (std::size_t b = 0; b < t.blocks; ++b) {
    const std::size_t o = b * t.blockStep;
    const std::string_view k = splitField(t, f, SupplierField::priceKind, o);
    if (splitField(t, f, SupplierField::number, o) == number && (k == "2" || k == "3")) return true;
  }
  return false;
}

void storeSplitPrice(PriceRun& r, DatabaseHandle db, const RecordLayout& t, std::size_t o,
                     std::uint64_t unit, std::uint32_t lineNo, ConversionOutcome& out) {
  using F = SupplierField;
  const std::string_view number = splitField(t, r.fields, F::number, o);
  const std::string_view kind = splitField(t, r.fields, F::priceKind, o);
  const std::string_view price = splitField(t, r.fields, F::price, o);
  std::uint64_t scaled = 0;
  const bool present = !price.empty() && scaledPrice(price, scaled);
  if (!price.empty() && !present)
    out.warn(fieldRef(lineNo, "Preis") + ": \"" + std::string(price) + "\" ist kein Preis");
  if (present) r.priceText = perUnitText(scaled, unit);
  const std::string* net = nullptr;
  std::vector<Discount> steps;
  if (present && kind == "1" &&
      blockDiscounts(r, t, o, splitField(t, r.fields, F::discountGroup, o), steps, lineNo, out) &&
      !lineGivesNet(t, r.fields, number)) {
    std::uint64_t netScaled = 0;
    if (netPrice(scaled, steps, netScaled)) {
      r.netText = perUnitText(netScaled, unit);
      net = &r.netText;
    } else {
      out.warn(lineRef(lineNo) + ": Artikel \"" + std::string(number) +
               "\": Rabatt \x81" "ber 100 %, kein Nettopreis");
    }
  }
  storePrice(r, db, number, present, kind.empty() ? ' ' : kind[0], net, lineNo, true, out);
}

void storeDatapreisSplit(PriceRun& r, std::string_view line, DatabaseHandle db,
                         std::uint32_t lineNo, ConversionOutcome& out) {
  if (line.empty()) return;
  if (line.size() < 2 || line[0] != 'P' || line[1] != ';') {
    if (line[0] != 'V') ++out.unusedLines;
    return;
  }
  splitFields(line, r.fields);
  const SplitLine& f = r.fields;
  const RecordLayout& t = *recordLayout(r.layout, true, 'P');
  if (r.layout == SupplierLayout::datanorm4) {
    for (std::size_t b = 0; b < t.blocks && out.engineStop == 0; ++b) {
      const std::size_t o = b * t.blockStep;
      const std::string_view number = splitField(t, f, SupplierField::number, o);
      if (number.empty()) continue;
      std::uint32_t unit = 1;
      if (r.units == nullptr || !r.units->find(number, unit)) {
        unit = 1;
        out.warn(lineRef(lineNo) + ": Artikel \"" + std::string(number) +
                 "\": Preiseinheit unbekannt (" +
                 (r.units == nullptr ? "keine DATANORM-Datei" : "nicht in der DATANORM-Datei") +
                 "), Preis je 1 angenommen");
      }
      storeSplitPrice(r, db, t, o, unit, lineNo, out);
    }
    return;
  }
  // DATANORM 5: one article per line, some writers put a flag in front.
  const std::size_t o = f.at(1).size() == 1 && f.count >= 6 ? 1 : 0;
  std::uint64_t unit = 1;
  if (const auto n = textToInteger(splitField(t, f, SupplierField::priceUnit, o));
      n.errorPosition == 0 && n.value > 0)
    unit = static_cast<std::uint64_t>(n.value);
  if (!splitField(t, f, SupplierField::number, o).empty())
    storeSplitPrice(r, db, t, o, unit, lineNo, out);
}

// An import target that finishes the run's pending work (long texts that
// came after their articles) on the open database before it closes; not
// after a text-file error, an Esc or an engine stop.
template <typename Finish>
class FinishingTarget {
 public:
  FinishingTarget(const ImportKind& kind, std::string_view baseName, Finish& finish)
      : target_(kind, baseName), finish_(finish) {}
  ConversionMessageCode open(ConversionContext& c, ConversionOutcome& out) {
    return target_.open(c, out);
  }
  DatabaseHandle handle() const { return target_.handle(); }
  void close(ConversionOutcome& out) {
    if (handle().id != 0 && out.ioError == 0 && out.engineStop == 0 && !out.cancelled)
      finish_(handle(), out);
    target_.close(out);
  }
  void lineDone(ConversionOutcome& out) { target_.lineDone(out); }
  const DatabaseTarget& inner() const { return target_; }

 private:
  DatabaseTarget target_;
  Finish& finish_;
};

// Collects what the three imports have in common for runImport. Only UNI-Elektro passes true for
// asks.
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
  ArticleTally tally;
  bool isArticle = false;
  DatabaseTarget target(kind, targetBaseName);
  ConversionOutcome result = runSupplierLines(
      c, kind, sourceName, target, plan, kFixedLine,
      [&](DatabaseHandle db, const SupplierLine& read, ConversionOutcome& out) {
        const std::string_view line = read.text;
        warnReplacements(read, out.linesRead, uniFieldName, out);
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
        const StoreHook hook = tally.hook(c, out, out.linesRead);
        storeImported(db, work, c.oldArticle, articleKeyFields, c.overwriteAnswer, out, &hook);
      });
  noteImportEnd(c, target, result);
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
  DatanormRun run(c);
  run.layout = plan.layout;
  if (!loadDiscounts(c, sourceName, run.discounts, plan.notes, refused)) return refused;
  const bool fixed = plan.layout == SupplierLayout::fixedWidth;
  auto finish = [&](DatabaseHandle db, ConversionOutcome& out) { finishLongTexts(run, db, out); };
  FinishingTarget<decltype(finish)> target(kind, targetBaseName, finish);
  auto warnName = [&](std::string_view l, std::size_t p) {
    return fieldNameAt(plan.layout, false, l, p);
  };
  ConversionOutcome result = runSupplierLines(
      c, kind, sourceName, target, plan, fixed ? kFixedLine : kSplitLine,
      [&](DatabaseHandle db, const SupplierLine& read, ConversionOutcome& out) {
        const std::uint32_t lineNo = out.linesRead;
        clearedDatanormArticle(c.article, c.vatKey);
        warnReplacements(read, lineNo, warnName, out);
        if (fixed) return storeDatanormFixed(run, read.text, db, lineNo, out);
        if (read.cut)
          out.warn(lineRef(lineNo) + ": l\x84nger als 1.024 Zeichen, der Rest ist \x81" "bergangen");
        storeDatanormSplit(run, read.text, db, lineNo, out);
      });
  noteImportEnd(c, target.inner(), result);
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
  PriceRun prices(c);
  prices.layout = plan.layout;
  PriceUnits units;
  if (plan.layout == SupplierLayout::datanorm4) {
    int ioError = 0;
    if (loadPriceUnits(c, sourceName, units, plan.notes, ioError)) prices.units = &units;
    if (ioError != 0) {
      refused.ioError = ioError;
      return refused;
    }
  }
  if (!loadDiscounts(c, sourceName, prices.discounts, plan.notes, refused)) return refused;
  const bool fixed = plan.layout == SupplierLayout::fixedWidth;
  auto warnName = [&](std::string_view l, std::size_t p) {
    return fieldNameAt(plan.layout, true, l, p);
  };
  DatabaseTarget target(kind, targetBaseName);
  ConversionOutcome result = runSupplierLines(
      c, kind, sourceName, target, plan, fixed ? kFixedLine : kSplitLine,
      [&](DatabaseHandle db, const SupplierLine& read, ConversionOutcome& out) {
        const std::uint32_t lineNo = out.linesRead;
        warnReplacements(read, lineNo, warnName, out);
        if (fixed) return storeDatapreisFixed(prices, read.text, db, lineNo, out);
        storeDatapreisSplit(prices, read.text, db, lineNo, out);
      });
  noteImportEnd(c, target, result);
  finishSupplierOutcome(c, sourceName, plan, result);
  return result;
}

}  // namespace wolbrin
