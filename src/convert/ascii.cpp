// The ASCII article and address imports and exports: one fixed-width line
// per record, in the field order of the line tables.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/exchange_source.h"
#include "convert/frame.h"
#include "convert/import_run.h"
#include "convert/line_format.h"
#include "convert/parsed_ahead.h"
#include "convert/price_guard.h"
#include "convert/run.h"

namespace wolbrin {
namespace {

struct AsciiKind {
  const char* importTitle;
  const char* exportTitle;
  std::uint64_t divisor;
  ConversionMessageCode sourceMissing, databaseMissing, indexError;
  const char* recordName;  // in warnings
  ExchangeLayout layout;
};

constexpr AsciiKind kArticles{" Import Artikel ", " Export Artikel ", 2343,
                              kArticleSourceMissing, kArticleDatabaseMissing, kArticleIndexError,
                              "Artikel", ExchangeLayout::articles};
constexpr AsciiKind kAddresses{" Import Adressen ", " Export Adressen ", 1695,
                               kAddressSourceMissing, kAddressDatabaseMissing, kAddressIndexError,
                               "Adresse", ExchangeLayout::addresses};

// One line of the source into the work record: the bytes as they stand (code
// page 437, the application's own), or converted from the source's code page.
// Every field is set; the bytes no field covers keep the line before's.
template <std::size_t Size>
class AsciiLineReader {
 public:
  AsciiLineReader(const ExchangePlan& plan, std::span<const LineField> fields) : fields_(fields) {
    if (plan.page != CodePage::cp437) converted_.emplace(plan.page, lineWidth(fields));
  }
  void read(TextFile& text, RecordImage<Size>& work) {
    work.setFreeLink(0);
    if (!converted_) {
      readLine(text, work.data(), fields_);
      text.skipLine();
      return;
    }
    converted_->read(text);
    readLine(converted_->line(), work.data(), fields_);
  }
  // The characters of the line just read that needed a fallback.
  std::span<const Replacement> replaced() const {
    return converted_ ? std::span<const Replacement>(converted_->replaced())
                      : std::span<const Replacement>();
  }

 private:
  std::span<const LineField> fields_;
  std::optional<ExchangeLineReader> converted_;
};

// A line parsed ahead, with the fallbacks its warnings name.
template <std::size_t Size>
struct ParsedLine {
  RecordImage<Size> record;
  std::vector<Replacement> replaced;
};

template <std::size_t Size>
ConversionOutcome importAscii(ConversionContext& c, const AsciiKind& k,
                              std::span<const LineField> fields, std::span<const TextField> keys,
                              RecordImage<Size>& work, RecordImage<Size>& old,
                              std::string_view sourceName, std::string_view targetBaseName) {
  c.ui.setProgressTitle(k.importTitle);
  ConversionOutcome refused;
  ExchangePlan plan;
  if (!planExchangeRun(c, k.layout, sourceName, refused, plan)) return refused;
  const ImportKind kind{k.importTitle, k.divisor, k.sourceMissing, k.databaseMissing,
                        k.indexError, static_cast<std::uint16_t>(Size), true, plan.ends};
  AsciiLineReader<Size> reader(plan, fields);
  PriceGuardHook guard(c.options);  // articles only: addresses carry no prices
  const StoreHook* hook = Size == ArticleRecord::size ? &guard.hook : nullptr;
  ConversionOutcome out;
  if (c.options.mode == RunMode::writeThrough) {  // the run as it always ran
    out = runImport(
        c, kind, sourceName, targetBaseName, [&](TextFile& text) { reader.read(text, work); },
        [&](DatabaseHandle db, ConversionOutcome& o) {
          warnLineReplacements(reader.replaced(), fields, o.linesRead, o);
          guard.out = &o;
          storeImported(db, work, old, keys, c.overwriteAnswer, o, hook);
        });
    finishExchangeOutcome(c, sourceName, plan, out);
    return out;
  }
  // A bulk run parses on a second thread: the profile shows parsing as a
  // third of the run, which the thread takes off the storing one.
  // The parsing thread reads into the work record as a run in turn would (the
  // bytes no field covers keep the line before's); the store gets a copy. Once
  // the run ends, the work record is that of the last line stored.
  const RecordImage<Size> before = work;
  RecordImage<Size> stored;
  out = runImportParsedAhead<ParsedLine<Size>>(
      c, kind, sourceName, targetBaseName,
      [&work, &reader](TextFile& text, ParsedLine<Size>& parsed) {
        reader.read(text, work);
        parsed.record = work;
        const std::span<const Replacement> r = reader.replaced();
        parsed.replaced.assign(r.begin(), r.end());
      },
      [&](DatabaseHandle db, const ParsedLine<Size>& line, ConversionOutcome& o) {
        warnLineReplacements(line.replaced, fields, o.linesRead, o);
        stored = line.record;
        guard.out = &o;
        storeImported(db, stored, old, keys, c.overwriteAnswer, o, hook);
      });
  work = out.linesRead > 0 ? stored : before;
  finishExchangeOutcome(c, sourceName, plan, out);
  return out;
}

// A warning that names the record and field of a text the line carries with
// a CR or Ctrl-Z, which a reader of the file takes for a line or file end.
std::string badTextWarning(const char* recordName, std::string_view key, std::uint32_t line,
                           const std::string& field) {
  return std::string(recordName) + " \"" + std::string(key) + "\" (Zeile " +
         std::to_string(line) + "): Feld " + field + " enth\x84" "lt CR oder Ctrl-Z";
}

// Read only: an export changes nothing, so it takes a reader's lock (other
// readers may look at the database meanwhile) and works on files it may not
// write. A journal left behind by a stopped run refuses a reading opening;
// a writer's opening replays or clears it, as it always did.
ConversionMessageCode openForExport(DatabaseHandle& db, const std::string& name,
                                    std::uint16_t length, const AsciiKind& k, std::string& cause) {
  const ConversionMessageCode code =
      openChecked(db, name, length, k.databaseMissing, k.indexError, cause, {.mode = OpenMode::readOnly});
  if (code == 0 || dbStatus().errorNumber != dberr::kReadOnlyJournal) return code;
  cause.clear();
  return openChecked(db, name, length, k.databaseMissing, k.indexError, cause);
}

// An entry naming a record above the count or a deleted one: the export
// would write another article than the key's, or none. It stops the export
// as damage does (out.engineStop, the place in out.cause), false then.
bool entryNamesRecordInUse(DatabaseHandle db, RecordRef ref, const KeyString& key,
                           ConversionOutcome& out) {
  const bool inUse = recordInUse(db, ref);
  if (!dbStatus().ok) {
    storeFailed(out);
    if (out.engineStop == 0) out.engineStop = dbStatus().errorNumber;
    return false;
  }
  if (inUse) return true;
  storeFailed(out, dberr::kDamagedFile);
  out.cause = "Index 1: Eintrag \"" + key.str() + "\" nennt Satz " + std::to_string(ref) +
              ", der nicht belegt ist";
  return false;
}

// A walk of index 1 that delivered another number of entries than its
// header counts went astray (a root that is a leaf, a page of another index)
// and left articles out.
void checkWalkCount(DatabaseHandle db, ConversionOutcome& out) {
  const std::uint32_t counted = entryCount(db, 1);
  if (out.linesRead == counted) return;
  storeFailed(out, dberr::kDamagedFile);
  // Code page 437: 0x84 ä.
  out.cause = "Index 1: " + std::to_string(out.linesRead) + " Eintr\x84ge gelesen, im Kopf " +
              std::to_string(counted);
}

template <std::size_t Size>
ConversionOutcome exportAscii(ConversionContext& c, const AsciiKind& k,
                              std::span<const LineField> fields, TextField keyField,
                              RecordImage<Size>& work, std::string_view sourceBaseName,
                              std::string_view textFileName) {
  ConversionOutcome out;
  c.ui.setProgressTitle(k.exportTitle);
  const std::string target = hostFileName(c, textFileName);
  TextFile text;
  if (!openExportText(c, text, target, out)) return out;
  DatabaseHandle db;
  std::string dbName;
  ConversionMessageCode code = k.databaseMissing;
  if (databaseName(c, sourceBaseName, dbName))
    code = openForExport(db, dbName, Size, k, out.cause);
  else
    out.cause = unmappableNameCause(sourceBaseName);
  if (code != 0) {
    abandonExportText(text);
    showMessage(c, out, code);
    return out;
  }
  if (refuseOwnFileTarget(
          text, ownFileTargetCause(target, {databaseDataFile(dbName), databaseIndexFile(dbName)}),
          out)) {
    closeDatabase(db);
    return out;
  }
  if (c.options.exportForm == ExportForm::csv) {
    startCsvText(c, text, target, fields);
    if (int e = text.ioResult()) {
      abortRun(c, db, text, out, e);
      return out;
    }
  }
  const std::uint32_t total = usedRecordCount(db);
  c.ui.showProgress(kProgressOpen, 0);
  std::string line;
  line.reserve(lineWidth(fields) + 2);
  KeyString key;
  RecordRef ref = 0;
  searchKey(db, 1, ref, key);
  bool more = dbStatus().ok;
  int walkError = more ? 0 : dbStatus().errorNumber;
  while (more) {
    if (int s = stopRequest(c)) {
      out.stopSignal = s;
      break;
    }
    if (!entryNamesRecordInUse(db, ref, key, out)) break;
    getRecord(db, ref, work.data());
    if (dbStatus().ok) {
      const std::uint32_t lineNo = out.recordsWritten + 1;
      formatExportLine(c, work.data(), fields, line, [&](const LineField& f) {
        out.warn(badTextWarning(k.recordName, work.text(keyField), lineNo, f.name));
      });
      line += "\r\n";
      text.writeText(line);
      if (int e = text.ioResult()) {
        abortRun(c, db, text, out, e);
        return out;
      }
      ++out.recordsWritten;
    } else {
      out.warn(std::string(k.recordName) + " \"" + key.str() + "\" (Datensatz " +
                             std::to_string(ref) + ") nicht lesbar (Fehler " +
                             std::to_string(dbStatus().errorNumber) + ")");
      storeFailed(out);
    }
    ++out.linesRead;
    c.ui.showProgress(progressPercent(out.linesRead, total), out.linesRead);
    if (out.engineStop != 0) break;
    nextKey(db, 1, ref, key);
    more = dbStatus().ok;
    if (!more) walkError = dbStatus().errorNumber;
  }
  // 10250 ends the walk, 10210 is an empty index; anything else cut it short.
  if (walkError != dberr::kEndOfIndex && walkError != dberr::kNoKeyAtOrAfter && walkError != 0) {
    storeFailed(out, static_cast<std::uint16_t>(walkError));
    out.warn("Index 1 nicht bis zum Ende gelesen (Fehler " +
                           std::to_string(walkError) + ")");
  }
  const bool walkedToEnd = walkError == dberr::kEndOfIndex || walkError == dberr::kNoKeyAtOrAfter;
  if (out.engineStop == 0 && out.stopSignal == 0 && walkedToEnd) checkWalkCount(db, out);
  if (out.engineStop != 0) {
    const std::string place = out.cause;
    noteEngineStop(out, dbName, "Datensatz", out.linesRead);
    if (!place.empty()) out.cause += " (" + place + ")";
  }
  c.ui.showProgress(kProgressClose, 0);
  closeRunDatabase(db, out);
  closeExportText(text, out);
  return out;
}

}  // namespace

ConversionOutcome importArticles(ConversionContext& c, std::string_view sourceName,
                                 std::string_view targetBaseName) {
  return importAscii(c, kArticles, articleLine(), articleKeyFields, c.article, c.oldArticle,
                     sourceName, targetBaseName);
}

ConversionOutcome exportArticles(ConversionContext& c, std::string_view sourceBaseName,
                                 std::string_view textFileName) {
  return exportAscii(c, kArticles, articleLine(), article::articleNumber, c.article,
                     sourceBaseName, textFileName);
}

ConversionOutcome importAddresses(ConversionContext& c, std::string_view sourceName,
                                  std::string_view targetBaseName) {
  return importAscii(c, kAddresses, addressLine(), addressKeyFields, c.address, c.oldAddress,
                     sourceName, targetBaseName);
}

ConversionOutcome exportAddresses(ConversionContext& c, std::string_view sourceBaseName,
                                  std::string_view textFileName) {
  return exportAscii(c, kAddresses, addressLine(), address::addressNumber, c.address,
                     sourceBaseName, textFileName);
}

}  // namespace wolbrin
