// Exports write their text beside the target and put it in place only at a
// good end: every failure on the way leaves the previous file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/host_file_doubles.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::writeFile;

const std::string kOld = "alt\r\n";

struct ExportTargetTest : test::DatabaseTest<ArticleRecord> {
  std::string ptk = dir / "Erfass_4.PTK";
  std::string articles, entries;  // what each export writes into an empty file

  void SetUp() override {
    DatabaseTest::SetUp();
    writeFile(src, Line(2341).at(1, "A1").crlf() + Line(2341).at(1, "A2").crlf());
    ui.choices = {'A'};
    importArticles(c, src, base);
    writeFile(ptk, std::string(2 * EntryRecord::size, '\0'));
    exportBoth();
  }
  // The plain path's bytes: no file may be made beside the target, so the
  // exports write into the (empty) target itself.
  void exportBoth() {
    FaultHostFileSystem noTemp(posixHostFileSystem());
    noTemp.failOn(HostOp::open, txt + ".tmp", kHostAccessDenied);
    setHostFileSystem(&noTemp);
    writeFile(txt, "");
    ui.choices = {'A'};
    exportArticles(c, base, txt);
    articles = readFile(txt);
    writeFile(txt, "");
    ui.choices = {'A'};
    exportEntries(c, ptk, txt);
    entries = readFile(txt);
    setHostFileSystem(nullptr);
    std::filesystem::remove(txt);
    ASSERT_EQ(articles.size(), 2u * 2343);
    ASSERT_EQ(entries.size(), 2u * 119);
  }
  // One of the two exports with an answer to the question about txt.
  ConversionOutcome run(bool entryExport, int choice) {
    ui.choices = {choice};
    return entryExport ? exportEntries(c, ptk, txt) : exportArticles(c, base, txt);
  }
  bool leftOver() const { return std::filesystem::exists(txt + ".tmp"); }
};

TEST_F(ExportTargetTest, ReplaceAndAppendGiveTheBytesOfTheDirectWrite) {
  for (bool entryExport : {false, true}) {
    SCOPED_TRACE(entryExport ? "entries" : "articles");
    const std::string& fresh = entryExport ? entries : articles;
    writeFile(txt, kOld);
    ::chmod(txt.c_str(), 0600);
    ConversionOutcome out = run(entryExport, 'A');
    EXPECT_EQ(out.ioError, 0);
    EXPECT_EQ(readFile(txt), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(txt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the target's permissions carry over
    // Appending: the old bytes, less a Ctrl-Z at the end, then the new lines.
    writeFile(txt, kOld + "\x1A");
    out = run(entryExport, 'B');
    EXPECT_EQ(out.ioError, 0);
    EXPECT_EQ(readFile(txt), kOld + fresh);
    EXPECT_FALSE(leftOver());
  }
}

// A full disk, a failing sync or rename: the error comes back, the previous
// file stays whole and no new file is left beside it.
TEST_F(ExportTargetTest, FailuresOnTheWayLeaveTheOldTarget) {
  struct Fault {
    const char* name;
    std::function<void(FaultHostFileSystem&)> plan;
  };
  const Fault faults[] = {
      {"disk full", [](FaultHostFileSystem& f) { f.shortWriteNth(1); }},
      {"write error", [](FaultHostFileSystem& f) { f.failNth(HostOp::write, 1, kHostWriteError, true); }},
      {"sync", [](FaultHostFileSystem& f) { f.failNth(HostOp::sync, 1); }},
      {"rename", [](FaultHostFileSystem& f) { f.failNth(HostOp::rename, 1); }},
  };
  for (const Fault& fault : faults) {
    for (bool entryExport : {false, true}) {
      for (int choice : {'A', 'B'}) {
        SCOPED_TRACE(std::string(fault.name) + (entryExport ? " entries " : " articles ") +
                     static_cast<char>(choice));
        writeFile(txt, kOld);
        FaultHostFileSystem faulty(posixHostFileSystem());
        fault.plan(faulty);
        setHostFileSystem(&faulty);
        ConversionOutcome out = run(entryExport, choice);
        setHostFileSystem(nullptr);
        EXPECT_NE(out.ioError, 0);
        EXPECT_EQ(readFile(txt), kOld);
        EXPECT_FALSE(leftOver());
        EXPECT_EQ(ui.percents.back(), kProgressClose);
      }
    }
  }
}

TEST_F(ExportTargetTest, MissingDatabaseOrRecordFileLeavesTheOldTarget) {
  writeFile(txt, kOld);
  ui.choices = {'A'};
  ConversionOutcome out = exportArticles(c, dir / "fehlt/Artik_4", txt);
  EXPECT_EQ(out.message, kArticleDatabaseMissing);
  ui.choices = {'A'};
  out = exportEntries(c, dir / "fehlt/Erfass_4.PTK", txt);
  EXPECT_EQ(out.message, kEntryFileMissing);
  EXPECT_EQ(readFile(txt), kOld);
  EXPECT_FALSE(leftOver());
}

// A directory that refuses new entries: a writable target is written in
// place as before; without one the refusal is a target not created.
TEST_F(ExportTargetTest, ADirectoryRefusingNewFilesGetsTheTargetWrittenInPlace) {
  for (bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists);
    std::filesystem::remove(txt);
    if (targetExists) writeFile(txt, kOld);
    FaultHostFileSystem faulty(posixHostFileSystem());
    faulty.failOn(HostOp::open, txt + ".tmp", kHostAccessDenied);
    setHostFileSystem(&faulty);
    ConversionOutcome out = run(false, 'A');
    setHostFileSystem(nullptr);
    if (targetExists) {
      EXPECT_EQ(out.ioError, 0);
      EXPECT_EQ(readFile(txt), articles);
    } else {
      EXPECT_EQ(out.ioError, kHostAccessDenied);
      EXPECT_TRUE(out.targetNotCreated);
      EXPECT_FALSE(std::filesystem::exists(txt));
    }
  }
}

TEST_F(ExportTargetTest, ALinkedTargetIsReplacedBehindItsLink) {
  const std::string real = dir / "real.txt";
  writeFile(real, kOld);
  std::filesystem::create_symlink(real, txt);
  ConversionOutcome out = run(false, 'A');
  EXPECT_EQ(out.ioError, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(txt));
  EXPECT_EQ(readFile(real), articles);
}


// The replacement files that killed exports of the target left go with the
// next export of it: only names of the replacement rule, only files no
// program has open; each is named.
TEST_F(ExportTargetTest, LeftoversOfKilledExportsGoWithTheNextOne) {
  writeFile(txt, kOld);
  const char* const gone[] = {".tmp", ".tmp1", ".tmp27"};
  const char* const kept[] = {".tmp05", ".tmpx", ".tmp1000", ".bak"};
  for (const char* ext : gone) writeFile(txt + ext, std::string(100, 'x'));
  for (const char* ext : kept) writeFile(txt + ext, "mine");
  writeFile(txt + ".tmp3", "being written");
  const int writer = ::open((txt + ".tmp3").c_str(), O_RDONLY);  // another export under way
  ASSERT_GE(writer, 0);
  ConversionOutcome out = run(false, 'A');
  ::close(writer);
  EXPECT_EQ(out.ioError, 0);
  EXPECT_EQ(readFile(txt), articles);
  for (const char* ext : gone) EXPECT_FALSE(std::filesystem::exists(txt + ext)) << ext;
  for (const char* ext : kept) EXPECT_EQ(readFile(txt + ext), "mine") << ext;
  EXPECT_TRUE(std::filesystem::exists(txt + ".tmp3"));
  std::size_t named = 0;
  for (const std::string& w : out.warnings) named += w.find("abgebrochenen Export") != std::string::npos;
  EXPECT_EQ(named, std::size(gone));
}

}  // namespace
}  // namespace wolbrin
