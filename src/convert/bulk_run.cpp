/*
 * Keeps an import's outcome in step with what its database has committed. After each stored line
 * lineStored reaches a commit point, and a commit that succeeds copies the line number and the
 * counts into the outcome as a snapshot. noteClosed does the same for the closing commit.
 * noteHeldLines must run after it, because it reads engineStop and linesUndone, and goes back to
 * the snapshot when later lines were lost.
 */
#include "convert/bulk_run.h"

#include <iterator>
#include <tuple>
#include <string>

#include "convert/frame.h"

namespace wolbrin {

namespace {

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
// The loops below pair table and countsAtCommit by position, so a count added on one side alone
// would run past the snapshot or leave a slot unused.
static_assert(std::size(kLineCounts) == std::tuple_size_v<decltype(ConversionOutcome::countsAtCommit)>);

void noteCommitted(ConversionOutcome& out) {
  out.linesCommitted = out.linesRead;
  for (std::size_t i = 0; i < std::size(kLineCounts); ++i) out.countsAtCommit[i] = out.*kLineCounts[i];
}

void backToCommit(ConversionOutcome& out) {
  for (std::size_t i = 0; i < std::size(kLineCounts); ++i) out.*kLineCounts[i] = out.countsAtCommit[i];
}

}  // namespace

OpenOptions importOpenOptions(const RunOptions& run) {
  OpenOptions o;
  if (run.mode != RunMode::writeThrough) {
    o.mode = run.mode == RunMode::dryRun ? OpenMode::dryRun : OpenMode::bulk;
    o.bulkBudget = run.memoryBudget > 0 ? run.memoryBudget : 1;
  }
  return o;
}

void lineStored(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out) {
  if (run.mode == RunMode::dryRun) {
    if (!out.previewOverBudget && heldBytes(db) > run.memoryBudget) out.previewOverBudget = true;
    return;
  }
  const bool committed = commitPoint(db);
  if (!dbStatus().ok) {
    if (out.engineStop == 0) out.engineStop = dbStatus().errorNumber;
    out.linesUndone = true;
    return;
  }
  // With a good status but no commit made, the snapshot stays at the earlier line.
  if (committed) noteCommitted(out);
}

void noteHeldBeyondBudget(const RunOptions& run, DatabaseHandle db, ConversionOutcome& out) {
  if (!out.previewOverBudget) return;
  // Sizes are rounded up to whole MiB: one byte over a budget of 64 MiB shows as 65 against 64.
  const std::uint64_t mib = std::uint64_t{1} << 20;
  // Code page 437: 0x84 ä, 0x8E Ä.
  out.warn("Probelauf h\x84lt " + std::to_string((heldBytes(db) + mib - 1) / mib) +
           " MiB im Speicher, mehr als --memory (" + std::to_string((run.memoryBudget + mib - 1) / mib) +
           " MiB): er h\x84lt alle \x8Enderungen bis zum Ende");
}

void noteClosed(const RunOptions& run, const DbStatus& closed, ConversionOutcome& out) {
  if (run.mode != RunMode::bulk) return;
  // A commit already failed in lineStored, so a good close must not count the undone lines as
  // held.
  if (out.linesUndone) return;
  if (closed.ok) {
    noteCommitted(out);  // the closing commit holds every line read
  } else {
    if (out.engineStop == 0) out.engineStop = closed.errorNumber;
    out.linesUndone = true;  // the last commit failed and was undone
  }
}

void noteHeldLines(const RunOptions& run, ConversionOutcome& out) {
  if (run.mode != RunMode::bulk || out.engineStop == 0) return;
  // Code page 437: 0x84 ä, 0x81 ü.
  out.cause += "; die Datenbank enth\x84lt die Zeilen bis " + std::to_string(out.linesCommitted);
  if (!out.linesUndone || out.linesCommitted == out.linesRead) return;
  backToCommit(out);
  out.cause += ", die Zeilen " + std::to_string(out.linesCommitted + 1) + " bis " +
               std::to_string(out.linesRead) + " sind zur\x81" "ckgenommen (die Zahlen gelten bis Zeile " +
               std::to_string(out.linesCommitted) + ")";
}

}  // namespace wolbrin
