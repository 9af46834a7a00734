// The nine converters between text files and the application's records, and
// the start and stop of the record database engine for the program run.
//
// Every converter opens, asks and closes in one fixed order and always comes
// back: a missing file or an unusable database is shown through the face as a
// conversion message, Esc at the question ends it quietly. A text-file (or
// entry-file) error is not shown: the converter closes its database, then its
// text file, and returns the error number in ioError; the caller must then end
// the program with that number (the full-screen program through its fatal
// error report, the batch command line with runtimeErrorText on stderr). The
// progress box is closed (kProgressClose) before such a return. Only a target
// that could not be created at the start (targetNotCreated) leaves the
// full-screen program running.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/conversion_ui.h"
#include "convert/records.h"

namespace wolbrin {

// How the converters turn their name arguments into host file names.
enum class NameForm {
  cp437,  // texts typed in the program: code page 437, "\" separators
  host,   // names from the command line: already the host's, used as given
};

// How a supplier file's bytes are read; automatic detects per file.
enum class SourceEncoding { automatic, cp437, cp850, cp1252, iso8859_15, utf8 };

// The text an export writes: the application's fixed-width lines, or CSV
// for spreadsheets (convert/field_text.h).
enum class ExportForm { fixed, csv };

// What an import does with an article its supplier file withdraws.
enum class WithdrawnArticles { keep, remove };

// A new price 10, 100 or 1000 times the stored one (or a tenth ...): held
// back as a likely price-unit mistake, or applied all the same.
enum class PriceJumps { hold, apply };

// Long texts (T records) of a DATANORM file: into lines 3 to 5 of the text
// block, or not at all (the lines stay as they are).
enum class LongTexts { store, none };

// How an import stores into its database (the engine's OpenMode of the same
// name, db/engine.h).
enum class RunMode {
  bulk,          // changes held in memory, each commit point undoable through the journal
  dryRun,        // a bulk run that keeps every file as it was (--dry-run)
  writeThrough,  // every change written as it is made, as the application does (--no-journal)
};

// Choices of a run beyond the application's own behaviour; the full-screen
// program keeps the defaults, the batch command line sets them from its flags.
struct RunOptions {
  SourceEncoding encoding = SourceEncoding::automatic;
  WithdrawnArticles withdrawn = WithdrawnArticles::keep;
  std::string datanormFile;  // price units for a DATPREIS file; empty: look beside it
  std::string discountFile;  // R records for discount groups; empty: DATANORM.RAB beside it
  PriceJumps priceJumps = PriceJumps::hold;
  LongTexts longTexts = LongTexts::store;
  bool lfLines = false;      // ASCII exchange imports: LF ends a line as CR does
  ExportForm exportForm = ExportForm::fixed;
  RunMode mode = RunMode::bulk;
  std::uint64_t memoryBudget = std::uint64_t{64} << 20;  // held changes of a bulk run or dry run
  // Set asynchronously (a signal); the run stops between two lines.
  const volatile std::sig_atomic_t* stopRequested = nullptr;
};

// The conversion state shared by all converters for the program run.
struct ConversionContext {
  explicit ConversionContext(ConversionUi& face, NameForm form = NameForm::cp437)
      : ui(face), names(form) {}
  ConversionUi& ui;
  NameForm names;
  RunOptions options;
  char vatKey = '3';                 // stored by the UNI-Elektro and DATANORM imports
  std::int16_t overwriteAnswer = 0;  // result of the last askExistingTarget
  // The work records and their twins keep their contents between lines and runs.
  ArticleRecord article, oldArticle;
  AddressRecord address, oldAddress;
  EntryRecord entry;
};

struct ConversionOutcome {
  ConversionMessageCode message = 0;  // the conversion message shown, 0 none
  // The file concerned and why, in plain words (code page 437), for the batch
  // command line's messages; the full-screen program shows only the message.
  std::string cause;
  bool cancelled = false;             // Esc at the question
  int ioError = 0;                    // text-file error that must end the program
  // ioError came from creating the export's text file or the entry import's
  // record file at the start, before anything was read or written (a missing
  // directory, no permission): the full-screen program shows it and goes
  // back to the menu instead of ending.
  bool targetNotCreated = false;
  std::uint32_t linesRead = 0;        // lines read (imports), index entries walked (exports)
  std::uint32_t recordsWritten = 0;   // lines written (exports), records written (entry import)
  std::uint32_t recordsAdded = 0;
  std::uint32_t recordsOverwritten = 0;  // also: changed in place (DATANORM B, DATAPREIS)
  std::uint32_t recordsLeftAlone = 0;
  std::uint32_t storeFailures = 0;  // failed addRecord, putRecord, addKey, deleteKey
  int stopSignal = 0;               // the signal that stopped the run between two lines
  std::uint32_t linesCommitted = 0;  // lines the database holds (imports): commit points
  // A failed commit put the database back to linesCommitted: the counts of
  // the lines after it were undone with them (imports).
  bool linesUndone = false;
  std::array<std::uint32_t, 15> countsAtCommit{};  // the counts of the last commit point
  bool previewOverBudget = false;  // a dry run held more than its memory budget
  std::uint16_t engineStop = 0;     // the engine number (disk full, damage) that ended the run
  std::vector<std::string> warnings;  // code page 437; exports name CR / Ctrl-Z texts
  std::uint32_t warningsDropped = 0;  // beyond kMaxWarnings, counted only

  // The supplier imports: what the file was and what its records did.
  std::string sourceFile;      // host name of the source, for the warning log beside it
  std::string sourceLayout;    // "DATANORM 4", ... (code page 437)
  std::string sourceEncoding;  // "CP850", "UTF-8", ...
  std::uint32_t withdrawn = 0;        // deletion records for stored articles
  std::uint32_t removed = 0;          // of these, removed with their keys
  std::uint32_t renumbered = 0;       // articles moved to a new number
  std::uint32_t pricesApplied = 0;
  std::uint32_t unusedLines = 0;      // record kinds the import does not use
  std::uint32_t unknownArticles = 0;  // records for articles not in the database
  // Per article, not per record: created by the run, and existing before it
  // and changed by it.
  std::uint32_t articlesNew = 0;
  std::uint32_t articlesChanged = 0;
  std::uint32_t pricesHeld = 0;            // price jumps held back
  std::uint32_t netPrices = 0;             // net prices computed from discounts
  std::uint32_t groupsWithoutDiscount = 0; // distinct discount groups the run found no discount for
  std::uint32_t longTexts = 0;             // articles whose lines 3 to 5 took a long text
  // Withdrawn articles, every one: "Zeile n: number \"short text\"" (code page 437).
  std::vector<std::string> withdrawnArticles;
  std::uint32_t warningCount() const {
    return static_cast<std::uint32_t>(warnings.size()) + warningsDropped;
  }

  // Keeps the first kMaxWarnings, so a database full of odd texts cannot make
  // the memory of a run grow with its size.
  static constexpr std::size_t kMaxWarnings = 1000;
  void warn(std::string text) {
    if (warnings.size() < kMaxWarnings) {
      warnings.push_back(std::move(text));
    } else {
      ++warningsDropped;
    }
  }
  // Puts notes on the whole file in front of the line warnings; the cap
  // still holds, the last ones go.
  void putNotesFirst(const std::vector<std::string>& notes) {
    if (notes.empty()) return;
    std::vector<std::string> all = notes;
    for (std::string& w : warnings) all.push_back(std::move(w));
    while (all.size() > kMaxWarnings) {
      all.pop_back();
      ++warningsDropped;
    }
    warnings = std::move(all);
  }
};

// initEngine(0x40004E20) at program start (its result is not looked at, the
// first database operation reports a failure); exitEngine before the end.
void startConversions();
void stopConversions();

// Imports: source text file name, target base name (directory + Artik_4,
// Debito_4 or Erfass_4.PTX). Exports: source base name (directory + Artik_4,
// Debito_4 or Erfass_4.PTK), text file name. Names in the context's NameForm.
ConversionOutcome importArticles(ConversionContext& c, std::string_view sourceName,
                                 std::string_view targetBaseName);
ConversionOutcome exportArticles(ConversionContext& c, std::string_view sourceBaseName,
                                 std::string_view textFileName);
ConversionOutcome importAddresses(ConversionContext& c, std::string_view sourceName,
                                  std::string_view targetBaseName);
ConversionOutcome exportAddresses(ConversionContext& c, std::string_view sourceBaseName,
                                  std::string_view textFileName);
ConversionOutcome importEntries(ConversionContext& c, std::string_view sourceName,
                                std::string_view targetFileName);
ConversionOutcome exportEntries(ConversionContext& c, std::string_view sourceFileName,
                                std::string_view textFileName);
ConversionOutcome importUniElektro(ConversionContext& c, std::string_view sourceName,
                                   std::string_view targetBaseName);
ConversionOutcome importDatanorm(ConversionContext& c, std::string_view sourceName,
                                 std::string_view targetBaseName);
ConversionOutcome importDatapreis(ConversionContext& c, std::string_view sourceName,
                                  std::string_view targetBaseName);

}  // namespace wolbrin
