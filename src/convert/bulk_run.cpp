#include "convert/bulk_run.h"

#include <cstring>
#include <iterator>
#include <tuple>
#include <string>

#include "convert/frame.h"
#include "convert/records.h"

namespace wolbrin {

namespace {

bool isBulk(const RunOptions& run) { return run.journal; }

constexpr std::uint32_t kPricesShown = 5;

// The counts that tell what the lines did to the database: those of a
// failed commit's lines go back with the lines. The failed store operations
// stay counted: they did fail.
using Count = std::uint32_t ConversionOutcome::*;
constexpr Count kLineCounts[] = {
    &ConversionOutcome::recordsAdded, &ConversionOutcome::recordsOverwritten,
    &ConversionOutcome::recordsLeftAlone, &ConversionOutcome::withdrawn,
    &ConversionOutcome::removed, &ConversionOutcome::renumbered,
    &ConversionOutcome::pricesApplied, &ConversionOutcome::unusedLines,
    &ConversionOutcome::unknownArticles, &ConversionOutcome::articlesNew,
    &ConversionOutcome::articlesChanged, &ConversionOutcome::pricesHeld,
    &ConversionOutcome::netPrices, &ConversionOutcome::groupsWithoutDiscount,
    &ConversionOutcome::longTexts};
static_assert(std::size(kLineCounts) == std::tuple_size_v<decltype(ConversionOutcome::countsAtCommit)>);

void noteCommitted(ConversionOutcome& out) {
  out.linesCommitted = out.linesRead;
  for (std::size_t i = 0; i < std::size(kLineCounts); ++i) out.countsAtCommit[i] = out.*kLineCounts[i];
}

void backToCommit(ConversionOutcome& out) {
  for (std::size_t i = 0; i < std::size(kLineCounts); ++i) out.*kLineCounts[i] = out.countsAtCommit[i];
}

std::string priceText(const ArticleRecord& r) {
  std::string s = formatNumber19(r.real(article::price));
  return std::string(s.substr(s.find_first_not_of(' ') == std::string::npos
                                  ? s.size()
                                  : s.find_first_not_of(' ')));
}

// The list price as stored (a text); "-" for none.
std::string listPrice(const ArticleRecord& r) {
  const std::string_view t = r.text(article::priceText);
  return t.empty() ? std::string("-") : std::string(t);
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

void lineStored(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out) {
  if (isBulk(run) && run.dryRun) {
    if (!out.previewOverBudget && heldBytes(db) > run.memoryBudget) out.previewOverBudget = true;
    return;
  }
  const bool committed = commitPoint(db);
  if (!dbStatus().ok) {
    if (out.engineStop == 0) out.engineStop = dbStatus().errorNumber;
    out.linesUndone = true;
    return;
  }
  if (committed) noteCommitted(out);
}

void notePreview(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out) {
  if (!isBulk(run) || !run.dryRun) return;
  if (out.previewOverBudget) {
    const std::uint64_t mib = std::uint64_t{1} << 20;
    // Code page 437: 0x84 ä, 0x8E Ä.
    out.warn("Probelauf h\x84lt " + std::to_string((heldBytes(db) + mib - 1) / mib) +
             " MiB im Speicher, mehr als --memory (" + std::to_string((run.memoryBudget + mib - 1) / mib) +
             " MiB): er h\x84lt alle \x8Enderungen bis zum Ende");
  }
  if (recordLength(db) != ArticleRecord::size) return;
  std::uint32_t changed = 0;
  ArticleRecord before, now;
  visitChangedRecords(db, [&](RecordRef, const std::uint8_t* was, const std::uint8_t* is) {
    std::memcpy(before.data(), was, ArticleRecord::size);
    std::memcpy(now.data(), is, ArticleRecord::size);
    // A deleted record taken again holds another article (or none) before.
    if (before.text(article::articleNumber) != now.text(article::articleNumber)) return;
    const bool sameNet = std::memcmp(was + article::price, is + article::price, 6) == 0;
    const bool sameList = before.text(article::priceText) == now.text(article::priceText);
    if (sameNet && sameList) return;
    if (++changed > kPricesShown) return;
    std::string shown = "Probelauf: Artikel \"" + std::string(now.text(article::articleNumber)) + "\":";
    if (!sameNet) shown += " Preis " + priceText(before) + " -> " + priceText(now);
    if (!sameList) {
      if (!sameNet) shown += ",";
      shown += " Preis (Liste) " + listPrice(before) + " -> " + listPrice(now);
    }
    out.warn(std::move(shown));
  });
  if (changed > 0) {
    out.warn("Probelauf: " + std::to_string(changed) + " Preise w\x81rden sich \x84ndern");
  }
}

void noteClosed(const RunOptions& run, const DbStatus& closed, ConversionOutcome& out) {
  if (!isBulk(run) || run.dryRun) return;
  if (out.linesUndone) return;
  if (closed.ok) {
    noteCommitted(out);  // the closing commit holds every line read
  } else {
    if (out.engineStop == 0) out.engineStop = closed.errorNumber;
    out.linesUndone = true;  // the last commit failed and was undone
  }
}

void noteHeldLines(const RunOptions& run, ConversionOutcome& out) {
  if (!isBulk(run) || run.dryRun || out.engineStop == 0) return;
  // Code page 437: 0x84 ä, 0x81 ü.
  out.cause += "; die Datenbank enth\x84lt die Zeilen bis " + std::to_string(out.linesCommitted);
  if (!out.linesUndone || out.linesCommitted == out.linesRead) return;
  backToCommit(out);
  out.cause += ", die Zeilen " + std::to_string(out.linesCommitted + 1) + " bis " +
               std::to_string(out.linesRead) + " sind zur\x81" "ckgenommen (die Zahlen gelten bis Zeile " +
               std::to_string(out.linesCommitted) + ")";
}

}  // namespace wolbrin
