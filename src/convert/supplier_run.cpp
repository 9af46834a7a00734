/*
 * Surveys a supplier file to settle its layout and code page, turns its lines into code page 437
 * and applies them to the article database. planSupplierRun fills the SupplierPlan that a
 * SupplierLineReader is built from; its lines go to the store steps directly or through a
 * SupplierBatch, staged first and then kept. ArticleTally hands the store steps a hook per line,
 * through which prices are guarded and articles counted by record number. Withdrawals and
 * renumberings share the context's two article records as work space, so their contents do not
 * survive these calls. PriceUnits must be sealed between its last add and its first find.
 */
#include "convert/supplier_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "convert/price_guard.h"
#include "convert/run.h"
#include "convert/supplier_layouts.h"
#include "encoding/numbers.h"
#include "platform/cp437.h"
#include "platform/host_path.h"

namespace wolbrin {

namespace a = article;

namespace {

// A page named by the option wins over the census. For automatic, named stays unset, so it may be
// read only when namedCodePage returned true.
CodePage chosenPage(const ConversionContext& c, const ByteCensus& census, bool cautious) {
  CodePage named;
  return namedCodePage(c.options.encoding, named) ? named : guessCodePage(census, cautious);
}

// The name of an argument in code page 437, for messages.
std::string shownName(const ConversionContext& c, std::string_view name) {
  return c.names == NameForm::cp437 ? std::string(name) : utf8ToCp437(name);
}

// Keeps the slash, so that a file name can be appended directly: "in/x.dat" gives "in/". A name
// without a slash gives an empty string, and the appended name is then relative to the current
// directory.
std::string directoryOf(const std::string& hostName) {
  const std::size_t slash = hostName.rfind('/');
  return slash == std::string::npos ? std::string() : hostName.substr(0, slash + 1);
}

}  // namespace

bool planSupplierRun(ConversionContext& c, SupplierFile kind, std::string_view sourceName,
                     ConversionMessageCode refusal, ConversionOutcome& out, SupplierPlan& plan) {
  const std::string source = hostFileName(c, sourceName);
  SourceSurvey survey;
  int ioError = 0;
  if (!surveySource(source, survey, ioError)) {
    // The plan keeps its defaults here and out.ioError stays untouched.
    if (!survey.opened) return true;
    out.ioError = ioError;
    return false;
  }
  LayoutVerdict v = detectLayout(survey, kind);
  if (v.refused) {
    out.cause = shownName(c, sourceName) + ": " + v.why;
    showMessage(c, out, refusal);
    return false;
  }
  plan.kind = kind;
  plan.layout = v.layout;
  // The fixed-width layout asks for the cautious guess.
  plan.page = chosenPage(c, survey.census, v.layout == SupplierLayout::fixedWidth);
  if (v.guessed && kind != SupplierFile::uniElektro) plan.notes.push_back(v.why);
  // Bytes below 0x80 are the same characters in these code pages. Setting the page before the
  // probe also spares such a file the note about an unavailable code page.
  if (survey.census.highBytes == 0) plan.page = CodePage::cp437;  // nothing to convert
  // Built just to learn whether the page can be converted on this system. If not, code page 437
  // makes the reader pass the bytes on as they are, and the note tells the user so.
  Cp437Converter probe(plan.page, true);
  if (!probe.usable()) {
    plan.notes.push_back(std::string("Codepage ") + std::string(codePageName(plan.page)) +
                         " nicht verf\x81gbar: Bytes unver\x84ndert \x81" "bernommen");
    plan.page = CodePage::cp437;
  }
  return true;
}

namespace {

// The name of what the file was, for the summary.
std::string_view fileLayoutName(SupplierFile kind, SupplierLayout layout) {
  if (kind == SupplierFile::uniElektro) return "UNI-Elektro";
  if (kind == SupplierFile::datanorm) return layoutName(layout);
  switch (layout) {
    case SupplierLayout::fixedWidth: return "DATAPREIS (feste Spalten)";
    case SupplierLayout::datanorm4: return "DATPREIS 4";
    case SupplierLayout::datanorm5: return "DATPREIS 5";
  }
  return {};
}

}  // namespace

// Leaves page untouched when it returns false.
bool namedCodePage(SourceEncoding encoding, CodePage& page) {
  switch (encoding) {
    case SourceEncoding::cp437: page = CodePage::cp437; return true;
    case SourceEncoding::cp850: page = CodePage::cp850; return true;
    case SourceEncoding::cp1252: page = CodePage::cp1252; return true;
    case SourceEncoding::iso8859_15: page = CodePage::iso8859_15; return true;
    case SourceEncoding::utf8: page = CodePage::utf8; return true;
    case SourceEncoding::automatic: break;
  }
  return false;
}

// The source name is resolved again through hostFileName, so this also works for a plan that kept
// its defaults.
void finishSupplierOutcome(const ConversionContext& c, std::string_view sourceName,
                           const SupplierPlan& plan, ConversionOutcome& out) {
  out.sourceFile = hostFileName(c, sourceName);
  out.sourceLayout = std::string(fileLayoutName(plan.kind, plan.layout));
  out.sourceEncoding = std::string(codePageName(plan.page));
  out.putNotesFirst(plan.notes);
}

// A UTF-8 character takes up to four bytes, so maxChars characters need a raw buffer of four times
// that: 1024 characters, 4096 bytes. In the other pages one byte is one character.
SupplierLineReader::SupplierLineReader(const SupplierPlan& plan, std::size_t maxChars)
    : converter_(plan.page, plan.layout == SupplierLayout::fixedWidth),
      maxChars_(maxChars),
      rawLimit_(plan.page == CodePage::utf8 ? 4 * maxChars : maxChars),
      raw_(rawLimit_, '\0') {}

// Into a buffer read once, and a line of code page 437 (or without high
// bytes) is used where it lies: no allocation and no copy per line.
void SupplierLineReader::read(TextFile& text) {
  // A full buffer alone does not tell whether the line ended just there. One more byte is asked
  // for, and the line counts as cut only if that byte exists.
  const std::size_t got = text.readField(raw_.data(), rawLimit_);
  char more = 0;
  cut_ = got == rawLimit_ && text.readField(&more, 1) != 0;
  // Drops what is left of the line together with its end, so that the next read starts on a new
  // line.
  text.skipLine();
  std::string_view raw(raw_.data(), got);
  // A UTF-8 byte order mark is removed from the first line only; left in place it would hide the
  // record type in the first column.
  if (first_ && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  first_ = false;
  // line_ points into raw_ or converted_, so it holds until the next read.
  line_ = converter_.convertOrPass(raw, converted_, replaced_);
  // The raw limit does not bound the characters of a UTF-8 line: with maxChars 1024, a line of
  // 2000 ASCII bytes fits the 4096 raw bytes and is shortened here. replaced_ may still list
  // positions behind the cut; warnReplacements stops at the first of them.
  if (line_.size() > maxChars_) {
    line_ = line_.substr(0, maxChars_);
    cut_ = true;
  }
}

SupplierBatch::SupplierBatch(std::size_t maxChars) : maxChars_(maxChars) {
  // full() reports a batch as soon as less than maxChars is free. As the reader's lines are no
  // longer than that, staging into a batch that is not full never moves the text.
  text_.reserve(kTextBytes + maxChars);
  lines_.reserve(kLines);
}

// The strings and vectors keep their capacity, which lets a batch be refilled without allocating.
void SupplierBatch::clear() {
  text_.clear();
  replaced_.clear();
  lines_.clear();
}

// Copies the line and its replacements, but the line does not exist for size() and line() until
// keep() is called. The offsets are taken before appending, as they are the old ends of the two
// buffers. They are offsets and not pointers because replaced_ may reallocate.
void SupplierBatch::stage(const SupplierLineReader& reader) {
  const std::string_view line = reader.line();
  staged_.textAt = static_cast<std::uint32_t>(text_.size());
  staged_.textSize = static_cast<std::uint32_t>(line.size());
  staged_.replacedAt = static_cast<std::uint32_t>(replaced_.size());
  staged_.replacedCount = static_cast<std::uint32_t>(reader.replaced().size());
  staged_.cut = reader.wasCut();
  text_.append(line);
  replaced_.insert(replaced_.end(), reader.replaced().begin(), reader.replaced().end());
}

void SupplierBatch::keep(std::uint64_t bytesRead) {
  staged_.bytesRead = bytesRead;
  lines_.push_back(staged_);
}

// The result views the batch's own buffers and is valid until the batch is cleared.
SupplierLine SupplierBatch::line(std::size_t i) const {
  const Entry& e = lines_[i];
  return {std::string_view(text_.data() + e.textAt, e.textSize), e.cut,
          std::span<const Replacement>(replaced_).subspan(e.replacedAt, e.replacedCount)};
}

std::string lineRef(std::uint32_t line) { return "Zeile " + std::to_string(line); }

std::string fieldRef(std::uint32_t line, std::string_view field) {
  std::string s = lineRef(line);
  s.append(", Feld ").append(field);
  return s;
}

std::string replacementText(const Replacement& r) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(r.character));
  // U+FFFD is the Unicode replacement character and here stands for a byte that could not be
  // decoded, so its code would tell the user nothing.
  std::string s = r.character == 0xFFFD ? std::string("ung\x81ltiges Byte") : std::string("Zeichen ") + code;
  if (r.fallback.empty()) return s + " weggelassen";
  return s + " durch \"" + std::string(r.fallback) + "\" ersetzt";
}

// "1234" has no separator and is 1234 cents, giving 1234000; "12,5" is 12.5 major units, giving
// 1250000. Signs, blanks and a second separator make the text no number.
bool scaledPrice(std::string_view price, std::uint64_t& scaled) {
  // The value in units of 10^-5: cents * 1000, or major units with decimals.
  scaled = 0;
  std::size_t digits = 0;
  int decimals = -1;  // -1: no separator seen
  bool roundUp = false;
  for (char ch : price) {
    if (ch == ',' || ch == '.') {
      if (decimals >= 0) return false;
      decimals = 0;
      continue;
    }
    if (ch < '0' || ch > '9') return false;
    // The sixth decimal decides the rounding and later ones are just checked to be digits:
    // "0,123456" collects 12345 and rounds up to 12346.
    if (decimals >= 5) {
      if (decimals == 5) roundUp = ch >= '5';
      ++decimals;
      continue;
    }
    if (++digits > 15) return false;
    scaled = scaled * 10 + static_cast<std::uint64_t>(ch - '0');
    if (decimals >= 0) ++decimals;
  }
  // Refuses an empty text and a lone separator.
  if (digits == 0) return false;
  if (decimals < 0) {
    scaled *= 1000;
  } else {
    // Fills up to five decimals: "12,5" arrives as 125 with one decimal and is multiplied by 10
    // four times.
    for (int d = decimals; d < 5; ++d) scaled *= 10;
    if (roundUp) ++scaled;
  }
  return true;
}

// A unit of 0 counts as 1. Adding half the unit before dividing rounds to the nearest: 1234000 for
// 100 pieces gives 12340, which is written as "0.1234".
std::string perUnitText(std::uint64_t scaled, std::uint64_t unit) {
  if (unit == 0) unit = 1;
  scaled = (scaled + unit / 2) / unit;
  // Whole units, ".", five decimals, by hand: this runs for every price.
  char buf[32];
  // Filled from the back, lowest digit first. A 64-bit value has at most 20 digits, so the buffer
  // is large enough with the point.
  char* end = buf + sizeof buf;
  char* p = end;
  std::uint64_t v = scaled;
  for (int i = 0; i < 5; ++i, v /= 10) *--p = static_cast<char>('0' + v % 10);
  *--p = '.';
  // Runs at least once, so that a price below one unit gets its "0" before the point.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  // Trailing zeros go until two decimals are left, which is when the point stands third from the
  // end: "0.12340" becomes "0.1234", and "0.00000" becomes "0.00".
  std::size_t n = static_cast<std::size_t>(end - p);
  while (n > 3 && p[n - 1] == '0' && p[n - 3] != '.') --n;
  return std::string(p, n);
}

// text is left as it was when the price is not a number.
bool unitPriceText(std::string_view price, std::uint64_t unit, std::string& text) {
  std::uint64_t scaled = 0;
  if (!scaledPrice(price, scaled)) return false;
  text = perUnitText(scaled, unit);
  return true;
}

// A price kind other than 1, 2 or 3 leaves the record unchanged.
void applyPriceText(ArticleRecord& r, std::string_view text, char priceKind) {
  if (priceKind == '1')
    r.setText(a::priceText, stripLeadingZeros(text));
  else if (priceKind == '2' || priceKind == '3')
    r.setReal(a::price, textToReal(text).value);
}

bool readStored(DatabaseHandle db, RecordRef ref, ArticleRecord& work, ConversionOutcome& out) {
  getRecord(db, ref, work.data());
  if (dbStatus().ok) return true;
  storeFailed(out);
  return false;
}

// A missing key sets neither found nor failed, so callers must look at both. The reference means
// something only when found is set.
RecordRef lookUp(DatabaseHandle db, std::string_view number, bool& found, bool& failed) {
  RecordRef ref = 0;
  findKey(db, 1, ref, KeyString(number));
  found = dbStatus().ok;
  failed = !found && dbStatus().errorNumber != dberr::kKeyNotFound;
  return ref;
}

namespace {

std::string quoted(std::string_view t) {
  std::string s = "\"";
  s.append(t).append("\"");
  return s;
}

// The article to change by a deletion or renumbering record: false (counted,
// warned) when it is not there.
bool findListed(DatabaseHandle db, std::string_view number, std::uint32_t lineNo,
                const char* what, RecordRef& ref, ConversionOutcome& out) {
  bool found = false, failed = false;
  ref = lookUp(db, number, found, failed);
  // A read error is booked as a failed store operation and not as an unknown article, since
  // nothing is known about the number.
  if (failed) {
    storeFailed(out);
    return false;
  }
  if (!found) {
    ++out.unknownArticles;
    out.warn(lineRef(lineNo) + ": " + what + " f\x81r unbekannten Artikel " + quoted(number));
  }
  return found;
}

}  // namespace

// Clearing a bit beyond the end needs no growth, as such bits read as false. Growth at least
// doubles the size, so rising record numbers do not resize each time: with 100 bits, record 100
// makes it 200.
void ArticleTally::set(std::vector<bool>& bits, RecordRef ref, bool on) {
  if (ref >= bits.size()) {
    if (!on) return;
    bits.resize(std::max<std::size_t>(ref + 1, bits.size() * 2), false);
  }
  bits[ref] = on;
}

void ArticleTally::created(RecordRef ref, ConversionOutcome& out) {
  if (test(created_, ref)) return;
  set(created_, ref, true);
  ++out.articlesNew;
}

// An article created in this run stays counted as new, whatever later lines do to it.
void ArticleTally::changed(RecordRef ref, ConversionOutcome& out) {
  if (test(created_, ref) || test(changed_, ref)) return;
  set(changed_, ref, true);
  ++out.articlesChanged;
}

// Takes back the marks but not the counts. If a later article gets the same record number, it is
// counted afresh.
void ArticleTally::removed(RecordRef ref) {
  set(created_, ref, false);
  set(changed_, ref, false);
}

namespace {

void tallyAdded(void* context, RecordRef ref) {
  auto& t = *static_cast<ArticleTally*>(context);
  t.lastStored = ref;
  t.created(ref, *t.outcome);
}

// Compares the stored bytes without decoding them, which is cheap enough to do for each overwrite.
bool samePrices(const std::uint8_t* x, const std::uint8_t* y) {
  return std::memcmp(x + a::price, y + a::price, 6) == 0 &&
         std::memcmp(x + a::priceText.offset, y + a::priceText.offset,
                     1 + a::priceText.capacity) == 0;
}

// Runs before the record is written, so workBytes can still be altered. The guard works on copies,
// and they are copied back only when it reports a change.
void tallyOverwrite(void* context, RecordRef ref, const std::uint8_t* storedBytes,
                    std::uint8_t* workBytes) {
  auto& t = *static_cast<ArticleTally*>(context);
  t.lastStored = ref;
  // Most overwrites (match codes, texts) leave the prices alone: no copies then.
  if (!samePrices(storedBytes, workBytes)) {
    ArticleRecord stored, work;
    std::memcpy(stored.data(), storedBytes, ArticleRecord::size);
    std::memcpy(work.data(), workBytes, ArticleRecord::size);
    if (guardPrices(t.context->options, stored, work, t.lineNo, *t.outcome) > 0)
      std::memcpy(workBytes, work.data(), ArticleRecord::size);
    // Taken after the guard, so it describes what will be stored: 0, 1 or 2, one for price and one
    // for priceText.
    t.pricesChanged =
        (std::memcmp(storedBytes + a::price, workBytes + a::price, 6) != 0 ? 1u : 0u) +
        (stored.text(a::priceText) != work.text(a::priceText) ? 1u : 0u);
  }
  // Also compares after the guard. An overwrite with identical bytes does not count the article as
  // changed.
  if (std::memcmp(storedBytes, workBytes, ArticleRecord::size) != 0) t.changed(ref, *t.outcome);
}

}  // namespace

// Call it anew for each line: it sets the line number for warnings and resets the results of the
// previous store. The hook points to this tally, which in turn points to c and out, so all three
// must outlive its use.
StoreHook ArticleTally::hook(ConversionContext& c, ConversionOutcome& out, std::uint32_t line) {
  context = &c;
  outcome = &out;
  lineNo = line;
  pricesChanged = 0;
  lastStored = 0;
  StoreHook h;
  h.context = this;
  h.added = tallyAdded;
  h.beforeOverwrite = tallyOverwrite;
  return h;
}

namespace {

// The short text of a stored article for the list of withdrawn ones.
std::string shortTextOf(const ArticleRecord& r) {
  // Only the end of the joined text is trimmed; blanks between the two blocks stay.
  std::string t(r.text(a::textBlock(1, 1)));
  t.append(r.text(a::textBlock(2, 1)));
  return std::string(trimRight(t));
}

}  // namespace

void withdrawArticle(ConversionContext& c, DatabaseHandle db, std::string_view number,
                     std::uint32_t lineNo, ConversionOutcome& out, ArticleTally* tally) {
  RecordRef ref = 0;
  if (!findListed(db, number, lineNo, "L\x94schsatz", ref, out)) return;
  // Counts articles found, whether or not the option removes them; removed counts the completed
  // deletions.
  ++out.withdrawn;
  // Read before anything is deleted, because both the list entry and the key deletions below need
  // the stored field values.
  ArticleRecord& old = c.oldArticle;
  if (!readStored(db, ref, old, out)) return;
  out.withdrawnArticles.push_back(lineRef(lineNo) + ": " + quoted(number) + " " +
                                  quoted(shortTextOf(old)));
  if (c.options.withdrawn != WithdrawnArticles::remove) return;
  if (tally) tally->removed(ref);
  // Keys first: a record left without keys is only lost space, a key left
  // without its record would point at a free slot.
  for (std::size_t i = 0; i < articleKeyFields.size(); ++i) {
    // Index numbers start at 1 and follow the order of articleKeyFields. The reference is passed
    // with the key to name this article's entry.
    deleteKey(db, static_cast<int>(i + 1), ref, KeyString(old.text(articleKeyFields[i])));
    if (!dbStatus().ok) return storeFailed(out);
  }
  deleteRecord(db, ref);
  if (!dbStatus().ok) return storeFailed(out);
  ++out.removed;
}

void renumberArticle(ConversionContext& c, DatabaseHandle db, std::string_view from,
                     std::string_view to, std::uint32_t lineNo, ConversionOutcome& out) {
  RecordRef ref = 0;
  if (!findListed(db, from, lineNo, "Nummern\x84nderung", ref, out)) return;
  // Checked before the number goes into the record, as a longer one would not fit the field.
  if (to.empty() || to.size() > a::articleNumber.capacity) {
    out.warn(lineRef(lineNo) + ": Nummern\x84nderung von " + quoted(from) +
             " ohne brauchbare neue Nummer");
    return;
  }
  // The new number must be free. Renumbering an article to its own number therefore ends in the
  // warning below.
  bool taken = false, failed = false;
  lookUp(db, to, taken, failed);
  if (failed) return storeFailed(out);
  if (taken) {
    out.warn(lineRef(lineNo) + ": Artikel " + quoted(from) + " nicht umnummeriert, " +
             quoted(to) + " ist schon vergeben");
    return;
  }
  ArticleRecord& work = c.article;
  if (!readStored(db, ref, work, out)) return;
  work.setText(a::articleNumber, to);
  // overwriteRecord returns no result, so success is read from its counter. The overwrite is then
  // moved from that counter to renumbered and is not counted twice.
  const std::uint32_t before = out.recordsOverwritten;
  overwriteRecord(db, ref, work, c.oldArticle, articleKeyFields, out);
  if (out.recordsOverwritten == before) return;
  --out.recordsOverwritten;
  ++out.renumbered;
}

namespace {

// The factor of a DATANORM 4 price-unit code; 0 for an unknown code.
std::uint32_t unitOfCode(std::string_view code) {
  if (code.empty() || code == "0") return 1;
  if (code == "1") return 10;
  if (code == "2") return 100;
  if (code == "3") return 1000;
  return 0;
}

}  // namespace

namespace {

// The cast matters for bytes from 0x80 up: where char is signed they would be sign-extended and
// change the hash.
std::uint64_t numberHash(std::string_view number) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char ch : number) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Order matters: for a repeated number the entry added last wins in seal.
void PriceUnits::add(std::string_view number, std::uint32_t unit) {
  units_.emplace_back(numberHash(number), unit);
}

// find searches by halves and needs this order. The stable sort keeps equal hashes in the order
// they were added, so units 10 and then 100 for one number leave 100.
void PriceUnits::seal() {
  // A number listed twice: its last record counts.
  std::stable_sort(units_.begin(), units_.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // Compacts in place: w is the number of entries kept so far and never passes i.
  std::size_t w = 0;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (w > 0 && units_[w - 1].first == units_[i].first)
      units_[w - 1] = units_[i];
    else
      units_[w++] = units_[i];
  }
  units_.resize(w);
  units_.shrink_to_fit();
}

bool PriceUnits::find(std::string_view number, std::uint32_t& unit) const {
  const std::uint64_t h = numberHash(number);
  auto it = std::lower_bound(units_.begin(), units_.end(), h,
                             [](const auto& x, std::uint64_t v) { return x.first < v; });
  if (it == units_.end() || it->first != h) return false;
  unit = it->second;
  return true;
}

// The option's name comes in the form of the other arguments, so a code page 437 name is converted
// to the host's form first.
std::string givenDatanormFile(const ConversionContext& c) {
  if (c.options.datanormFile.empty()) return {};
  return findIgnoringCase(c.names == NameForm::cp437 ? hostName(c.options.datanormFile)
                                                     : c.options.datanormFile);
}

// A file named by the option comes before a DATANORM.001 beside the price file. Without a usable
// file a note is added; a read error adds none and is reported through ioError.
bool loadPriceUnits(ConversionContext& c, std::string_view datapreisName, PriceUnits& units,
                    std::vector<std::string>& notes, int& ioError) {
  std::string name = givenDatanormFile(c);
  if (name.empty())
    name = findIgnoringCase(directoryOf(hostFileName(c, datapreisName)) + "DATANORM.001");
  std::uint64_t size = 0;
  // Serves as the test for existence; the size itself does not matter. ioError is not set on this
  // path.
  if (!fileSize(name, size)) {
    notes.push_back("keine DATANORM-Datei f\x81r die Preiseinheiten (--datanorm oder "
                    "DATANORM.001 daneben): Preise wie angegeben \x81" "bernommen");
    return false;
  }
  SourceSurvey survey;
  if (!surveySource(name, survey, ioError)) return false;
  LayoutVerdict v = detectLayout(survey, SupplierFile::datanorm);
  if (v.refused || v.layout == SupplierLayout::fixedWidth) {
    // name is a host name, while notes are kept in code page 437.
    notes.push_back("DATANORM-Datei " + utf8ToCp437(name) +
                    " ohne Preiseinheiten: Preise wie angegeben \x81" "bernommen");
    return false;
  }
  SupplierPlan plan;
  plan.layout = v.layout;
  plan.page = chosenPage(c, survey.census, false);
  SupplierLineReader reader(plan, 1024);
  TextFile text;
  text.setLineEnds(LineEnds::crOrLf);
  text.openForReading(name);
  SplitLine f;
  // The condition stores the state before each line, so after the loop ioError holds the error
  // that ended it, or 0 at the end of the file.
  while ((ioError = text.ioResult()) == 0 && !text.atEndOfFile()) {
    reader.read(text);
    std::string_view line = reader.line();
    if (line.size() < 2 || line[0] != 'A' || line[1] != ';') continue;
    splitFields(line, f);
    const RecordLayout& r = *recordLayout(v.layout, false, 'A');
    const std::string_view code = splitField(r, f, SupplierField::priceUnit);
    // DATANORM 4 gives a code, the other layout the quantity itself: "2" means 100 pieces in the
    // first and 2 in the second.
    const std::uint32_t unit = v.layout == SupplierLayout::datanorm4
                                   ? unitOfCode(code)
                                   : static_cast<std::uint32_t>(textToInteger(code).value);
    // An unknown code comes back as 0 and is entered as 1, which leaves the price as the file
    // gives it.
    units.add(splitField(r, f, SupplierField::number), unit > 0 ? unit : 1);
  }
  units.seal();
  text.closeText();
  // Asked again after closing, but an error from reading is not overwritten.
  if (ioError == 0) ioError = text.ioResult();
  return ioError == 0;
}

}  // namespace wolbrin
