// The Erfassen import and export: ASCII lines to and from headerless files
// of 84-byte entry records. No database takes part.
#include <string>

#include "convert/frame.h"
#include "convert/line_format.h"
#include "convert/record_file.h"
#include "convert/run.h"

namespace wolbrin {

namespace {

// The end of an entry run, in the order of every run: the progress box, the
// record file, then the text file; the first file error ends the program.
void finishEntryRun(ConversionContext& c, RecordFile& records, TextFile& text, int err,
                    ConversionOutcome& out) {
  c.ui.showProgress(kProgressClose, 0);
  const int closeErr = records.close();
  if (err == 0) err = closeErr;
  if (err != 0) {
    out.ioError = err;
    text.closeText();
    text.ioResult();
    return;
  }
  closeRunText(text, out);
}

}  // namespace

ConversionOutcome importEntries(ConversionContext& c, std::string_view sourceName,
                                std::string_view targetFileName) {
  ConversionOutcome out;
  c.ui.setProgressTitle(" Import Erfassen ");
  const std::string source = hostFileName(c, sourceName);
  std::uint64_t size = 0;
  if (!fileSize(source, size)) {
    showMessage(c, out, kEntrySourceMissing);
    return out;
  }
  // The divisor leaves out the line end, so the progress ends near 98 %.
  const std::uint64_t lineEstimate = size / 117;
  TextFile text;
  text.openForReading(source);
  if (int e = text.ioResult()) {
    out.ioError = e;
    return out;
  }
  const std::string target = hostFileName(c, targetFileName);
  c.overwriteAnswer = 0;
  {
    RecordFile probe(EntryRecord::size);
    if (probe.openForReading(target) == 0) {
      probe.close();
      c.overwriteAnswer = c.ui.askExistingTarget(kExistingEntryFile);
    }
  }
  if (c.overwriteAnswer == kAnswerEsc) {
    out.cancelled = true;
    closeRunText(text, out);
    return out;
  }
  RecordFile records(EntryRecord::size);
  int err = c.overwriteAnswer == 1 ? records.openForAppending(target) : records.create(target);
  if (err != 0) {
    out.ioError = err;
    text.closeText();
    text.ioResult();
    return out;
  }
  c.ui.showProgress(kProgressOpen, 0);
  EntryRecord& work = c.entry;
  while (!text.atEndOfFile()) {
    readLine(text, work.data(), entryLine());
    text.skipLine();
    err = text.ioResult();
    if (err == 0) {
      ++out.linesRead;
      c.ui.showProgress(progressPercent(out.linesRead, lineEstimate), out.linesRead);
      c.ui.showInputPosition(text.bytesRead(), size);
      err = records.write(work.data());
      if (err == 0) ++out.recordsWritten;
    }
    if (err != 0) break;
  }
  if (err == 0) err = text.ioResult();
  finishEntryRun(c, records, text, err, out);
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
  if (records.openForReading(hostFileName(c, sourceFileName)) != 0) {
    closeRunText(text, out);
    showMessage(c, out, kEntryFileMissing);
    return out;
  }
  const std::uint64_t total = records.recordCount();
  c.ui.showProgress(kProgressOpen, 0);
  EntryRecord& work = c.entry;
  std::string line;
  int err = 0;
  while (records.read(work.data(), err)) {
    const std::uint32_t lineNo = out.recordsWritten + 1;
    formatLine(work.data(), entryLine(), line, [&](const LineField& f) {
      out.warn("Erfassen-Datensatz " + std::to_string(lineNo) + ": Feld " + f.name +
               " enth\x84" "lt CR oder Ctrl-Z");
    });
    line += "\r\n";
    text.writeText(line);
    err = text.ioResult();
    if (err != 0) break;
    ++out.recordsWritten;
    ++out.linesRead;
    c.ui.showProgress(progressPercent(out.recordsWritten, total), out.recordsWritten);
  }
  finishEntryRun(c, records, text, err, out);
  return out;
}

}  // namespace wolbrin
