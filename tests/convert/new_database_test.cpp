// An import into a directory without its database: the face is asked
// whether to make an empty one; yes makes it and the import goes on, no ends
// it without a file made, a face that does not ask gets the way to one in
// the cause. Dry runs, DATAPREIS and a missing directory are never asked.
#include <gtest/gtest.h>

#include "convert/conversions.h"
#include "db_support.h"

namespace wolbrin::test {
namespace {

class AnsweringUi : public ScriptedUi {
 public:
  NewDatabaseAnswer answer = NewDatabaseAnswer::notAsked;
  std::vector<std::string> asked;  // "name kind" per question
  std::vector<std::string> causes;
  NewDatabaseAnswer askCreateDatabase(std::string_view name, std::string_view kind) override {
    asked.push_back(std::string(name) + " " + std::string(kind));
    return answer;
  }
  void showMessageWithCause(ConversionMessageCode code, std::string_view cause) override {
    causes.emplace_back(cause);
    ScriptedUi::showMessageWithCause(code, cause);
  }
};

struct NewDatabaseTest : ::testing::Test {
  TempDir dir;
  AnsweringUi ui;
  ConversionContext c{ui, NameForm::host};
  std::string src = dir / "in.txt";
  void SetUp() override {
    writeFile(src, Line(60).at(1, "4711").at(30, "KABEL").crlf() + Line(60).at(1, "4712").crlf());
    ui.choices = {'A'};
  }
};

TEST_F(NewDatabaseTest, YesMakesTheDatabaseAndTheImportGoesOn) {
  ui.answer = NewDatabaseAnswer::create;
  const ConversionOutcome out = importArticles(c, src, dir / "Artik_4");
  EXPECT_EQ(ui.asked, (std::vector<std::string>{dir / "Artik_4" + " Artikel"}));
  EXPECT_EQ(out.message, 0);
  EXPECT_EQ(out.recordsAdded, 2u);
  EXPECT_TRUE(ui.messages.empty());
  expectKeysInStep<ArticleRecord>(dir / "Artik_4", articleKeyFields);
  EXPECT_EQ(indexEntries(dir / "Artik_4", 1).size(), 2u);
}

TEST_F(NewDatabaseTest, AddressesGetTheAddressLayout) {
  ui.answer = NewDatabaseAnswer::create;
  writeFile(src, Line(10).at(1, "00042").crlf());
  const ConversionOutcome out = importAddresses(c, src, dir / "Debito_4");
  EXPECT_EQ(ui.asked, (std::vector<std::string>{dir / "Debito_4" + " Adressen"}));
  EXPECT_EQ(out.recordsAdded, 1u);
  DatabaseHandle db;
  openDatabase(db, dir / "Debito_4", {.mode = OpenMode::readOnly});
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(recordLength(db), AddressRecord::size);
  closeDatabase(db);
}

TEST_F(NewDatabaseTest, NoEndsTheImportWithNothingMade) {
  ui.answer = NewDatabaseAnswer::keep;
  const ConversionOutcome out = importArticles(c, src, dir / "Artik_4");
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(out.message, 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.askedVariants.empty());
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"in.txt"}));
}

TEST_F(NewDatabaseTest, AFaceThatDoesNotAskGetsTheCreateCommand) {
  const ConversionOutcome out = importArticles(c, src, dir / "Artik_4");
  EXPECT_EQ(out.message, kArticleDatabaseMissing);
  EXPECT_NE(out.cause.find("Datei nicht gefunden: " + dir / "Artik_4.DAT"), std::string::npos)
      << out.cause;
  EXPECT_NE(out.cause.find("`wolbrin create articles " + dir.path().string() + "/`"),
            std::string::npos)
      << out.cause;
  ASSERT_EQ(ui.causes.size(), 1u);
  EXPECT_EQ(ui.causes[0], out.cause);  // the face got the cause with the message
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"in.txt"}));
}

TEST_F(NewDatabaseTest, NeverAskedWhereAnEmptyDatabaseIsNoAnswer) {
  ui.answer = NewDatabaseAnswer::create;
  // A dry run changes no byte; a missing directory is the user's mistake;
  // DATAPREIS changes stored articles only; a database file that is there
  // (the index file alone) is a damaged database, not a missing one.
  c.options.mode = RunMode::dryRun;
  EXPECT_EQ(importArticles(c, src, dir / "Artik_4").message, kArticleDatabaseMissing);
  c.options.mode = RunMode::bulk;
  EXPECT_EQ(importArticles(c, src, dir / "nicht-da/Artik_4").message, kArticleDatabaseMissing);
  writeFile(dir / "DATPREIS.001", "P;A;4711;1;1000;;;;;;;;\r\n");
  EXPECT_EQ(importDatapreis(c, dir / "DATPREIS.001", dir / "Artik_4").message, kArticleDatabaseMissing);
  writeFile(dir / "Artik_4.IX", "");
  EXPECT_EQ(importArticles(c, src, dir / "Artik_4").message, kArticleDatabaseMissing);
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "Artik_4.DAT"));
}

}  // namespace
}  // namespace wolbrin::test
