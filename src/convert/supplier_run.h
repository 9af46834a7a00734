// The pieces the three supplier imports share: learning the file's layout and
// code page before anything is stored (and refusing it), reading each line in
// code page 437, line-addressed warnings, the price of one quantity unit, and
// the store steps for withdrawn and renumbered articles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/frame.h"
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

// Puts the plan's layout, code page and notes into the run's outcome.
void finishSupplierOutcome(const ConversionContext& c, std::string_view sourceName,
                           const SupplierPlan& plan, ConversionOutcome& out);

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

 private:
  Cp437Converter converter_;
  std::size_t maxChars_, rawLimit_;
  bool first_ = true;
  bool cut_ = false;
  std::string raw_, line_;
  std::vector<Replacement> replaced_;
};

// "Zeile n" and "Zeile n, Feld name" for warnings.
std::string lineRef(std::uint32_t line);
std::string fieldRef(std::uint32_t line, std::string_view field);

// One warning per replaced character, naming the line and the field.
template <typename FieldName>
void warnReplacements(const SupplierLineReader& r, std::uint32_t lineNo, FieldName&& fieldName,
                      ConversionOutcome& out);
std::string replacementText(const Replacement& r);

// The price text of one quantity unit: price as the file writes it (whole
// cents, or major units with "," or "."), divided by unit. At least two
// decimals and as many more as the value needs, at most five. False for a
// price that is not a number.
bool unitPriceText(std::string_view price, std::uint64_t unit, std::string& text);

// priceText (price kind 1) or price (kinds 2 and 3) from a price text.
void applyPriceText(ArticleRecord& r, std::string_view text, char priceKind);

// The stored article into the work record; a failed read counts as a failed
// store operation.
bool readStored(DatabaseHandle db, RecordRef ref, ArticleRecord& work, ConversionOutcome& out);
// findKey on index 1: found, or failed (a read error, not a missing key).
RecordRef lookUp(DatabaseHandle db, std::string_view number, bool& found, bool& failed);

// A deletion record: never creates or blanks an article. Counted; with the
// run option remove, the article's keys and record are deleted.
void withdrawArticle(ConversionContext& c, DatabaseHandle db, std::string_view number,
                     std::uint32_t lineNo, ConversionOutcome& out);
// Moves an article to a new number when that number is free; warns otherwise.
void renumberArticle(ConversionContext& c, DatabaseHandle db, std::string_view from,
                     std::string_view to, std::uint32_t lineNo, ConversionOutcome& out);

// Price units of a delivery's articles (only those not priced per 1), read
// from its DATANORM file, for DATPREIS blocks without a unit of their own.
using PriceUnits = std::unordered_map<std::string, std::uint32_t>;
// False (with a warning in notes) when there is no usable DATANORM file.
// The host name of the DATANORM file given for the price units; empty when
// none was given.
std::string givenDatanormFile(const ConversionContext& c);
bool loadPriceUnits(ConversionContext& c, std::string_view datapreisName, PriceUnits& units,
                    std::vector<std::string>& notes, int& ioError);

// --- template definitions

template <typename FieldName>
void warnReplacements(const SupplierLineReader& r, std::uint32_t lineNo, FieldName&& fieldName,
                      ConversionOutcome& out) {
  for (const Replacement& x : r.replaced()) {
    if (x.position >= r.line().size()) break;
    out.warn(fieldRef(lineNo, fieldName(r.line(), x.position)) + ": " + replacementText(x));
  }
}

}  // namespace wolbrin
