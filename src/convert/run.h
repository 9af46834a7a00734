// Small steps shared by the converters' open-run-close order.
#pragma once

#include <string>

#include "convert/conversions.h"
#include "db/engine.h"
#include "encoding/text_file.h"

namespace wolbrin {

// Shows a conversion message and notes it in the outcome.
inline void showMessage(ConversionContext& c, ConversionOutcome& out, ConversionMessageCode code) {
  c.ui.showConversionMessage(code);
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

// The existence question of an export (variant 2) and the opening of its text
// file: created anew on answer 0, appended to on answer 1. False when the
// export ends here: Esc (out.cancelled) or an error (out.ioError).
bool openExportText(ConversionContext& c, TextFile& text, const std::string& name,
                    ConversionOutcome& out);

}  // namespace wolbrin
