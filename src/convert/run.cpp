#include "convert/run.h"

namespace wolbrin {

void closeRunDatabase(DatabaseHandle& db, ConversionOutcome& out) {
  if (db.id == 0) return;
  closeDatabase(db);
  if (!dbStatus().ok) {
    ++out.storeFailures;
    out.warn("Datenbank nicht fehlerfrei geschlossen (Fehler " +
                           std::to_string(dbStatus().errorNumber) + ")");
  }
}

void storeFailed(ConversionOutcome& out, std::uint16_t number) {
  ++out.storeFailures;
  if (out.engineStop == 0 && endsRun(number)) out.engineStop = number;
}

void noteEngineStop(ConversionOutcome& out, const std::string& database, const char* unit,
                    std::uint32_t where) {
  // Code page 437: 0x84 ä.
  const char* what = out.engineStop == dberr::kShortWrite ? "Datentr\x84" "ger voll"
                                                          : "Datenbank besch\x84" "digt";
  out.cause = database + ": " + what + " (Fehler " + std::to_string(out.engineStop) +
              "), Lauf bei " + unit + " " + std::to_string(where) + " beendet";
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

// Opens the export's text file after the existence question: false when the
// export ends here (Esc, or an error noted in out).
bool openExportText(ConversionContext& c, TextFile& text, const std::string& name,
                    ConversionOutcome& out) {
  c.overwriteAnswer = 0;
  text.openForReading(name);
  if (text.ioResult() == 0) {
    c.overwriteAnswer = c.ui.askExistingTarget(kExistingAsciiFile);
    text.closeText();
    text.ioResult();
  }
  if (c.overwriteAnswer == kAnswerEsc) {
    out.cancelled = true;
    return false;
  }
  if (c.overwriteAnswer == 0)
    text.createText(name);
  else
    text.openForAppending(name);
  if (int e = text.ioResult()) {
    out.ioError = e;
    out.targetNotCreated = true;
    return false;
  }
  return true;
}

}  // namespace wolbrin
