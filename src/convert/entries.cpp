// The Erfassen import and export: ASCII lines to and from headerless files
// of 84-byte entry records. No database takes part.
#include <optional>
#include <string>

#include "convert/causes.h"
#include "convert/exchange_source.h"
#include "convert/frame.h"
#include "convert/import_run.h"
#include "convert/line_format.h"
#include "convert/record_file.h"
#include "convert/run.h"

namespace wolbrin {

namespace {

// The end of the entry export, in the order of every run: the progress box,
// the record file, then the text file, which takes the target's place only
// when no error came first. An error without a cause is the record file's.
void finishEntryExport(ConversionContext& c, RecordFile& records, const std::string& source,
                       TextFile& text, int err, ConversionOutcome& out) {
  c.ui.showProgress(kProgressClose, 0);
  const int closeErr = records.close();
  if (err == 0) err = closeErr;
  if (err != 0) {
    out.ioError = err;
    if (out.cause.empty()) out.cause = fileErrorCause(source);
    abandonExportText(text);
    return;
  }
  closeExportText(text, out);
}

// The entry import's target, the record file Erfass_4.PTX: asked about when
// it exists, then created anew (answer 0) or appended to (answer 1).
class EntryFileTarget {
 public:
  explicit EntryFileTarget(std::string_view fileName) : fileName_(fileName) {}
  ConversionMessageCode open(ConversionContext& c, ConversionOutcome& out) {
    const std::string& name = name_ = hostFileName(c, fileName_);
    c.overwriteAnswer = 0;
    {
      RecordFile probe(EntryRecord::size);
      if (probe.openForReading(name) == 0) {
        probe.close();
        c.overwriteAnswer = c.ui.askExistingTarget(kExistingEntryFile);
      }
    }
    if (c.overwriteAnswer == kAnswerEsc) {
      out.cancelled = true;
      return 0;
    }
    const int err =
        c.overwriteAnswer == 1 ? records_.openForAppending(name) : records_.create(name);
    if (err != 0) {
      out.ioError = err;
      out.targetNotCreated = true;
      out.cause = targetFileCause(name);
    }
    return 0;
  }
  RecordFile& handle() { return records_; }
  // A write error of the record file, named for the batch.
  void failed(int err, ConversionOutcome& out) {
    out.ioError = err;
    out.cause = fileErrorCause(name_);
  }
  void close(ConversionOutcome& out) {
    const int err = records_.close();
    if (err != 0 && out.ioError == 0) failed(err, out);
  }

 private:
  std::string_view fileName_;
  std::string name_;  // the host name, once opened
  RecordFile records_{EntryRecord::size};
};

}  // namespace

ConversionOutcome importEntries(ConversionContext& c, std::string_view sourceName,
                                std::string_view targetFileName) {
  // The divisor leaves out the line end, so the progress ends near 98 %.
  c.ui.setProgressTitle(" Import Erfassen ");
  ConversionOutcome refused;
  ExchangePlan plan;
  if (!planExchangeRun(c, ExchangeLayout::entries, sourceName, refused, plan)) return refused;
  const ImportKind kind{" Import Erfassen ", 117, kEntrySourceMissing, 0, 0, 0, false, plan.ends};
  EntryFileTarget target(targetFileName);
  EntryRecord& work = c.entry;
  std::optional<ExchangeLineReader> converted;
  if (plan.page != CodePage::cp437) converted.emplace(plan.page, lineWidth(entryLine()));
  ConversionOutcome out = runImportInto(
      c, kind, sourceName, target,
      [&](TextFile& text) {
        if (!converted) {
          readLine(text, work.data(), entryLine());
          text.skipLine();
          return;
        }
        converted->read(text);
        readLine(converted->line(), work.data(), entryLine());
      },
      [&](RecordFile& records, ConversionOutcome& o) {
        if (converted) warnLineReplacements(converted->replaced(), entryLine(), o.linesRead, o);
        if (int e = records.write(work.data()))
          target.failed(e, o);
        else
          ++o.recordsWritten;
      });
  finishExchangeOutcome(c, sourceName, plan, out);
  return out;
}

ConversionOutcome exportEntries(ConversionContext& c, std::string_view sourceFileName,
                                std::string_view textFileName) {
  ConversionOutcome out;
  c.ui.setProgressTitle(" Export Erfassen ");
  const std::string target = hostFileName(c, textFileName);
  TextFile text;
  if (!openExportText(c, text, target, out)) return out;
  RecordFile records(EntryRecord::size);
  const std::string source = hostFileName(c, sourceFileName);
  if (records.openForReading(source) != 0) {
    abandonExportText(text);
    out.cause = sourceFileCause(source);
    showMessage(c, out, kEntryFileMissing);
    return out;
  }
  if (refuseOwnFileTarget(text, ownFileTargetCause(target, {source}), out)) {
    records.close();
    return out;
  }
  int err = 0;
  if (c.options.exportForm == ExportForm::csv) {
    startCsvText(c, text, target, entryLine());
    err = text.ioResult();
    if (err != 0) out.cause = fileErrorCause(target);
  }
  const std::uint64_t total = records.recordCount();
  c.ui.showProgress(kProgressOpen, 0);
  EntryRecord& work = c.entry;
  std::string line;
  while (err == 0 && records.read(work.data(), err)) {
    if (int s = stopRequest(c)) {
      out.stopSignal = s;
      break;
    }
    const std::uint32_t lineNo = out.recordsWritten + 1;
    formatExportLine(c, work.data(), entryLine(), line, [&](const LineField& f) {
      out.warn("Erfassen-Datensatz " + std::to_string(lineNo) + ": Feld " + f.name +
               " enth\x84" "lt CR oder Ctrl-Z");
    });
    line += "\r\n";
    text.writeText(line);
    err = text.ioResult();
    if (err != 0) {
      out.cause = fileErrorCause(target);
      break;
    }
    ++out.recordsWritten;
    ++out.linesRead;
    c.ui.showProgress(progressPercent(out.recordsWritten, total), out.recordsWritten);
  }
  finishEntryExport(c, records, source, text, err, out);
  return out;
}

}  // namespace wolbrin
