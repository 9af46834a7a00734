#include "convert/bulk_run.h"

#include <cstring>
#include <string>

#include "convert/frame.h"
#include "convert/records.h"

namespace wolbrin {

namespace {

bool isBulk(const RunOptions& run) { return run.journal; }

constexpr std::uint32_t kPricesShown = 5;

std::string priceText(const ArticleRecord& r) {
  std::string s = formatNumber19(r.real(article::price));
  return std::string(s.substr(s.find_first_not_of(' ') == std::string::npos
                                  ? s.size()
                                  : s.find_first_not_of(' ')));
}

}  // namespace

OpenOptions importOpenOptions(const RunOptions& run) {
  OpenOptions o;
  if (isBulk(run)) {
    o.bulkBudget = run.memoryBudget > 0 ? run.memoryBudget : 1;
    o.dryRun = run.dryRun;
  }
  return o;
}

void lineStored(DatabaseHandle db, ConversionOutcome& out) {
  const bool committed = commitPoint(db);
  if (!dbStatus().ok) {
    if (out.engineStop == 0) out.engineStop = dbStatus().errorNumber;
    return;
  }
  if (committed) out.linesCommitted = out.linesRead;
}

void notePreview(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out) {
  if (!isBulk(run) || !run.dryRun || recordLength(db) != ArticleRecord::size) return;
  std::uint32_t changed = 0;
  ArticleRecord before, now;
  visitChangedRecords(db, [&](RecordRef, const std::uint8_t* was, const std::uint8_t* is) {
    std::memcpy(before.data(), was, ArticleRecord::size);
    std::memcpy(now.data(), is, ArticleRecord::size);
    // A deleted record taken again holds another article (or none) before.
    if (before.text(article::articleNumber) != now.text(article::articleNumber)) return;
    const bool samePrice =
        std::memcmp(was + article::price, is + article::price, 6) == 0 &&
        before.text(article::priceText) == now.text(article::priceText);
    if (samePrice) return;
    if (++changed > kPricesShown) return;
    out.warn("Probelauf: Artikel \"" + std::string(now.text(article::articleNumber)) +
             "\": Preis " + priceText(before) + " -> " + priceText(now));
  });
  if (changed > 0) {
    out.warn("Probelauf: " + std::to_string(changed) + " Preise w\x81rden sich \x84ndern");
  }
}

void noteClosed(const RunOptions& run, const DbStatus& closed, ConversionOutcome& out) {
  if (!isBulk(run) || run.dryRun) return;
  if (closed.ok) {
    if (out.engineStop == 0) out.linesCommitted = out.linesRead;
  } else if (out.engineStop == 0) {
    out.engineStop = closed.errorNumber;  // the last commit failed and was undone
  }
}

void noteHeldLines(const RunOptions& run, ConversionOutcome& out) {
  if (!isBulk(run) || run.dryRun || out.engineStop == 0) return;
  // Code page 437: 0x84 ä.
  out.cause += "; die Datenbank enth\x84lt die Zeilen bis " + std::to_string(out.linesCommitted);
}

}  // namespace wolbrin
