// A host error in the middle of a conversion's text file: every import
// whose source fails to read, every export whose text fails to write ends
// with that error number, the progress box closed and the database (or the
// entry record file) closed before the text file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "convert/conversions.h"
#include "db/tools/check.h"
#include "db_support.h"
#include "platform/host_file_doubles.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::TempDir;
using test::writeFile;

// True when this process holds `path` open (looked up in /proc/self/fd).
bool heldOpen(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path want = std::filesystem::canonical(path, ec);
  if (ec) return false;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    if (std::filesystem::read_symlink(e.path(), lec) == want) return true;
  }
  return false;
}

// Fails the chosen request and notes, when the text file is closed,
// whether the database's file was still open then.
class Faults : public FaultHostFileSystem {
 public:
  Faults(std::string text, std::string store)
      : FaultHostFileSystem(posixHostFileSystem()), text_(std::move(text)), store_(std::move(store)) {}
  int close(int handle) override {
    // An export may write its text beside the target and rename it at the end.
    if (nameOf(handle) == text_ || nameOf(handle) == replacementName(text_)) {
      ++textCloses;
      storeOpenAtTextClose = storeOpenAtTextClose || heldOpen(store_);
    }
    return FaultHostFileSystem::close(handle);
  }
  int textCloses = 0;
  bool storeOpenAtTextClose = false;

 private:
  std::string text_, store_;
};

using Run = std::function<ConversionOutcome(ConversionContext&, std::string_view, std::string_view)>;

std::string number(const char* form, int i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, form, i);
  return buf;
}

std::string manyLines(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line(i) + "\r\n";
  return text;
}

std::string articleLine(int i) { return Line(2341).at(1, number("A%06d", i)).num(455, "1.00").s; }
std::string addressLine(int i) { return Line(1693).at(1, number("%05d", i)).at(6, "Name").s; }
std::string entryLine(int i) { return Line(117).num(1, number("%d", i)).at(88, "text").s; }
std::string uniLine(int i) {
  return Line(80).at(1, "\"A").at(3, number("%06d", i)).at(9, "Kabel").at(40, "000001000").s;
}
std::string datanormLine(int i) {
  return Line(128).at(1, "AN").at(3, number("D%08d", i)).at(20, "T").at(100, "1").at(106, "00000100").s;
}
std::string datanorm5Line(int i) {
  if (i == 0) return "V;050;A;20261224;EUR;Lieferant;;;";
  return number("A;N;D%08d", i).append(";Kabel;;PCE;1;1;1490;;;;;;;;;;;;;;0;;;;;;;");
}
std::string datapreisLine(int i) {
  return Line(128).at(1, "P").at(3, number("D%08d", i)).at(18, "1").at(19, "00000200").s;
}

enum class Store { articles, addresses, entries };

struct Target {
  TempDir dir;
  std::string path;   // the base name, or the entry record file
  std::string held;   // the file that shows the store open
  explicit Target(Store s) {
    if (s == Store::entries) {
      path = held = dir / "Erfass_4.PTX";
      return;
    }
    const bool art = s == Store::articles;
    path = dir / (art ? "Artik_4" : "Debito_4");
    held = path + ".DAT";
    test::createDatabase(path, art ? articleLayout() : addressLayout());
  }
};

struct ImportCase {
  const char* name;
  Store store;
  int lines;
  std::string (*line)(int);
  Run run;
};

// One run whose source fails to read in its second buffer; the lines it read.
std::uint32_t runToReadError(const ImportCase& k, RunMode mode) {
  Target target(k.store);
  const std::string src = target.dir / "in.txt";
  const std::string bytes = manyLines(k.lines, k.line);
  writeFile(src, bytes);  // several read buffers long
  // Every source is read once in pieces of 64 KiB before the run (the
  // exchange files here lie within their first MiB, all that is read of them).
  const int surveyReads = static_cast<int>(bytes.size() / 65536 + 1);
  test::ScriptedUi ui;
  ui.choices = {'A', 'A'};
  ConversionContext c(ui, NameForm::host);
  c.options.mode = mode;
  bool heldDuringRun = false;  // so that heldOpen is seen to tell
  ui.onLine = [&](std::uint32_t) { heldDuringRun = heldDuringRun || heldOpen(target.held); };
  Faults faults(src, target.held);
  faults.failOn(HostOp::read, src, kHostHardwareFailure, surveyReads + 2);  // the run's second buffer
  setHostFileSystem(&faults);
  ConversionOutcome out = k.run(c, src, target.path);
  setHostFileSystem(nullptr);

  EXPECT_EQ(out.ioError, kHostHardwareFailure);
  EXPECT_GT(out.linesRead, 0u);
  EXPECT_LT(out.linesRead, static_cast<std::uint32_t>(k.lines));
  EXPECT_FALSE(ui.percents.empty());
  if (!ui.percents.empty()) {
    EXPECT_EQ(ui.percents.back(), kProgressClose);
  }
  EXPECT_EQ(faults.textCloses, 3);  // the survey, the size probe, the run's own
  EXPECT_TRUE(heldDuringRun);
  EXPECT_FALSE(faults.storeOpenAtTextClose);
  EXPECT_FALSE(heldOpen(target.held));
  if (k.store != Store::entries) {
    CheckReport report = checkDatabase(target.path);
    EXPECT_TRUE(report.sound());
    EXPECT_FALSE(report.inUseMark);
    EXPECT_FALSE(report.journalPending);
  }
  return out.linesRead;
}

TEST(FileErrors, AReadErrorInTheMiddleOfEachImportEndsTheRun) {
  const ImportCase cases[] = {
      {"articles", Store::articles, 100, articleLine, importArticles},
      {"addresses", Store::addresses, 150, addressLine, importAddresses},
      {"entries", Store::entries, 2000, entryLine, importEntries},
      {"UNI-Elektro", Store::articles, 3000, uniLine, importUniElektro},
      {"DATANORM", Store::articles, 2000, datanormLine, importDatanorm},
      {"DATAPREIS", Store::articles, 2000, datapreisLine, importDatapreis},
      {"DATANORM 5", Store::articles, 2000, datanorm5Line, importDatanorm},
  };
  // Each in a bulk run, which parses ahead on a second thread, and in turn:
  // both end at the same line.
  for (const ImportCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::uint32_t inBulk = runToReadError(k, RunMode::bulk);
    EXPECT_EQ(runToReadError(k, RunMode::writeThrough), inBulk);
  }
}

struct ExportCase {
  const char* name;
  Store store;
  int records;
  Run fill;  // an import that puts the records there
  std::string (*line)(int);
  Run run;
};

TEST(FileErrors, AWriteErrorInTheMiddleOfEachExportEndsTheRun) {
  const ExportCase cases[] = {
      {"articles", Store::articles, 100, importArticles, articleLine, exportArticles},
      {"addresses", Store::addresses, 150, importAddresses, addressLine, exportAddresses},
      {"entries", Store::entries, 2000, importEntries, entryLine, exportEntries},
  };
  struct Fault {
    const char* what;
    bool diskFull;
    int want;
  } faultsOf[] = {{"failing write", false, kHostHardwareFailure}, {"full disk", true, kHostWriteError}};
  for (const ExportCase& k : cases) {
    for (const Fault& f : faultsOf) {
      SCOPED_TRACE(std::string(k.name) + ", " + f.what);
      Target target(k.store);
      const std::string src = target.dir / "in.txt";
      const std::string txt = target.dir / "out.txt";
      writeFile(src, manyLines(k.records, k.line));
      test::ScriptedUi ui;
      ui.choices = {'A', 'A', 'A'};
      ConversionContext c(ui, NameForm::host);
      ASSERT_EQ(k.fill(c, src, target.path).ioError, 0);
      std::string source = target.path;
      if (k.store == Store::entries) {  // the export reads the .PTK twin
        source = target.dir / "Erfass_4.PTK";
        std::filesystem::rename(target.path, source);
      }
      const std::string held = k.store == Store::entries ? source : target.held;

      Faults faults(txt, held);
      if (f.diskFull)
        faults.shortWriteNth(2);
      else  // the text itself, or the new file written beside it
        for (const std::string& name : {txt, replacementName(txt)})
          faults.failOn(HostOp::write, name, f.want, 2);
      setHostFileSystem(&faults);
      ui.percents.clear();
      bool heldDuringRun = false;
      ui.onLine = [&](std::uint32_t) { heldDuringRun = heldDuringRun || heldOpen(held); };
      ConversionOutcome out = k.run(c, source, txt);
      setHostFileSystem(nullptr);

      EXPECT_EQ(out.ioError, f.want);
      EXPECT_GT(out.recordsWritten, 0u);
      EXPECT_LT(out.recordsWritten, static_cast<std::uint32_t>(k.records));
      ASSERT_FALSE(ui.percents.empty());
      EXPECT_EQ(ui.percents.back(), kProgressClose);
      EXPECT_EQ(faults.textCloses, 1);
      EXPECT_TRUE(heldDuringRun);
      EXPECT_FALSE(faults.storeOpenAtTextClose);
      EXPECT_FALSE(heldOpen(held));
    }
  }
}

// The entry export's other file: a read error in the middle of the record
// file ends it the same way.
TEST(FileErrors, AReadErrorOfTheEntryRecordsEndsTheExport) {
  TempDir dir;
  const std::string ptk = dir / "Erfass_4.PTK";
  const std::string txt = dir / "out.txt";
  EntryRecord r;
  std::string records;
  for (int i = 0; i < 2000; ++i)  // several record buffers long
    records.append(reinterpret_cast<const char*>(r.data()), EntryRecord::size);
  writeFile(ptk, records);
  test::ScriptedUi ui;
  ConversionContext c(ui, NameForm::host);
  Faults faults(txt, ptk);
  faults.failOn(HostOp::read, ptk, kHostHardwareFailure, 2);
  setHostFileSystem(&faults);
  ConversionOutcome out = exportEntries(c, ptk, txt);
  setHostFileSystem(nullptr);
  EXPECT_EQ(out.ioError, kHostHardwareFailure);
  EXPECT_EQ(out.cause, "Datei: " + ptk);  // not the text file, which the batch names otherwise
  EXPECT_GT(out.recordsWritten, 0u);
  EXPECT_LT(out.recordsWritten, 2000u);
  ASSERT_FALSE(ui.percents.empty());
  EXPECT_EQ(ui.percents.back(), kProgressClose);
  EXPECT_EQ(faults.textCloses, 1);
  EXPECT_FALSE(faults.storeOpenAtTextClose);
  EXPECT_FALSE(heldOpen(ptk));
}

}  // namespace
}  // namespace wolbrin
