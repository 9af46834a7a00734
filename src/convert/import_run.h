// The order every database import follows: learn the source's size, open it
// as text, open and check the database, ask (where the import asks), then one
// pass over the lines with the progress box, and close database then text.
#pragma once

#include <string>

#include "convert/frame.h"
#include "convert/run.h"

namespace wolbrin {

struct ImportKind {
  const char* title;
  std::uint64_t divisor;  // nominal bytes per line, for the line estimate
  ConversionMessageCode sourceMissing, databaseMissing, indexError;
  std::uint16_t recordLength;
  bool asks;  // askExistingTarget(1) before the progress box
};

// readLine(TextFile&) reads one line's fields and skips the rest of the line;
// storeLine(DatabaseHandle, ConversionOutcome&) stores what it gave.
template <typename ReadLine, typename StoreLine>
ConversionOutcome runImport(ConversionContext& c, const ImportKind& k, std::string_view sourceName,
                            std::string_view targetBaseName, ReadLine&& readLine,
                            StoreLine&& storeLine) {
  ConversionOutcome out;
  c.ui.setProgressTitle(k.title);
  const std::string source = hostFileName(c, sourceName);
  std::uint64_t size = 0;
  if (!fileSize(source, size)) {
    showMessage(c, out, k.sourceMissing);
    return out;
  }
  const std::uint64_t lineEstimate = size / k.divisor;
  TextFile text;
  text.openForReading(source);
  if (int e = text.ioResult()) {
    out.ioError = e;
    return out;
  }
  DatabaseHandle db;
  std::string dbName;
  ConversionMessageCode code = k.databaseMissing;
  if (databaseName(c, targetBaseName, dbName))
    code = openChecked(db, dbName, k.recordLength, k.databaseMissing, k.indexError);
  if (code != 0) {
    closeRunText(text, out);
    showMessage(c, out, code);
    return out;
  }
  if (k.asks) {
    c.overwriteAnswer = c.ui.askExistingTarget(kExistingRecords);
    if (c.overwriteAnswer == kAnswerEsc) {
      out.cancelled = true;
      closeRunDatabase(db, out);
      closeRunText(text, out);
      return out;
    }
  }
  c.ui.showProgress(kProgressOpen, 0);
  while (!text.atEndOfFile()) {
    readLine(text);
    if (int e = text.ioResult()) {
      abortRun(c, db, text, out, e);
      return out;
    }
    ++out.linesRead;
    c.ui.showProgress(progressPercent(out.linesRead, lineEstimate), out.linesRead);
    c.ui.showInputPosition(text.bytesRead(), size);
    storeLine(db, out);
  }
  if (int e = text.ioResult()) {
    abortRun(c, db, text, out, e);
    return out;
  }
  c.ui.showProgress(kProgressClose, 0);
  closeRunDatabase(db, out);
  closeRunText(text, out);
  return out;
}

}  // namespace wolbrin
