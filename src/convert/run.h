// Small steps shared by the converters' open-run-close order.
#pragma once

#include <span>
#include <string>

#include "convert/conversions.h"
#include "convert/field_text.h"
#include "convert/line_format.h"
#include "db/engine.h"
#include "encoding/text_file.h"

namespace wolbrin {

// Shows a conversion message with the cause noted before it, and notes it in
// the outcome.
inline void showMessage(ConversionContext& c, ConversionOutcome& out, ConversionMessageCode code) {
  c.ui.showMessageWithCause(code, out.cause);
  out.message = code;
}

// Closes the database of a run; a failure (pages or headers not written) is
// counted and named, the run's other results stand.
void closeRunDatabase(DatabaseHandle& db, ConversionOutcome& out);

// Closes the text file; its error, if any and none was noted before, becomes
// the outcome's ioError.
void closeRunText(TextFile& text, ConversionOutcome& out);

// A text-file error in the middle of a run: the progress box is closed, the
// database and then the text file, and the error is handed to the caller.
void abortRun(ConversionContext& c, DatabaseHandle& db, TextFile& text, ConversionOutcome& out,
              int ioError);
// The same for an import target (import_run.h): anything with close(out).
template <typename Target>
void abortRun(ConversionContext& c, Target& target, TextFile& text, ConversionOutcome& out,
              int ioError) {
  out.ioError = ioError;
  c.ui.showProgress(kProgressClose, 0);
  target.close(out);
  text.closeText();
  text.ioResult();
}

// The signal number that asks the run to stop between two lines, 0 while
// none did.
inline int stopRequest(const ConversionContext& c) {
  return c.options.stopRequested != nullptr ? static_cast<int>(*c.options.stopRequested) : 0;
}

// Whether an engine number leaves no hope for the next operation: the disk
// is full (10075) or a file is damaged (10470).
inline bool endsRun(std::uint16_t errorNumber) {
  return errorNumber == dberr::kShortWrite || errorNumber == dberr::kDamagedFile;
}

// Counts a failed engine operation (its number: dbStatus()'s by default); the
// first number that ends the run is kept in out.engineStop.
void storeFailed(ConversionOutcome& out, std::uint16_t number = dbStatus().errorNumber);

// The cause of an engine stop in plain words: the database, what the number
// means and where the run ended (unit "Zeile" or "Datensatz", its number).
void noteEngineStop(ConversionOutcome& out, const std::string& database, const char* unit,
                    std::uint32_t where);

// The existence question of an export (variant 2) and the opening of its text
// file: written beside the target, to take its place at the end (a copy of
// it first on answer 1, append). False when the export ends here: Esc
// (out.cancelled) or an error (out.ioError, with out.targetNotCreated).
bool openExportText(ConversionContext& c, TextFile& text, const std::string& name,
                    ConversionOutcome& out);
// A CSV export's first bytes: the byte-order mark and the header line,
// unless the lines are appended to a file that holds some already. Its
// error is left in text.ioResult().
void startCsvText(const ConversionContext& c, TextFile& text, const std::string& name,
                  std::span<const LineField> fields);
// One record's line of an export, without the line end: fixed-width (with
// badText(field) for a text holding CR or Ctrl-Z) or CSV by the run's form.
template <typename BadText>
void formatExportLine(const ConversionContext& c, const std::uint8_t* record,
                      std::span<const LineField> fields, std::string& line, BadText&& badText) {
  if (c.options.exportForm == ExportForm::csv)
    formatCsvLine(record, fields, line);
  else
    formatLine(record, fields, line, badText);
}
// The end of an export's text file: put in the target's place, unless the
// run stopped early (a stop request, the engine), when the old target stays.
void closeExportText(TextFile& text, ConversionOutcome& out);
// The old target stays as it was (a missing database, an error on the way).
void abandonExportText(TextFile& text);
// An export whose target is a file it reads: the new text is dropped before
// anything is written and the run ends as a target that cannot be created.
// False when cause is empty (the target is none of them).
bool refuseOwnFileTarget(TextFile& text, const std::string& cause, ConversionOutcome& out);

}  // namespace wolbrin
