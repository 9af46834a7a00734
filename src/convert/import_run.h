// The order every import follows: learn the source's size, open it as text,
// open the target (and ask, where the import asks), then one pass over the
// lines with the progress box, and close the target, then the text. The pass
// ends early, between two lines, when a signal asks for a stop or the engine
// says stop (disk full, damage); either way the files close as at the end.
#pragma once

#include <string>
#include <type_traits>

#include "convert/causes.h"
#include "convert/bulk_run.h"
#include "convert/frame.h"
#include "convert/new_database.h"
#include "convert/price_preview.h"
#include "convert/run.h"

namespace wolbrin {

struct ImportKind {
  const char* title;
  std::uint64_t divisor;  // nominal bytes per line, for the line estimate
  ConversionMessageCode sourceMissing, databaseMissing, indexError;
  std::uint16_t recordLength;
  bool asks;  // askExistingTarget(1) before the progress box
  LineEnds lineEnds = LineEnds::cr;
  // A missing database may be made empty first (new_database.h); not for
  // an import that only changes stored records.
  bool offersNewDatabase = true;
};

// The target of the database imports: opened and checked, then the question.
class DatabaseTarget {
 public:
  DatabaseTarget(const ImportKind& kind, std::string_view baseName)
      : kind_(kind), baseName_(baseName) {}
  // 0 to go on; otherwise the message to show once the text file is closed.
  // Esc at the question: out.cancelled, with the database closed again.
  ConversionMessageCode open(ConversionContext& c, ConversionOutcome& out) {
    ConversionMessageCode code = kind_.databaseMissing;
    run_ = &c.options;
    if (databaseName(c, baseName_, name_)) {
      code = openDatabaseOf(c, out);
      if (code == kind_.databaseMissing && dbStatus().errorNumber == dberr::kNotFound &&
          kind_.offersNewDatabase) {
        const NewDatabase made = offerNewDatabase(c, name_, kind_.recordLength, out);
        if (made == NewDatabase::declined) return 0;
        if (made == NewDatabase::made) code = openDatabaseOf(c, out);
      }
    } else {
      out.cause = unmappableNameCause(baseName_);
    }
    if (code != 0) return code;
    if (kind_.asks) {
      c.overwriteAnswer = c.ui.askExistingTarget(kExistingRecords);
      if (c.overwriteAnswer == kAnswerEsc) {
        out.cancelled = true;
        close(out);
      }
    }
    return 0;
  }
  DatabaseHandle handle() const { return db_; }
  const std::string& name() const { return name_; }
  void close(ConversionOutcome& out) {
    if (db_.id != 0 && run_ && run_->mode == RunMode::dryRun) {
      noteHeldBeyondBudget(*run_, db_, out);
      notePriceChanges(db_, out);
    }
    closeRunDatabase(db_, out);
    if (run_) noteClosed(*run_, dbStatus(), out);
  }
  void lineDone(ConversionOutcome& out) { lineStored(*run_, db_, out); }

 private:
  ConversionMessageCode openDatabaseOf(ConversionContext& c, ConversionOutcome& out) {
    return openChecked(db_, name_, kind_.recordLength, kind_.databaseMissing, kind_.indexError,
                       out.cause, importOpenOptions(c.options));
  }

  const ImportKind& kind_;
  std::string_view baseName_;
  std::string name_;
  DatabaseHandle db_;
  const RunOptions* run_ = nullptr;
};

// The lines of a run read from the text file in turn, each when its turn
// comes: readLine(TextFile&) reads one line's fields and skips the rest.
template <typename ReadLine>
class TextLines {
 public:
  explicit TextLines(ReadLine& readLine) : readLine_(readLine) {}
  void start(TextFile& text) { text_ = &text; }
  // false at the end of the text.
  bool more() { return !text_->atEndOfFile(); }
  // Reads the next line; false at a read error.
  bool take() {
    readLine_(*text_);
    error_ = text_->ioResult();
    return error_ == 0;
  }
  std::uint64_t bytesRead() const { return text_->bytesRead(); }
  // The text-file error that ended the pass, 0 none.
  int error(bool /*wholeText*/) { return error_ != 0 ? error_ : text_->ioResult(); }
  void stop() {}

 private:
  ReadLine& readLine_;
  TextFile* text_ = nullptr;
  int error_ = 0;
};

// The skeleton of every import. lines: start(TextFile&), more() (false at
// the end of the text), take() (the next line; false at a read error),
// bytesRead(), error(wholeText) and stop() (the text is no longer touched);
// storeLine(target.handle(), ConversionOutcome&) stores the line taken, and
// notes a file error of the target in out.ioError.
template <typename Target, typename Lines, typename StoreLine>
ConversionOutcome runImportLines(ConversionContext& c, const ImportKind& k,
                                 std::string_view sourceName, Target& target, Lines& lines,
                                 StoreLine&& storeLine) {
  ConversionOutcome out;
  c.ui.setProgressTitle(k.title);
  const std::string source = hostFileName(c, sourceName);
  std::uint64_t size = 0;
  if (!fileSize(source, size)) {
    out.cause = sourceFileCause(source);
    showMessage(c, out, k.sourceMissing);
    return out;
  }
  const std::uint64_t lineEstimate = size / k.divisor;
  TextFile text;
  text.setLineEnds(k.lineEnds);
  text.openForReading(source);
  if (int e = text.ioResult()) {
    out.ioError = e;
    return out;
  }
  if (ConversionMessageCode code = target.open(c, out)) {
    closeRunText(text, out);
    showMessage(c, out, code);
    return out;
  }
  if (out.cancelled || out.ioError != 0) {
    closeRunText(text, out);
    return out;
  }
  c.ui.showProgress(kProgressOpen, 0);
  text.setStopFlag(c.options.stopRequested);
  lines.start(text);
  bool wholeText = false;
  for (;;) {
    if (!lines.more()) {
      if (int s = stopRequest(c)) {  // the lines ended at the stop, not the text
        out.stopSignal = s;
        break;
      }
      wholeText = true;
      break;
    }
    if (int s = stopRequest(c)) {  // the line counts as not read
      out.stopSignal = s;
      break;
    }
    if (!lines.take()) break;
    if (int s = stopRequest(c)) {  // it came while the line was read: not stored
      out.stopSignal = s;
      break;
    }
    ++out.linesRead;
    c.ui.showProgress(progressPercent(out.linesRead, lineEstimate), out.linesRead);
    c.ui.showInputPosition(lines.bytesRead(), size);
    storeLine(target.handle(), out);
    if (out.ioError != 0) {
      lines.stop();
      abortRun(c, target, text, out, out.ioError);
      return out;
    }
    if constexpr (requires { target.lineDone(out); }) target.lineDone(out);
    if (out.engineStop != 0) break;
  }
  lines.stop();
  if (int e = lines.error(wholeText)) {
    abortRun(c, target, text, out, e);
    return out;
  }
  c.ui.showProgress(kProgressClose, 0);
  target.close(out);
  closeRunText(text, out);
  return out;
}

// readLine(TextFile&) reads one line's fields and skips the rest of the line;
// storeLine(target.handle(), ConversionOutcome&) stores what it gave, and
// notes a file error of the target in out.ioError.
template <typename Target, typename ReadLine, typename StoreLine>
ConversionOutcome runImportInto(ConversionContext& c, const ImportKind& k,
                                std::string_view sourceName, Target& target,
                                ReadLine&& readLine, StoreLine&& storeLine) {
  TextLines<std::remove_reference_t<ReadLine>> lines(readLine);
  return runImportLines(c, k, sourceName, target, lines, storeLine);
}

// After a database import: the cause of an engine stop, with the lines the
// database holds.
inline void noteImportEnd(ConversionContext& c, const DatabaseTarget& target,
                          ConversionOutcome& out) {
  if (out.engineStop != 0) noteEngineStop(out, target.name(), "Zeile", out.linesRead);
  noteHeldLines(c.options, out);
}

// The database imports: storeLine(DatabaseHandle, ConversionOutcome&).
template <typename ReadLine, typename StoreLine>
ConversionOutcome runImport(ConversionContext& c, const ImportKind& k, std::string_view sourceName,
                            std::string_view targetBaseName, ReadLine&& readLine,
                            StoreLine&& storeLine) {
  DatabaseTarget target(k, targetBaseName);
  ConversionOutcome out = runImportInto(c, k, sourceName, target, readLine, storeLine);
  noteImportEnd(c, target, out);
  return out;
}

}  // namespace wolbrin
