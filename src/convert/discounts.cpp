/*
 * Turns a discount file's R records into steps per group and applies such steps to a list price.
 * loadDiscounts finds and surveys the file, reads it line by line, picks the field layout for each
 * R record and passes the kind and value through readDiscount into the table. netPrice works on
 * steps alone and knows nothing of the table, so a caller takes them from find or from a price
 * record. An absent default file leaves the table empty and unloaded.
 */
#include "convert/discounts.h"

#include "convert/causes.h"
#include "convert/run.h"
#include "convert/supplier_layouts.h"
#include "convert/supplier_run.h"
#include "platform/cp437.h"
#include "platform/host_path.h"

namespace wolbrin {

// Digits gather in v, and a separator starts the count of decimals. Kind 1 "55,5" gives 555 with
// one decimal and is padded to 5550; "5500" has no separator and stays 5500. d is written on
// success alone.
bool readDiscount(char kind, std::string_view value, Discount& d) {
  if (kind != '1' && kind != '2' && kind != '3') return false;
  const int decimals = kind == '2' ? 3 : 2;
  std::uint64_t v = 0;
  int after = -1;  // decimals seen after a separator; -1: none
  std::size_t digits = 0;
  for (char ch : value) {
    if (ch == ',' || ch == '.') {
      if (after >= 0) return false;
      after = 0;
      continue;
    }
    if (ch < '0' || ch > '9') return false;
    // Skipped after the digit test, so a stray letter here still refuses the value; surplus
    // decimals don't count towards the six digits.
    if (after >= decimals) continue;  // finer than the unit: dropped
    // Six digits padded by at most three zeros stay below 2^32, so the cast to value loses
    // nothing.
    if (++digits > 6) return false;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    if (after >= 0) ++after;
  }
  if (digits == 0) return false;
  if (after >= 0)
    for (int i = after; i < decimals; ++i) v *= 10;
  d.kind = kind;
  d.value = static_cast<std::uint32_t>(v);
  return true;
}

namespace {
// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 Wide;
}  // namespace

bool netPrice(std::uint64_t listScaled, std::span<const Discount> steps, std::uint64_t& netScaled) {
  // list * prod(num) / prod(den), exact in 128 bits for the three steps a
  // block or group brings (a group of more is cut to its first four).
  if (steps.size() > 4) steps = steps.first(4);
  Wide num = listScaled, den = 1;
  for (const Discount& d : steps) {
    switch (d.kind) {
      case '1':
        // The subtraction below is unsigned and would wrap; exactly 10000 passes and gives a net
        // price of 0.
        if (d.value > 10000) return false;
        num *= 10000 - d.value;
        den *= 10000;
        break;
      case '2':
        num *= d.value;
        den *= 1000;
        break;
      case '3':
        num *= 10000 + d.value;
        den *= 10000;
        break;
      default: return false;
    }
  }
  // Rounded half up to the cent: 1000 units of 10^-5.
  den *= 1000;
  // Adding half the divisor rounds half up: 99000 (0.99) less 50 % is 49.5 cents, stored as 50000.
  const Wide cents = (num + den / 2) / den;
  netScaled = static_cast<std::uint64_t>(cents) * 1000;
  return true;
}

const std::vector<Discount>* DiscountTable::find(std::string_view group) const {
  auto it = groups_.find(std::string(group));
  return it == groups_.end() ? nullptr : &it->second;
}

void DiscountTable::noteMissing(std::string_view group, ConversionOutcome& out) {
  if (missing_.insert(std::string(group)).second) ++out.groupsWithoutDiscount;
}

namespace {

// Keeps the slash so a file name can be appended; a bare name gives an empty string, hence a
// relative path.
std::string directoryOf(const std::string& hostName) {
  const std::size_t slash = hostName.rfind('/');
  return slash == std::string::npos ? std::string() : hostName.substr(0, slash + 1);
}

bool isLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// The R record of either version: DATANORM 4 has a flag field in front
// (R;;group;kind;value;text;), DATANORM 5 none (R;group;kind;value;text;).
const RecordLayout& discountLayout(SupplierLayout header, const SplitLine& f) {
  // "R;;0815;1;5500;" has the one-character kind in field 3, so the flag is in front;
  // "R;0815;1;5500;" has the value there.
  const bool flagInFront =
      header != SupplierLayout::datanorm5 && f.at(3).size() == 1 &&
      (f.at(1).empty() || (f.at(1).size() == 1 && isLetter(f.at(1)[0])));
  return *recordLayout(flagInFront ? SupplierLayout::datanorm4 : SupplierLayout::datanorm5, false,
                       'R');
}

}  // namespace

bool loadDiscounts(ConversionContext& c, std::string_view sourceName, DiscountTable& table,
                   std::vector<std::string>& notes, ConversionOutcome& refused) {
  std::string name;
  std::uint64_t size = 0;
  if (!c.options.discountFile.empty()) {
    name = findIgnoringCase(c.names == NameForm::cp437 ? hostName(c.options.discountFile)
                                                       : c.options.discountFile);
    if (!fileSize(name, size)) {
      refused.cause = sourceFileCause(name);
      showMessage(c, refused, kDatanormSourceMissing);
      return false;
    }
  } else {
    name = findIgnoringCase(directoryOf(hostFileName(c, sourceName)) + "DATANORM.RAB");
    // Returns before markLoaded, so loaded() tells an absent file from one without groups.
    if (!fileSize(name, size)) return true;  // no discount file: list prices only
  }
  SourceSurvey survey;
  int ioError = 0;
  if (!surveySource(name, survey, ioError)) {
    refused.ioError = ioError;
    return false;
  }
  SupplierLayout header = SupplierLayout::datanorm4;
  for (const std::string& l : survey.firstLines)
    if (l.compare(0, 6, "V;050;") == 0) header = SupplierLayout::datanorm5;
  SupplierPlan plan;
  plan.layout = header;
  plan.page = guessCodePage(survey.census, false);
  SupplierLineReader reader(plan, 1024);
  TextFile text;
  text.setLineEnds(LineEnds::crOrLf);
  text.openForReading(name);
  SplitLine f;
  std::uint32_t lineNo = 0, unreadable = 0;
  while ((ioError = text.ioResult()) == 0 && !text.atEndOfFile()) {
    reader.read(text);
    ++lineNo;
    const std::string_view line = reader.line();
    if (line.size() < 2 || line[0] != 'R' || line[1] != ';') continue;
    splitFields(line, f);
    const RecordLayout& r = discountLayout(header, f);
    const std::string_view group = splitField(r, f, SupplierField::discountGroup);
    const std::string_view kind = splitField(r, f, SupplierField::discountKind);
    Discount d;
    if (group.empty() || kind.size() != 1 ||
        !readDiscount(kind[0], splitField(r, f, SupplierField::discountValue), d)) {
      // Kind 0 is refused by readDiscount but not reported as unreadable.
      if (!(kind == "0")) ++unreadable;
      continue;
    }
    // Repeated records of a group append, becoming successive steps in file order.
    table.add(group, d);
  }
  text.closeText();
  // An error from the loop takes precedence over one from closing.
  if (ioError == 0) ioError = text.ioResult();
  if (ioError != 0) {
    refused.ioError = ioError;
    return false;
  }
  table.markLoaded();
  // Code page 437: 0x84 ä.
  if (table.size() == 0)
    notes.push_back("Rabattdatei " + utf8ToCp437(name) + " ohne lesbare R-S\x84tze (\";\"-Format)");
  else if (unreadable)
    notes.push_back("Rabattdatei " + utf8ToCp437(name) + ": " + std::to_string(unreadable) +
                    " R-S\x84tze nicht lesbar");
  return true;
}

}  // namespace wolbrin
