// F1 help: finding the file once, loading, lookup with the H.NOTFOUND
// fallback, the help window's places, keys and mouse.
#include "shell/help_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "kit/clock.h"
#include "kit/headless_console.h"
#include "kit/kit.h"
#include "kit/palette.h"
#include "shell/help_writer.h"

namespace wolbrin {
namespace {

namespace fs = std::filesystem;
namespace key = kit::key;

// The first context has two titled pages, an escape and a tab; the second is the fallback. No
// .tabwidth is given, so tabs take the default of eight.
const char* const kSource =
    ".context FARBPALETTE\n"
    ":nFarben\n"
    "Erste Seite A\\x41B\n"
    "\tmit Tab\n"
    ":p\n"
    ":nZweite\n"
    "Zweite Seite\n"
    ".context H.NOTFOUND\n"
    "Kein Text\n";

// Each test runs inside its own empty folder, made the current directory because the help file is
// looked for there first. What showHelp has found or loaded outlives a call, so it is forgotten
// before and after every test. The console and clock are declared ahead of kit_, which is built
// from them and must be destroyed before them.
class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("wolbrin_helpwin_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    forgetHelpDatabase();
    kit_ = std::make_unique<kit::Kit>(console_, clock_);
  }
  // The current directory is put back first, so the folder is no longer in use when it is removed.
  void TearDown() override {
    forgetHelpDatabase();
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }

  // The name may include a subfolder of dir_. A failed ASSERT leaves only this helper, and the
  // calling test goes on without the file.
  void writeDatabase(const std::string& source, const std::string& name = "SAAHILFE.HLP") {
    HelpSource parsed;
    HelpBuildError error;
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(parseHelpSource(source, parsed, error) && buildHelpDatabase(parsed, image, error))
        << error.message;
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  // Rows are joined with line breaks, so a search finds only text that stands within one row.
  std::string screenText(const kit::Screen& s) const {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += s.rowText(r) + "\n";
    return all;
  }
  bool shows(const kit::Screen& s, const std::string& text) const {
    return screenText(s).find(text) != std::string::npos;
  }

  fs::path oldDir_, dir_;
  kit::FakeClock clock_;
  kit::HeadlessConsole console_;
  std::unique_ptr<kit::Kit> kit_;
};

// The failed search is remembered: the file written afterwards is not noticed, and the second call
// shows the same notice. shownAtRead(n) gives the screen as it stood when input was read for the
// n-th time, counted from 0.
TEST_F(HelpWindowTest, MissingFileIsLookedForOnlyOnce) {
  console_.pushKey(key::enter);
  showHelp(*kit_, "FARBPALETTE");
  ASSERT_EQ(console_.readCount(), 1u);
  EXPECT_TRUE(shows(console_.shownAtRead(0), "Die Hilfedatei SAAHILFE.HLP wurde nicht gefunden."));
  // Slot 16: a notice.
  writeDatabase(kSource);
  console_.pushKey(key::enter);
  showHelp(*kit_, "FARBPALETTE");
  EXPECT_TRUE(shows(console_.shownAtRead(1), "wurde nicht gefunden."));
}

// After the current directory: beside the program, then the installation's
// data folder; the first one that holds the file wins.
TEST_F(HelpWindowTest, FileBesideTheProgramOrInTheDataFolder) {
  fs::create_directories(dir_ / "work");
  fs::create_directories(dir_ / "usr/bin");
  fs::create_directories(dir_ / "usr/share/wolbrin");
  fs::current_path(dir_ / "work");
  setHelpProgramPath((dir_ / "usr/bin/wolbrin").string());
  struct Place {
    const char* folder;
    const char* text;
  };
  // The places are listed against the search order, so each round adds a file that must win over
  // those already there. The names are in lower case, which the search has to accept too.
  const Place places[] = {{"usr/share/wolbrin", "Daten"}, {"usr/bin", "Neben"}, {"work", "Aktiv"}};
  for (const Place& place : places) {  // each one added wins over the ones before
    writeDatabase(std::string(".context FARBPALETTE\n") + place.text + "\n",
                  std::string(place.folder) + "/saahilfe.hlp");
    // Without this the file found in the round before would be used again.
    forgetHelpDatabase();
    console_.pushKey(key::enter);
    showHelp(*kit_, "FARBPALETTE");
    EXPECT_EQ(console_.shownAtRead(console_.readCount() - 1).text(8, 5, 5), place.text) << place.folder;
  }
  // The program path is kept outside the fixture, so it must be taken back for the tests that
  // follow.
  setHelpProgramPath(std::nullopt);
}

TEST_F(HelpWindowTest, WindowPlacesPagesAndKeys) {
  writeDatabase(kSource);
  const kit::Screen before = kit_->screen();
  // Six keys give six reads: page 1, page 2, the tone on the last page, back to page 1 with 'v',
  // the tone on the first page, and page 2 again with 'n' before Esc. That is why reads 3 and 5
  // are checked below.
  console_.pushKeys({key::pgDn, key::pgDn, 'v', key::pgUp, 'n', key::esc});
  showHelp(*kit_, "farbpalette");
  const kit::Screen& p1 = console_.shownAtRead(0);
  // Outer window at column 4, row 3, 74 x 21; inner frame at 6, 4, 70 x 17.
  EXPECT_EQ(p1.cell(4, 3).ch, 0xC9);
  // The far corners follow from place and size: 4 + 74 - 1 = 77 and 3 + 21 - 1 = 23, and for the
  // inner frame 75 and 20.
  EXPECT_EQ(p1.cell(77, 23).ch, 0xBC);
  EXPECT_EQ(p1.cell(6, 4).ch, 0xDA);
  EXPECT_EQ(p1.cell(75, 20).ch, 0xD9);
  EXPECT_EQ(p1.cell(6, 4).attr, kit::paletteAttr(0, 10));
  EXPECT_EQ(p1.text(35, 4, 8), " Farben ");  // (78 - 8) / 2
  EXPECT_EQ(p1.text(8, 5, 15), "Erste Seite AAB");
  EXPECT_EQ(p1.text(8, 6, 15), "        mit Tab");
  EXPECT_EQ(p1.text(8, 7, 10), std::string(10, ' '));
  EXPECT_EQ(p1.text(7, 22, 13), "Bild\x19=N\x84""chste");
  EXPECT_EQ(p1.text(23, 22, 15), "Bild\x18=Vorherige");
  EXPECT_EQ(p1.text(41, 22, 11), "<\xC4\xD9=Eingabe");
  EXPECT_EQ(p1.text(55, 22, 8), "F1=Hilfe");
  EXPECT_EQ(p1.cell(5, 21).ch, 0xCD);  // the line above the buttons

  const kit::Screen& p2 = console_.shownAtRead(1);
  EXPECT_EQ(p2.text(35, 4, 8), " Zweite ");
  EXPECT_EQ(p2.text(8, 5, 12), "Zweite Seite");
  // Page 1 had its tabbed line in this row, so blanks show that the old page is cleared before the
  // next is drawn.
  EXPECT_EQ(p2.text(8, 6, 8), std::string(8, ' '));
  EXPECT_EQ(console_.shownAtRead(3).text(8, 5, 5), "Erste");
  EXPECT_EQ(console_.shownAtRead(5).text(8, 5, 6), "Zweite");
  // PgDn on the last page and PgUp on the first sound the tone.
  EXPECT_EQ(console_.tones().size(), 2u);
  // Closing must restore the screen exactly; the copy was taken before the window opened.
  EXPECT_EQ(kit_->screen(), before);
}

// A missing context sounds one tone and shows H.NOTFOUND instead. If that is missing too, a second
// tone sounds and no window opens, so no key is read: three tones in all and still one read.
TEST_F(HelpWindowTest, UnknownContextFallsBackToNotFound) {
  writeDatabase(kSource);
  console_.pushKey(key::enter);
  showHelp(*kit_, "MAUSTEMPO");
  EXPECT_EQ(console_.tones().size(), 1u);
  EXPECT_EQ(console_.shownAtRead(0).text(8, 5, 9), "Kein Text");

  forgetHelpDatabase();
  writeDatabase(".context FARBPALETTE\nx\n");
  showHelp(*kit_, "MAUSTEMPO");  // no window, two tones
  EXPECT_EQ(console_.tones().size(), 3u);
  EXPECT_EQ(console_.readCount(), 1u);
}

// The first Enter closes only the key list. 'q' then reaches the help window, which answers with
// the one tone and stays open for the second Enter.
TEST_F(HelpWindowTest, F1ShowsTheKeyListAndOtherKeysSound) {
  writeDatabase(kSource);
  console_.pushKeys({key::f1, key::enter, 'q', key::enter});
  showHelp(*kit_, "FARBPALETTE");
  const kit::Screen& list = console_.shownAtRead(1);
  EXPECT_TRUE(shows(list, "Verwenden Sie folgende Tasten im Hilfefenster:"));
  EXPECT_TRUE(shows(list, "Bild\x18  vorige Seite ansehen"));
  EXPECT_TRUE(shows(list, "Bild\x19  n\x84""chste Seite ansehen"));
  EXPECT_TRUE(shows(list, "<\xC4\xD9    Hilfe beenden"));
  EXPECT_EQ(console_.tones().size(), 1u);
}

// Columns are matched to the button texts: 10 lies in the first, 7 to 19, 45 in the third, 41 to
// 51, and 70 behind the last, which ends at 62. No events may be left over, so the window must
// stay open until the button is released and not close on the press.
TEST_F(HelpWindowTest, MouseOnTheButtonRow) {
  writeDatabase(kSource);
  console_.pushMouse(kit::EventKind::mouseDown, 10, 22);  // next
  console_.pushMouse(kit::EventKind::mouseUp, 10, 22);
  console_.pushMouse(kit::EventKind::mouseDown, 70, 22);  // no button: tone
  console_.pushMouse(kit::EventKind::mouseUp, 70, 22);
  console_.pushMouse(kit::EventKind::mouseDown, 45, 22);  // close, after the release
  console_.pushMouse(kit::EventKind::mouseMove, 46, 22);
  console_.pushMouse(kit::EventKind::mouseUp, 46, 22);
  showHelp(*kit_, "FARBPALETTE");
  EXPECT_EQ(console_.pending(), 0u);
  EXPECT_EQ(console_.tones().size(), 1u);
  EXPECT_EQ(console_.shownAtRead(2).text(8, 5, 6), "Zweite");
}

TEST_F(HelpWindowTest, DamagedFileGivesItsMessageAndIsTriedAgain) {
  {
    std::ofstream out(dir_ / "SAAHILFE.HLP", std::ios::binary);
    // 200 bytes of 'x' have both a wrong signature and a wrong version; the message shows that the
    // signature is judged first.
    out << std::string(200, 'x');
  }
  console_.pushKey(key::enter);
  showHelp(*kit_, "FARBPALETTE");
  EXPECT_TRUE(shows(console_.shownAtRead(0), "Datei ist keine Hilfe-Datenbank."));
  // A file that was found but could not be loaded is not remembered as a failure, so the repaired
  // one works without forgetHelpDatabase.
  writeDatabase(kSource);
  console_.pushKey(key::esc);
  showHelp(*kit_, "FARBPALETTE");
  EXPECT_EQ(console_.shownAtRead(1).text(35, 4, 8), " Farben ");
}

TEST(HelpErrorText, Messages) {
  // The carriage return separates the lines of a message.
  EXPECT_EQ(helpErrorText(HelpError::readError, "/a/SAAHILFE.HLP"),
            "Lesefehler in der Hilfe-Datenbank aufgetreten.\rName: /a/SAAHILFE.HLP");
  EXPECT_EQ(helpErrorText(HelpError::wrongVersion, ""), "Falsche Versionsnummer der .HLP-Datei.");
  EXPECT_EQ(helpErrorText(HelpError::outOfMemory, ""),
            "Ben\x94tigter Speicher kann nicht angefordert werden.");
}

}  // namespace
}  // namespace wolbrin
