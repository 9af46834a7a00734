#include "convert/run.h"

namespace wolbrin {

void closeRunDatabase(DatabaseHandle& db, ConversionOutcome& out) {
  if (db.id == 0) return;
  closeDatabase(db);
  if (!dbStatus().ok) {
    ++out.storeFailures;
    out.warnings.push_back("Datenbank nicht fehlerfrei geschlossen (Fehler " +
                           std::to_string(dbStatus().errorNumber) + ")");
  }
}

void closeRunText(TextFile& text, ConversionOutcome& out) {
  text.closeText();
  int e = text.ioResult();
  if (e != 0 && out.ioError == 0) out.ioError = e;
}

void abortRun(ConversionContext& c, DatabaseHandle& db, TextFile& text, ConversionOutcome& out,
              int ioError) {
  out.ioError = ioError;
  c.ui.showProgress(kProgressClose, 0);
  closeRunDatabase(db, out);
  text.closeText();
  text.ioResult();
}

}  // namespace wolbrin
