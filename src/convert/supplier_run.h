// The pieces the three supplier imports share: learning the file's layout and
// code page before anything is stored (and refusing it), reading each line in
// code page 437, line-addressed warnings, the price of one quantity unit, and
// the store steps for withdrawn and renumbered articles.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/frame.h"
#include "convert/parsed_ahead.h"
#include "convert/supplier_source.h"
#include "encoding/code_page.h"

namespace wolbrin {

// What the survey of a source decided.
struct SupplierPlan {
  SupplierFile kind = SupplierFile::datanorm;
  SupplierLayout layout = SupplierLayout::fixedWidth;
  CodePage page = CodePage::cp437;
  std::vector<std::string> notes;  // warnings from before the first line (no V header ...)
};

// Surveys the source. False when the import ends here: the file was refused
// (the message is shown, out.message and out.cause set) or could not be read
// (out.ioError). A source that cannot be opened passes, so that the import's
// own "not found" message follows.
bool planSupplierRun(ConversionContext& c, SupplierFile kind, std::string_view sourceName,
                     ConversionMessageCode refusal, ConversionOutcome& out, SupplierPlan& plan);

// The code page --encoding names; false for automatic, where the source's
// census decides.
bool namedCodePage(SourceEncoding encoding, CodePage& page);

// Puts the plan's layout, code page and notes into the run's outcome.
void finishSupplierOutcome(const ConversionContext& c, std::string_view sourceName,
                           const SupplierPlan& plan, ConversionOutcome& out);

// A line of a supplier file as the store steps get it: converted to code
// page 437, with the characters that needed a fallback.
struct SupplierLine {
  std::string_view text;
  bool cut = false;  // longer than the reader's limit: the rest was skipped
  std::span<const Replacement> replaced;
};

// Reads one line at a time in code page 437: the raw bytes up to the line
// end (CR, LF or CR LF), converted, at most maxChars characters (the rest of
// a longer line is skipped).
class SupplierLineReader {
 public:
  SupplierLineReader(const SupplierPlan& plan, std::size_t maxChars);
  void read(TextFile& text);
  std::string_view line() const { return line_; }
  bool wasCut() const { return cut_; }
  const std::vector<Replacement>& replaced() const { return replaced_; }
  SupplierLine current() const { return {line_, cut_, replaced_}; }

 private:
  Cp437Converter converter_;
  std::size_t maxChars_, rawLimit_;
  bool first_ = true;
  bool cut_ = false;
  std::string raw_;        // rawLimit_ bytes, the line as read
  std::string converted_;  // the line converted, when it needs it
  std::string_view line_;  // into raw_ or converted_
  std::vector<Replacement> replaced_;
};

// The lines a second thread read and converted, handed over some hundreds at
// a time (parsed_ahead.h): their texts one after the other in one buffer that
// never grows, their fallbacks in one list, so that a batch once filled is
// filled again without allocating. The ";" records are split by the storing
// thread: handing their fields over cost more than splitting them there.
class SupplierBatch {
 public:
  explicit SupplierBatch(std::size_t maxChars);
  void clear();
  bool full() const {
    return lines_.size() == kLines || text_.capacity() - text_.size() < maxChars_;
  }
  std::size_t size() const { return lines_.size(); }
  // The line the reader read, staged to be kept.
  void stage(const SupplierLineReader& reader);
  void keep(std::uint64_t bytesRead);
  SupplierLine line(std::size_t i) const;
  std::uint64_t bytesRead(std::size_t i) const { return lines_[i].bytesRead; }

 private:
  static constexpr std::size_t kLines = 256;
  static constexpr std::size_t kTextBytes = std::size_t{64} << 10;
  struct Entry {
    std::uint32_t textAt = 0, textSize = 0, replacedAt = 0, replacedCount = 0;
    bool cut = false;
    std::uint64_t bytesRead = 0;
  };
  std::size_t maxChars_;
  std::string text_;  // kTextBytes + maxChars_ reserved
  std::vector<Replacement> replaced_;
  std::vector<Entry> lines_;
  Entry staged_;
};

// The pass over a supplier file's lines; storeLine(DatabaseHandle, const
// SupplierLine&, ConversionOutcome&) stores one. A bulk run reads and converts
// the lines on a second thread, which keeps the storing thread to the store
// steps; a write-through run reads each in turn, as it always did.
template <typename Target, typename StoreLine>
ConversionOutcome runSupplierLines(ConversionContext& c, const ImportKind& k,
                                   std::string_view sourceName, Target& target,
                                   const SupplierPlan& plan, std::size_t maxChars,
                                   StoreLine&& storeLine) {
  SupplierLineReader reader(plan, maxChars);
  if (c.options.mode == RunMode::writeThrough) {
    return runImportInto(
        c, k, sourceName, target, [&](TextFile& text) { reader.read(text); },
        [&](DatabaseHandle db, ConversionOutcome& out) { storeLine(db, reader.current(), out); });
  }
  return runImportAheadInto<SupplierBatch>(
      c, k, sourceName, target,
      [&reader](TextFile& text, SupplierBatch& batch) {
        reader.read(text);
        batch.stage(reader);
      },
      [maxChars] { return std::make_unique<SupplierBatch>(maxChars); }, storeLine);
}

// "Zeile n" and "Zeile n, Feld name" for warnings.
std::string lineRef(std::uint32_t line);
std::string fieldRef(std::uint32_t line, std::string_view field);

// One warning per replaced character, naming the line and the field.
template <typename FieldName>
void warnReplacements(const SupplierLine& l, std::uint32_t lineNo, FieldName&& fieldName,
                      ConversionOutcome& out);
std::string replacementText(const Replacement& r);

// The price text of one quantity unit: price as the file writes it (whole
// cents, or major units with "," or "."), divided by unit. At least two
// decimals and as many more as the value needs, at most five. False for a
// price that is not a number.
bool unitPriceText(std::string_view price, std::uint64_t unit, std::string& text);
// Its two steps: the price in units of 10^-5 (false: not a number), and the
// text of one quantity unit's price from that.
bool scaledPrice(std::string_view price, std::uint64_t& scaled);
std::string perUnitText(std::uint64_t scaled, std::uint64_t unit);

// priceText (price kind 1) or price (kinds 2 and 3) from a price text.
void applyPriceText(ArticleRecord& r, std::string_view text, char priceKind);

// The stored article into the work record; a failed read counts as a failed
// store operation.
bool readStored(DatabaseHandle db, RecordRef ref, ArticleRecord& work, ConversionOutcome& out);
// findKey on index 1: found, or failed (a read error, not a missing key).
RecordRef lookUp(DatabaseHandle db, std::string_view number, bool& found, bool& failed);

// Articles, not records: which records of the database the run created and
// which existing ones it changed (a bit per record number each), so that an
// article added and then given its match code counts once, as new.
class ArticleTally {
 public:
  void created(RecordRef ref, ConversionOutcome& out);
  // An existing article stored with other bytes than it had.
  void changed(RecordRef ref, ConversionOutcome& out);
  void removed(RecordRef ref);
  // Whether the run created or changed the record and has not removed it.
  bool touched(RecordRef ref) const { return test(created_, ref) || test(changed_, ref); }
  // The hook for the frame's store steps: added records and overwrites
  // (with the price-jump guard before them). line: the line being stored.
  StoreHook hook(ConversionContext& c, ConversionOutcome& out, std::uint32_t line);

  ConversionContext* context = nullptr;
  ConversionOutcome* outcome = nullptr;
  std::uint32_t lineNo = 0;
  std::uint32_t pricesChanged = 0;  // of existing articles, by the last overwrite
  RecordRef lastStored = 0;         // the record of the last add or overwrite

 private:
  static bool test(const std::vector<bool>& bits, RecordRef ref) {
    return ref < bits.size() && bits[ref];
  }
  static void set(std::vector<bool>& bits, RecordRef ref, bool on);
  std::vector<bool> created_, changed_;
};

// A deletion record: never creates or blanks an article. Counted; with the
// run option remove, the article's keys and record are deleted.
void withdrawArticle(ConversionContext& c, DatabaseHandle db, std::string_view number,
                     std::uint32_t lineNo, ConversionOutcome& out, ArticleTally* tally = nullptr);
// Moves an article to a new number when that number is free; warns otherwise.
void renumberArticle(ConversionContext& c, DatabaseHandle db, std::string_view from,
                     std::string_view to, std::uint32_t lineNo, ConversionOutcome& out);

// Price units of the articles of a delivery's DATANORM file, for DATPREIS 4
// blocks, which carry none: one entry (a hash of the number and the unit)
// per article, sorted once loaded.
class PriceUnits {
 public:
  void add(std::string_view number, std::uint32_t unit);
  void seal();
  // False when the article is not in the file.
  bool find(std::string_view number, std::uint32_t& unit) const;
  bool empty() const { return units_.empty(); }

 private:
  std::vector<std::pair<std::uint64_t, std::uint32_t>> units_;
};
// The host name of the DATANORM file given for the price units; empty when
// none was given.
std::string givenDatanormFile(const ConversionContext& c);
// False (with a warning in notes) when there is no usable DATANORM file.
bool loadPriceUnits(ConversionContext& c, std::string_view datapreisName, PriceUnits& units,
                    std::vector<std::string>& notes, int& ioError);

// --- template definitions

template <typename FieldName>
void warnReplacements(const SupplierLine& l, std::uint32_t lineNo, FieldName&& fieldName,
                      ConversionOutcome& out) {
  for (const Replacement& x : l.replaced) {
    if (x.position >= l.text.size()) break;
    out.warn(fieldRef(lineNo, fieldName(l.text, x.position)) + ": " + replacementText(x));
  }
}

}  // namespace wolbrin
