// Damage that a sound-looking header hides: each case refuses the import's
// opening or stops the export with nothing changed, check names it, and
// repair makes the database sound with every live article kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "convert/known_layouts.h"
#include "convert/frame.h"
#include "db/btree/index_page.h"
#include "db/storage/headers.h"
#include "db/tools/repair.h"
#include "encoding/bytes.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::writeFile;

// Imports a hundred articles into an empty database once, keeps the bytes of the resulting files,
// and starts a round for each damage from those same bytes, so damages never add up. A round
// breaks the database, tries an import and an export, runs the check and the repair, then exports
// again and compares the article numbers. The fixture patches and reads files at byte level; the
// table of damages says what to break, which words the check must report and which articles must
// come back.
constexpr int kArticles = 100;

// Appended, not joined with +, which g++ 12 misreports under -Wrestrict.
std::string numbered(const char* prefix, int i) {
  std::string s(prefix);
  s.append(std::to_string(i));
  return s;
}

std::string articleNumber(int i) { return numbered("K", i); }

struct DamagedDatabaseTest : test::DatabaseTest<ArticleRecord> {
  std::string dat() { return base + ".DAT"; }
  std::string ix() { return base + ".IX"; }
  // Both ends are included. Article 50 gets K50 in column 1 and M1 in column 30, since 50 % 7 is
  // 1: the first text is unique, the second is shared by several articles.
  std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) {
      Line l(2341);
      l.at(1, articleNumber(i)).at(30, numbered("M", i % 7));
      text += l.crlf();
    }
    return text;
  }
  void build() {
    writeFile(src, lines(1, kArticles));
    ui.choices = {'A'};
    ConversionOutcome out = importArticles(c, src, base);
    ASSERT_EQ(out.recordsAdded, static_cast<std::uint32_t>(kArticles));
  }
  // Replaces four bytes in place, so the file keeps its size. The offset is not checked: at + 4
  // must lie within the file.
  void patch(const std::string& file, std::size_t at, std::uint32_t value) {
    std::string bytes = readFile(file);
    putU32(reinterpret_cast<std::uint8_t*>(bytes.data()), at, value);
    writeFile(file, bytes);
  }
  std::uint32_t field(const std::string& file, std::size_t at) {
    std::string bytes = readFile(file);
    return getU32(reinterpret_cast<const std::uint8_t*>(bytes.data()), at);
  }
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> m;
    for (const std::string& name : test::listDir(dir.path())) m[name] = readFile(dir / name);
    return m;
  }
  // A line is 2341 characters plus CR LF, hence steps of 2343; a shorter rest at the end is not
  // read. The set makes the comparison independent of the order of export.
  std::set<std::string> exported() {
    std::set<std::string> numbers;
    const std::string text = readFile(txt);
    for (std::size_t at = 0; at + 2343 <= text.size(); at += 2343) {
      numbers.insert(std::string(trimRight(text.substr(at, 25))));
    }
    return numbers;
  }
};

struct Damage {
  const char* name;
  std::function<void(DamagedDatabaseTest&)> apply;
  const char* checkLine;  // a part of a line check reports
  std::set<int> live;     // article numbers whose records are in use
};

// allBut(0) gives all hundred articles, because 0 is not among 1 to 100.
std::set<int> allBut(int missing) {
  std::set<int> s;
  for (int i = 1; i <= kArticles; ++i) {
    if (i != missing) s.insert(i);
  }
  return s;
}

const Damage kDamages[] = {
    {"record count below the records the indexes reach",
     [](auto& t) { t.patch(t.dat(), data_header::kRecordCount, kArticles - 1); },
     "Einträge zeigen hinter die Satzzahl 99", allBut(0)},
    {"an entry naming a deleted record",
     [](auto& t) {
       // Article 50 deleted as the engine deletes, then the entry of
       // article 10 moved onto its record.
       DatabaseHandle db;
       openDatabase(db, t.base, {});
       ASSERT_TRUE(dbStatus().ok);
       deleteKey(db, 1, 50, KeyString(articleNumber(50)));
       // The key must be the one article 50 was stored with: 50 % 7 is 1, so M1.
       deleteKey(db, 2, 50, KeyString("M1"));
       deleteRecord(db, 50);
       // Only the index 1 entry of article 10 moves. Its record stays in use, so K10 is still
       // expected after the repair.
       deleteKey(db, 1, 10, KeyString(articleNumber(10)));
       addKey(db, 1, 50, KeyString(articleNumber(10)));
       ASSERT_TRUE(dbStatus().ok);
       closeDatabase(db);
     },
     "Einträge zeigen auf freie Sätze", allBut(50)},
    {"a root that is a leaf",
     [](auto& t) {
       const std::uint32_t root = t.field(t.ix(), index_header::kRootPage);
       const std::uint32_t blockSize = 2 * static_cast<std::uint32_t>(pageSizeFor(25));
       // Reads a page number from the root's own block, two bytes in. Zero would mean there is no
       // page below to make the root, so the next line rules it out.
       const std::uint32_t leaf = t.field(t.ix(), std::size_t{root} * blockSize + 2);
       ASSERT_NE(leaf, 0u);
       t.patch(t.ix(), index_header::kRootPage, leaf);
     },
     "Einträge im Baum, im Kopf 100", allBut(0)},
    {"an index count changed from 2 to 1",
     [](auto& t) {
       std::string bytes = readFile(t.dat());
       // The count is a single byte; patch would overwrite the three bytes behind it as well.
       bytes[data_header::kIndexCount] = 1;
       writeFile(t.dat(), bytes);
     },
     "1 Indizes, der Satzaufbau von 1331 Bytes hat 2", allBut(0)},
};

TEST_F(DamagedDatabaseTest, RefusedOrStoppedThenNamedThenRepaired) {
  const auto sound = [&] {
    build();
    return files();
  }();
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    // files() returns a copy of the directory's contents, so removing files while looping over it
    // is harmless. This also clears whatever the previous round left.
    for (const auto& [name, bytes] : files()) std::filesystem::remove(dir / name);
    for (const auto& [name, bytes] : sound) writeFile(dir / name, bytes);
    d.apply(*this);
    writeFile(txt, "old\r\n");
    writeFile(src, lines(kArticles + 1, kArticles + 10));
    // Taken after the old text and the import source are written, so the later comparison covers
    // them too and would show any file left behind.
    const auto damaged = files();

    ui.choices = {'A'};
    ConversionOutcome in = importArticles(c, src, base);
    EXPECT_NE(in.message, 0) << "the import's opening must refuse";
    EXPECT_NE(in.cause.find("10470"), std::string::npos) << in.cause;
    EXPECT_EQ(in.recordsAdded, 0u);
    ui.choices = {'A'};
    ConversionOutcome out = exportArticles(c, base, txt);
    // Either end is accepted: a refused opening sets message, a stop during the run sets
    // engineStop.
    EXPECT_TRUE(out.engineStop == dberr::kDamagedFile || out.message != 0) << out.recordsWritten;
    EXPECT_NE(out.cause.find("10470"), std::string::npos) << out.cause;
    EXPECT_EQ(files(), damaged);

    CheckReport check = checkDatabase(base, knownLayouts());
    EXPECT_FALSE(check.sound());
    bool named = false;
    // The expected words may stand in either list, depending on the damage.
    for (const auto* lines : {&check.problems, &check.recordProblems}) {
      for (const std::string& line : *lines) named = named || line.find(d.checkLine) != std::string::npos;
    }
    EXPECT_TRUE(named) << d.checkLine;

    RepairReport repaired = repairDatabase(base, knownLayouts());
    EXPECT_EQ(repaired.outcome, RepairReport::Outcome::kRebuilt) << repaired.error;
    CheckReport after = checkDatabase(base, knownLayouts());
    EXPECT_TRUE(after.sound() && after.keysCompared)
        << (after.problems.empty() ? (after.recordProblems.empty() ? "" : after.recordProblems[0])
                                   : after.problems[0]);
    ui.choices = {'A'};
    out = exportArticles(c, base, txt);
    EXPECT_EQ(out.engineStop, 0);
    std::set<std::string> want;
    for (int i : d.live) want.insert(articleNumber(i));
    EXPECT_EQ(exported(), want);
    for (const std::string& name : test::listDir(dir.path())) {
      if (name.ends_with(".bak")) std::filesystem::remove(dir / name);
    }
  }
}

}  // namespace
}  // namespace wolbrin
