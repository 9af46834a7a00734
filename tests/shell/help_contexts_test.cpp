// F1 where the user is: every menu entry, prompt, question and message box
// asks the help for its own context, the edit or question goes on after it,
// and every context asked for is an entry of the program's help source.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "convert/conversion_ui.h"
#include "kit/message_box.h"
#include "shell/create_question.h"
#include "shell/help_contexts.h"
#include "shell/help_window.h"
#include "shell/help_writer.h"
#include "shell/prompts.h"
#include "shell_fixture.h"

namespace wolbrin::testing {
namespace {

using namespace kit::key;

// The contexts the program can ask for.
std::set<std::string> contextsAskedFor() {
  std::set<std::string> out{kit::menuHelpContext, std::string(kit::messageHelpContext),
                            std::string(kVatHelpContext), std::string(kCreateHelpContext)};
  for (const kit::MenuTable& table : programMenuTables()) {
    for (const kit::MenuEntry& e : table) {
      if (e.code == kit::menuEnd || e.code == kit::menuSeparator) continue;
      EXPECT_FALSE(e.helpContext.empty()) << e.text;
      out.insert(e.helpContext);
      if ((e.code > 100 && e.code < 200) || (e.code > 200 && e.code < 300)) {
        out.insert(e.helpContext + std::string(help_context::kFilePrompt));
        out.insert(e.helpContext + std::string(help_context::kDirectoryPrompt));
      }
    }
  }
  for (int code = 0; code <= 99; ++code) out.insert(std::string(ScreenConversionUi::messageHelpContext(code)));
  for (int variant = 1; variant <= 3; ++variant)
    out.insert(std::string(ScreenConversionUi::questionHelpContext(variant)));
  for (std::string_view c : help_context::kMessageBoxes) out.insert(std::string(c));
  return out;
}

TEST(HelpContexts, EveryContextAskedForHasItsText) {
  std::ifstream in(WOLBRIN_HELP_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << WOLBRIN_HELP_SOURCE;
  std::stringstream text;
  text << in.rdbuf();
  HelpSource source;
  HelpBuildError error;
  ASSERT_TRUE(parseHelpSource(text.str(), source, error)) << error.line << ": " << error.message;
  std::set<std::string> entries;
  for (const HelpSourceEntry& e : source.entries) entries.insert(e.name);
  for (const std::string& context : contextsAskedFor())
    EXPECT_TRUE(entries.count(context)) << "no help text for " << context;
  // The messages have contexts of their own, not the general one.
  EXPECT_EQ(ScreenConversionUi::messageHelpContext(kArticleSourceLineEnds), "MELDUNG.LF");
  EXPECT_EQ(ScreenConversionUi::messageHelpContext(kAddressDatabaseMissing), "MELDUNG.DATENBANK");
  EXPECT_EQ(ScreenConversionUi::messageHelpContext(kEntrySourceRefused), "MELDUNG.ASCIIFORMAT");
}

// The program with a help that only notes what it was asked for.
class HelpKeysTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    program_->startUp();
    kit_->setHelpHandler([this](std::string_view c) { asked_.emplace_back(c); });
  }
  std::vector<std::string> asked_;
};

TEST_F(HelpKeysTest, MenuEntriesAndTitlesAskForTheirOwn) {
  // The bar opens at once: F1 on the title, then in the pull-down on two
  // entries, then on the Export title after Esc leaves the pull-down's menu.
  console_.pushKeys({f1, enter, f1, down, f1, esc, right, f1});
  runUntilInputEnds();
  EXPECT_EQ(asked_, (std::vector<std::string>{"MENU.IMPORT", "IMPORT.ARTIKEL", "IMPORT.ADRESSEN",
                                              "MENU.EXPORT"}));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(HelpKeysTest, APromptAsksAndTheEditGoesOn) {
  console_.pushKeys({enter, enter});  // Import, Artikel
  console_.pushText("art");
  console_.pushKey(f1);
  console_.pushText(".txt");
  console_.pushKeys({enter, f1});
  console_.pushText("db");
  console_.pushKey(enter);
  // UNI-Elektro: F1 at the VAT question is no refused key; 7 still sets it.
  console_.pushKeys({f10, enter, 'u', enter, enter, f1, '7'});
  runUntilInputEnds();
  EXPECT_EQ(asked_, (std::vector<std::string>{"IMPORT.ARTIKEL.DATEI", "IMPORT.ARTIKEL.PFAD",
                                              "MWST"}));
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].first, "art.txt");
  EXPECT_EQ(calls_[1].vatKey, '7');
  EXPECT_TRUE(console_.tones().empty()) << "F1 sounded as a refused key";
}

TEST_F(HelpKeysTest, QuestionsAndMessageBoxesAsk) {
  ScreenConversionUi ui(*kit_, program_->windows());
  console_.pushKeys({f1, 'b'});
  EXPECT_EQ(ui.askExistingTarget(kExistingAsciiFile), 1);
  console_.pushKeys({f1, 'j'});
  EXPECT_EQ(ui.askCreateDatabase("daten/Artik_4", "Artikel"), NewDatabaseAnswer::create);
  console_.pushKeys({f1, 'n'});
  EXPECT_EQ(ui.askCreateDatabase("daten/Artik_4", "Artikel"), NewDatabaseAnswer::keep);
  console_.pushKeys({f1, enter});
  ui.showMessageWithCause(kArticleSourceLineEnds, "artikel.txt: Zeilen enden nur mit LF");
  console_.pushKeys({f1, esc});
  kit::messageBox(*kit_, "Eine Meldung", kit::MessageKind::notice);
  EXPECT_EQ(asked_, (std::vector<std::string>{"FRAGE.ASCIIDATEI", "FRAGE.ANLEGEN", "FRAGE.ANLEGEN",
                                              "MELDUNG.LF", "MELDUNG"}));
  EXPECT_EQ(program_->windows().depth(), 0);
}

// F1 inside a help request asks no further help (a box the help shows).
TEST_F(HelpKeysTest, HelpDoesNotNest) {
  kit_->setHelpHandler([this](std::string_view c) {
    asked_.emplace_back(c);
    // The inner box's F1, its Enter, then the Enter of the outer box.
    console_.pushKeys({f1, enter, enter});
    kit::messageBox(*kit_, "Hilfe", kit::MessageKind::notice, "INNEN");
  });
  console_.pushKey(f1);
  kit::messageBox(*kit_, "Aussen", kit::MessageKind::notice, "AUSSEN");
  EXPECT_EQ(asked_, (std::vector<std::string>{"AUSSEN"}));
}

// The create question: its place, texts and the directory it names.
TEST_F(HelpKeysTest, TheCreateQuestionNamesTheDirectory) {
  console_.pushKey(esc);
  EXPECT_EQ(askCreateDatabase(*kit_, program_->windows(), "/daten/neu/Artik_4", "Artikel"),
            CreateAnswer::cancel);
  const kit::Screen& s = console_.shownAtRead(console_.readCount() - 1);
  EXPECT_NE(s.text(12, 10, 56).find("Leere Datenbank Artikel anlegen ?"), std::string::npos);
  EXPECT_EQ(s.text(14, 11, 50), "In /daten/neu/ fehlt die Datenbank Artik_4.       ");
  EXPECT_EQ(s.text(14, 12, 10), "  J Leere ");
  EXPECT_EQ(s.text(14, 14, 8), "ESC Abbr");
  // A long directory keeps its end.
  console_.pushClick(15, 12);
  EXPECT_EQ(askCreateDatabase(*kit_, program_->windows(), "/" + std::string(60, 'x') + "/ende/Artik_4",
                              "Artikel"),
            CreateAnswer::create);
  const kit::Screen& t = console_.shownAtRead(console_.readCount() - 2);
  EXPECT_NE(t.text(14, 11, 52).find("...xxxx"), std::string::npos) << t.text(14, 11, 52);
  EXPECT_NE(t.text(14, 11, 52).find("/ende/ fehlt die Datenbank Artik_4."), std::string::npos);
}

// With the help file built from the program's own source, F1 at the first
// prompt of the article import shows its text, and the prompt is back after.
TEST_F(ShellFixture, F1OnAPromptShowsItsText) {
  std::ifstream in(WOLBRIN_HELP_SOURCE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  HelpSource source;
  HelpBuildError error;
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(parseHelpSource(text.str(), source, error) && buildHelpDatabase(source, image, error));
  std::ofstream(dir_ / "SAAHILFE.HLP", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  forgetHelpDatabase();
  setHelpProgramPath((dir_ / "wolbrin").string());
  program_->startUp();
  console_.pushKeys({enter, enter, f1, esc, esc});
  runUntilInputEnds();
  setHelpProgramPath(std::nullopt);
  forgetHelpDatabase();
  bool shown = false;
  for (std::size_t i = 0; i < console_.readCount(); ++i) {
    const kit::Screen& s = console_.shownAtRead(i);
    for (int row = 1; row <= 25; ++row)
      shown |= s.rowText(row).find("Die Artikeldatei") != std::string::npos;
  }
  EXPECT_TRUE(shown);
  // The Esc after the help's Esc ended the prompt, not the program.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace wolbrin::testing
