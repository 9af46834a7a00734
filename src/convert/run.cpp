#include "convert/run.h"

#include "convert/causes.h"

#include "platform/cp437.h"
#include "platform/host_file.h"
#include "platform/leftover_files.h"
#include "platform/host_path.h"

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
  // After 10075 and then 10470, storeFailures has grown by 2 and engineStop stays 10075.
  if (out.engineStop == 0 && endsRun(number)) out.engineStop = number;
}

// Call it only once engineStop is set: any value but kShortWrite, 0 included, is worded as damage.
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
  // An error of this close is not noted, so out.ioError keeps the one that ended the run.
  text.closeText();
  text.ioResult();
}

namespace {

// The export's text goes beside its target and takes its place only at a
// good end, so the old file survives every failure. A target that is no
// plain file (a device, a pipe) is written in place, as is a file whose
// directory refuses new entries while the file itself may be written.
// The replacement files that killed exports of this target left beside it
// go before this one makes its own: named by the replacement rule, and open
// in no program (leftover_files.h). Their names, as warnings.
void removeLeftovers(const std::string& target, ConversionOutcome& out) {
  for (const std::string& name : leftoverReplacements(target)) {
    if (hostFileSystem().remove(name) == 0) {
      out.warn(utf8ToCp437(name) + ": \x81" "brig von einem abgebrochenen Export, entfernt");
    }
  }
}

int openExportTarget(TextFile& text, const std::string& name, bool append, ConversionOutcome& out) {
  const std::string target = followLinks(name);
  HostFileStatus st;
  const bool exists = hostFileSystem().status(target, st) == 0;
  if (!exists || st.regular) {
    removeLeftovers(target, out);
    if (append)
      text.appendReplacement(target);
    else
      text.createReplacement(target);
    const int e = text.ioResult();
    if (e == 0) return 0;
    if (!(exists && st.writable && e == kHostAccessDenied)) return e;
  }
  if (append)
    text.openForAppending(target);
  else
    text.createText(target);
  return text.ioResult();
}

}  // namespace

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
  if (int e = openExportTarget(text, name, c.overwriteAnswer != 0, out)) {
    out.ioError = e;
    out.targetNotCreated = true;
    out.cause = targetFileCause(name);
    return false;
  }
  return true;
}

void startCsvText(const ConversionContext& c, TextFile& text, const std::string& name,
                  std::span<const LineField> fields) {
  if (c.overwriteAnswer != 0) {
    HostFileStatus st;
    if (hostFileSystem().status(followLinks(name), st) == 0 && st.size > 0) return;
  }
  text.writeText(kUtf8Bom);
  text.writeText(csvHeader(fields));
  text.writeText("\r\n");
}

void closeExportText(TextFile& text, ConversionOutcome& out) {
  if (out.stopSignal != 0 || out.engineStop != 0) {
    abandonExportText(text);
    return;
  }
  closeRunText(text, out);
}

// True means the run is over and the caller must not write to the text. The outcome then has the
// same fields set as after a failed opening in openExportText().
bool refuseOwnFileTarget(TextFile& text, const std::string& cause, ConversionOutcome& out) {
  if (cause.empty()) return false;
  abandonExportText(text);
  out.ioError = kHostAccessDenied;
  out.targetNotCreated = true;
  out.cause = cause;
  return true;
}

// Takes no outcome, so an error here goes unnoted and the caller has to record why the run ended.
void abandonExportText(TextFile& text) {
  text.abandonText();
  text.ioResult();
}

}  // namespace wolbrin
