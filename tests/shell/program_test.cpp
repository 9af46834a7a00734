// The command loop on a headless kit: start screen, menu codes, prompts,
// remembered slots, the VAT question and the shutdown.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/engine.h"
#include "kit/menu_bar.h"
#include "kit/palette.h"
#include "shell/fatal_report.h"
#include "shell/path_memory.h"
#include "shell_fixture.h"

namespace wolbrin::testing {
namespace {

using namespace kit::key;

// Checks the screen as drawn by the start-up alone: no key is pushed and the menu loop is not
// entered, so the test itself flushes the kit before it looks at the cells.
TEST_F(ShellFixture, StartScreenShowsBackgroundTitleWindowAndMenuBar) {
  program_->startUp();
  kit_->flush();
  // Background in slot 0 of the blue palette, title window in slot 17.
  EXPECT_EQ(attrAt(10, 12), kit::paletteAttr(0, 0));
  // The two corner cells fix the whole window: code page 437 character 218 is the upper left
  // corner and 217 the lower right one, so it covers columns 55 to 76 and rows 19 to 23, 22 by 5
  // cells with its frame.
  EXPECT_EQ(shown().cell(55, 19).ch, 218);  // single frame corner
  EXPECT_EQ(shown().cell(76, 23).ch, 217);
  EXPECT_EQ(attrAt(55, 19), kit::paletteAttr(0, 17));
  // The arguments are column, row and length. The text starts at column 56, the first cell inside
  // the frame at column 55.
  EXPECT_EQ(text(56, 20, 9), "  Wolbrin");
  EXPECT_EQ(text(56, 21, 16), "    Version 2.5 ");
  EXPECT_EQ(attrAt(60, 22), kit::paletteAttr(0, 17));
  // No shadow on the title window.
  EXPECT_EQ(attrAt(77, 20), kit::paletteAttr(0, 0));
  // Menu titles on row 1 in the bar colour.
  EXPECT_EQ(text(3, 1, 6), "Import");
  EXPECT_EQ(text(11, 1, 6), "Export");
  EXPECT_EQ(text(19, 1, 8), "Optionen");
  EXPECT_EQ(text(29, 1, 7), "Beenden");
  EXPECT_EQ(attrAt(40, 1), kit::paletteAttr(0, 1));
  // The start-up leaves this flag set, so the first wait for a command opens the menu without F10.
  // Reading a command clears it, as the menu key cases check.
  EXPECT_TRUE(program_->activateAtOnce());
}

TEST_F(ShellFixture, StartScreenFollowsThePalette) {
  program_->startUp();
  // As after the palette command: background, title window and bar anew.
  kit_->settings().paletteIndex = 2;
  // A new palette index repaints nothing by itself. The title window is drawn again by its own
  // call, while the bar is handed the new palette first and then drawn; in the other order row 1
  // would be painted before the bar had its new colours.
  program_->showTitleWindow();
  program_->menuBar().setPalette(kit_->palette());
  program_->menuBar().draw();
  kit_->flush();
  EXPECT_EQ(attrAt(10, 12), kit::paletteAttr(2, 0));
  EXPECT_EQ(attrAt(55, 19), kit::paletteAttr(2, 17));
  EXPECT_EQ(attrAt(40, 1), kit::paletteAttr(2, 1));
}

TEST_F(ShellFixture, MenuOpensAtOnceWithTheHelpLine) {
  program_->startUp();
  // No key was pushed, so the run stops at the first read of the opened menu, and the screen is
  // the one a user sees before touching anything.
  runUntilInputEnds();
  // Active bar: the title help centered on row 25 in slot 9.
  const std::string help = "Bitte w\x84hlen Sie mit der Tastatur oder der Mouse !";
  const std::string centered = kit::centerHelpText(help);
  EXPECT_EQ(shown().rowText(25).substr(0, centered.size()), centered);
  EXPECT_EQ(shown().rowText(25).find(help), 15u);  // 50 characters: 15 blanks each side
  EXPECT_EQ(attrAt(1, 25), kit::paletteAttr(0, 9));
}

TEST_F(ShellFixture, PullDownShowsTheEntriesAndTheirHelp) {
  program_->startUp();
  // Enter opens the Import pull-down on its first entry and Down goes to the second. The help line
  // therefore has to be that of the addresses and no longer the general one of the bar.
  console_.pushKeys({enter, down});
  runUntilInputEnds();
  EXPECT_EQ(text(3, 3, 14), "Import Artikel");
  EXPECT_EQ(text(3, 4, 15), "Import Adressen");
  const std::string centered = kit::centerHelpText("Import von ASCII Adressen");
  EXPECT_EQ(shown().rowText(25).substr(0, centered.size()), centered);
}

TEST_F(ShellFixture, MenuKeysChooseTheCommands) {
  struct Case {
    const char* name;
    std::vector<kit::KeyCode> keys;
    CommandCode code;
  };
  // The hundreds of a code give the menu and the rest the entry in it: four times Down from the
  // first Import entry reaches the fifth, 105. Left from Import goes round to Beenden, which has
  // no pull-down to open. Leaving without a choice gives 0.
  const std::vector<Case> cases = {
      {"Enter opens Import, Enter chooses the first entry", {enter, enter}, 101},
      {"d chooses the addresses, not DATANORM", {enter, 'd'}, 102},
      {"D in either case", {enter, 'D'}, 102},
      {"DATANORM by arrows", {enter, down, down, down, down, enter}, 105},
      {"p chooses DATAPREIS", {enter, 'p'}, 106},
      {"Up opens at the last entry", {up, enter}, 106},
      {"End is the last entry", {enter, end, enter}, 106},
      {"title hot key E then A", {'E', 'A'}, 201},
      {"Right moves to the next pull-down", {enter, right, 'e'}, 203},
      {"Enter on Beenden chooses at once", {left, enter}, 401},
      {"Optionen hot keys", {'O', 'S'}, 303},
      {"separator is skipped", {'O', end, up, enter}, 303},
      {"Esc leaves the menu", {esc}, 0},
      {"Esc in a pull-down leaves the menu", {enter, esc}, 0},
  };
  // The fixture is set up anew for each case, so that keys left over, remembered slots or a
  // used-up opening flag of one case cannot decide the next.
  for (const Case& c : cases) {
    SetUp();
    program_->startUp();
    for (kit::KeyCode k : c.keys) console_.pushKey(k);
    // Only the choice is read here. Nothing is run, so no prompt opens and the keys of the case
    // are all that is needed.
    EXPECT_EQ(program_->nextCommand(), c.code) << c.name;
    EXPECT_FALSE(program_->activateAtOnce()) << c.name;
  }
}

TEST_F(ShellFixture, CodeZeroReopensTheMenuAtOnce) {
  program_->startUp();
  // Code 0 is what Esc in the menu gives. Reading it has cleared the flag, and running it sets the
  // flag again, so the loop goes back into the menu instead of waiting at an inactive bar.
  program_->runCommand(0);
  EXPECT_TRUE(program_->activateAtOnce());
}

TEST_F(ShellFixture, ImportPromptsStoreTheNamesAndCallTheConverter) {
  program_->startUp();
  console_.pushKeys({enter, enter});  // Import, Artikel
  console_.pushText("artikel.txt");
  console_.pushKey(enter);
  console_.pushText("daten");
  console_.pushKey(enter);
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].code, 101);
  EXPECT_EQ(calls_[0].first, "artikel.txt");
  // The converter gets a finished name: "daten" is first stored with its separator as "daten/",
  // then the database name is put behind it.
  EXPECT_EQ(calls_[0].second, "daten/Artik_4");
  EXPECT_EQ(program_->paths().fileName(1).str(), "artikel.txt");
  EXPECT_EQ(program_->paths().path(1).str(), "daten/");
  // After a command the bar stays inactive: no help line.
  EXPECT_FALSE(program_->activateAtOnce());
}

TEST_F(ShellFixture, PromptWindowPlaceTitleAndColours) {
  program_->startUp();
  // Assigned after the start-up, because the start-up is what reads the remembered values from the
  // path file.
  program_->paths().fileName(2).assign("adr.txt");
  console_.pushKeys({enter, 'd'});
  runUntilInputEnds();  // waits in the first prompt
  // The corners are at 8,10 and 69,12, which leaves row 11, columns 9 to 68, for the input: 60
  // cells.
  EXPECT_EQ(shown().cell(8, 10).ch, 218);
  EXPECT_EQ(shown().cell(69, 12).ch, 217);
  EXPECT_NE(shown().rowText(10).find("Bitte Name der Ascii-Datei eingeben !"), std::string::npos);
  EXPECT_EQ(attrAt(8, 10), kit::paletteAttr(0, 10));
  EXPECT_EQ(text(9, 11, 7), "adr.txt");  // pre-filled from fileNames[2]
  EXPECT_EQ(attrAt(9, 11), kit::paletteAttr(0, 10));
  // The cursor stands behind the pre-filled text: it begins at column 9 and has 7 characters, so
  // the next free cell is 9 + 7 = 16.
  EXPECT_EQ(shown().cursor().col, 16);
  EXPECT_EQ(shown().cursor().row, 11);
  EXPECT_TRUE(shown().cursor().visible);
  // The shadow: two columns right, one row below.
  EXPECT_EQ(attrAt(70, 11), kit_->shadowAttr());
  EXPECT_EQ(attrAt(12, 13), kit_->shadowAttr());
}

TEST_F(ShellFixture, EmptyDirectoryBecomesTheRoot) {
  program_->startUp();
  // 'a' chooses Import Artikel, and the two Enters accept both prompts with nothing typed. The
  // empty file name is passed on as it is; only the empty directory is changed, to "/".
  console_.pushKeys({enter, 'a', enter, enter});
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, "");
  EXPECT_EQ(calls_[0].second, "/Artik_4");
  EXPECT_EQ(program_->paths().path(1).str(), "/");
}

TEST_F(ShellFixture, EscAtTheTargetPromptKeepsTheNewFileName) {
  program_->startUp();
  program_->paths().path(1).assign("alt/");
  console_.pushKeys({enter, 'a'});
  console_.pushText("neu.txt");
  // The Enter ends the first prompt and stores the file name at once. The 'x' is an edit of the
  // second prompt, which Esc drops, so the old directory stays in its slot.
  console_.pushKeys({enter, 'x', esc});
  runUntilInputEnds();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(program_->paths().fileName(1).str(), "neu.txt");
  EXPECT_EQ(program_->paths().path(1).str(), "alt/");
}

TEST_F(ShellFixture, TabOrUpAtAPromptAbandonsLikeEsc) {
  for (kit::KeyCode k : {tab, shiftTab, up, down}) {
    SetUp();
    program_->startUp();
    // An export asks for the directory first, so the 'x' is typed into that prompt. The empty path
    // slot below shows that the abandoned edit was not stored.
    console_.pushKeys({'E', 'A', 'x', k});
    runUntilInputEnds();
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(program_->paths().path(1).empty());
  }
}

TEST_F(ShellFixture, ExportAsksTheDirectoryFirst) {
  program_->startUp();
  console_.pushKeys({'E', 'E'});
  // A backslash at the end counts as a separator too, so no slash is added, neither in the stored
  // path nor in the name built from it.
  console_.pushText("erf\\");
  console_.pushKey(enter);
  console_.pushText("erf.txt");
  console_.pushKey(enter);
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].code, 203);
  // For an export the database is the first name and the text file the second, the reverse of an
  // import. The entry export reads the .PTK file, whereas the entry import writes .PTX.
  EXPECT_EQ(calls_[0].first, "erf\\Erfass_4.PTK");
  EXPECT_EQ(calls_[0].second, "erf.txt");
  EXPECT_EQ(program_->paths().path(3).str(), "erf\\");
}

TEST_F(ShellFixture, ArticleCommandsShareTheirSlots) {
  program_->startUp();
  program_->paths().path(1).assign("art/");
  program_->paths().fileName(1).assign("a.txt");
  // The two Enters take the pre-filled values. Both were put into slot 1, which Import Artikel
  // fills as well, so an export can follow an import without typing.
  console_.pushKeys({'E', 'A', enter, enter});  // export with both remembered values
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, "art/Artik_4");
  EXPECT_EQ(calls_[0].second, "a.txt");
}

TEST_F(ShellFixture, VatQuestion) {
  program_->startUp();
  // DATANORM via arrows, file, directory, then the question.
  console_.pushKeys({enter, down, down, down, down, enter});
  console_.pushText("dn.dat");
  // The first Enter ends the file name, the second accepts an empty directory, which is stored as
  // "/". The input then runs out in the question, before the converter is called.
  console_.pushKeys({enter, enter});
  runUntilInputEnds();
  // The question window at column 8, row 10, 53 x 3, with "3" at column 50.
  EXPECT_EQ(shown().cell(8, 10).ch, 218);
  // Lower right corner of a window 53 wide and 3 high that starts at 8,10: 8 + 53 - 1 = 60 and 10
  // + 3 - 1 = 12.
  EXPECT_EQ(shown().cell(60, 12).ch, 217);
  EXPECT_NE(shown().rowText(10).find("Mehrwertsteuerschl\x81ssel"), std::string::npos);
  // The 48 characters from column 10 end at column 57, so the digit and the cursor on it are at
  // 58.
  EXPECT_EQ(text(10, 11, 48), "Bitte Mehrwertsteuerschl\x81ssel eingeben (0-9) !: ");
  EXPECT_EQ(text(58, 11, 1), "3");
  EXPECT_EQ(shown().cursor().col, 58);
  EXPECT_TRUE(calls_.empty());
  // The path was stored before the question.
  EXPECT_EQ(program_->paths().path(1).str(), "/");
}

TEST_F(ShellFixture, VatQuestionKeys) {
  struct Case {
    const char* name;
    std::vector<kit::KeyCode> keys;
    bool converts;
    char vat;
    std::size_t tones;
  };
  const std::vector<Case> cases = {
      {"Enter keeps 3", {enter}, true, '3', 0},
      {"a digit sets it at once", {'7'}, true, '7', 0},
      {"Esc abandons", {esc}, false, '3', 0},
      {"refused keys sound the tone", {'x', left, '5'}, true, '5', 2},
  };
  for (const Case& c : cases) {
    SetUp();
    kit_->settings().toneOn = 0;  // the question sounds the tone all the same
    program_->startUp();
    // The first 'u' is the hot key and chooses at once, so the second one is already typed into
    // the file prompt. The two Enters then lead through both prompts to the question.
    console_.pushKeys({enter, 'u', 'u', enter, enter});
    for (kit::KeyCode k : c.keys) console_.pushKey(k);
    // Pushed keys are not read until the run below, so this drops only tones from the start-up,
    // and the count at the end belongs to the run alone.
    console_.clearTones();
    runUntilInputEnds();
    EXPECT_EQ(calls_.size(), c.converts ? 1u : 0u) << c.name;
    EXPECT_EQ(program_->vatKey(), c.vat) << c.name;
    if (c.converts) {
      ASSERT_FALSE(calls_.empty());
      EXPECT_EQ(calls_[0].vatKey, c.vat) << c.name;
      EXPECT_EQ(calls_[0].code, 104) << c.name;
    }
    // In the last case 'x' and Left are refused with one tone each, and the question stays open
    // until '5' answers it: 2 tones.
    EXPECT_EQ(console_.tones().size(), c.tones) << c.name;
  }
}

TEST_F(ShellFixture, VatKeyStaysForTheNextImportAndDatapreisAsksNothing) {
  program_->startUp();
  console_.pushKeys({enter, 'u', enter, enter, '6'});
  console_.pushKeys({f10, enter, 'p', enter, enter});  // the bar is inactive after a command
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].code, 106);
  // DATAPREIS puts no question, yet its converter is still handed the key the program holds, here
  // the '6' of the import before.
  EXPECT_EQ(calls_[1].vatKey, '6');
}

// Every import and export command of the menu: its first prompt, the
// remembered slots it fills, the VAT question where it asks one, and the
// names the converter gets.
TEST_F(ShellFixture, EveryConversionCommandPromptsAndCallsItsConverter) {
  struct Case {
    CommandCode code;
    const char* firstPrompt;
    int fileSlot, pathSlot;
    bool vat;
    const char* databaseName;  // behind "d/"
  };
  // File and path slots are numbered apart: the supplier imports 104 to 106 have file slots of
  // their own but share path slot 1 with the article commands, since they all work on the same
  // database.
  const Case cases[] = {
      {101, "Bitte Name der Ascii-Datei eingeben !", 1, 1, false, "Artik_4"},
      {102, "Bitte Name der Ascii-Datei eingeben !", 2, 2, false, "Debito_4"},
      {103, "Bitte Name der Ascii-Datei eingeben !", 3, 3, false, "Erfass_4.PTX"},
      {104, "Bitte Name UniElektrodatei eingeben !", 4, 1, true, "Artik_4"},
      {105, "Bitte Name DataNormdatei eingeben !", 5, 1, true, "Artik_4"},
      {106, "Bitte Name DataPreisdatei eingeben !", 6, 1, false, "Artik_4"},
      {201, "Bitte Quellpfad der Datenbank eingeben !", 1, 1, false, "Artik_4"},
      {202, "Bitte Quellpfad der Datenbank eingeben !", 2, 2, false, "Debito_4"},
      {203, "Bitte Quellpfad der Datenbank eingeben !", 3, 3, false, "Erfass_4.PTK"},
  };
  for (const Case& c : cases) {
    SetUp();
    program_->startUp();
    const bool isImport = c.code < 200;
    console_.pushText(isImport ? "f.txt" : "d");
    // The command is run directly, without the loop, and no Enter follows the text. The input runs
    // out in the first prompt, and the exception leaves that prompt's window on the screen to be
    // looked at.
    EXPECT_THROW(program_->runCommand(c.code), kit::InputExhausted) << c.code;
    EXPECT_NE(shown().rowText(10).find(c.firstPrompt), std::string::npos) << c.code;
    // The attempt above was broken off in the middle of a prompt, so the complete run needs a
    // fresh fixture.
    SetUp();
    program_->startUp();
    console_.pushText(isImport ? "f.txt" : "d");
    console_.pushKey(enter);
    console_.pushText(isImport ? "d" : "f.txt");
    console_.pushKey(enter);
    if (c.vat) console_.pushKey('7');
    program_->runCommand(c.code);
    ASSERT_EQ(calls_.size(), 1u) << c.code;
    EXPECT_EQ(calls_[0].code, c.code);
    const std::string database = std::string("d/") + c.databaseName;
    EXPECT_EQ(calls_[0].first, isImport ? "f.txt" : database) << c.code;
    EXPECT_EQ(calls_[0].second, isImport ? database : "f.txt") << c.code;
    // A command without the question passes on the key a new program starts with, '3'.
    EXPECT_EQ(calls_[0].vatKey, c.vat ? '7' : '3') << c.code;
    EXPECT_EQ(program_->paths().fileName(c.fileSlot).str(), "f.txt") << c.code;
    EXPECT_EQ(program_->paths().path(c.pathSlot).str(), "d/") << c.code;
  }
}

// Warnings of a supplier import go to NAME.log beside the source (UTF-8),
// and a message box after the progress box names it.
TEST_F(ShellFixture, WarningsOfAnImportAreNamedInAMessageBox) {
  // The log takes its directory and name from this path, with the extension replaced: DATANORM.001
  // gives DATANORM.log.
  outcome_.sourceFile = (dir_ / "DATANORM.001").string();
  outcome_.sourceLayout = "DATANORM 4";
  outcome_.sourceEncoding = "CP850";
  // The literal is split before the "e" because that letter is a hexadecimal digit and would
  // otherwise be read as part of the escape \xE1.
  outcome_.warn("Zeile 2, Feld Kurztext 1: Zeichen U+00D8 durch \"O\" ersetzt (Gr\x94\xE1" "e)");
  // Dropped warnings count in the message: 1 kept and 4 dropped give the "5 Warnungen" looked for
  // below. The log holds the text of the one and mentions the other 4 as a number.
  outcome_.warningsDropped = 4;
  program_->startUp();
  console_.pushKeys({enter, 'u', enter, enter, '6'});  // Import DataNorm, the VAT key
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 1u);
  bool notice = false;
  for (int row = 1; row <= 25; ++row)
    notice |= text(1, row, 80).find("5 Warnungen beim Import") != std::string::npos;
  EXPECT_TRUE(notice);
  std::ifstream log(dir_ / "DATANORM.log", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(log), {}};
  EXPECT_NE(bytes.find("DATANORM 4, CP850\n"), std::string::npos);
  // The warning was given in code page 437, where the two letters are the bytes 94 and E1. In the
  // log they have to appear as UTF-8.
  EXPECT_NE(bytes.find("(Gr\u00f6\u00dfe)\n"), std::string::npos);
  EXPECT_NE(bytes.find("4 weitere Warnungen"), std::string::npos);
}

// A refused supplier file: its message, and under it in the same box the
// file and why.
TEST_F(ShellFixture, RefusedSourceNamesTheFileAndWhy) {
  outcome_.message = kDatanormSourceRefused;
  outcome_.cause = "LISTE.CSV: Zeile 1 ist eine mit \";\" getrennte Liste, keine DATANORM-Datei";
  // Runs while the converter is being called: the refusal box is shown by the conversion through
  // its own interface, not by the program after the call returns.
  during_ = [this](ConversionContext& c) { c.ui.showMessageWithCause(outcome_.message, outcome_.cause); };
  program_->startUp();
  console_.pushKeys({enter, 'u', enter, enter, '6'});
  runUntilInputEnds();
  ASSERT_EQ(calls_.size(), 1u);
  // The cause is too long for one line of the box and is broken there, so two short pieces are
  // looked for, each in a row of its own.
  bool name = false, why = false;
  for (int row = 1; row <= 25; ++row) {
    const std::string line = text(1, row, 80);
    name |= line.find("LISTE.CSV") != std::string::npos;
    why |= line.find("Zeile 1 ist eine mit") != std::string::npos;
  }
  EXPECT_TRUE(name);
  EXPECT_TRUE(why);
}

TEST_F(ShellFixture, OptionEntriesComeBackToTheLoop) {
  program_->startUp();
  // F10 is needed between the two commands, because the bar is inactive after the first and 'O'
  // would not open the menu.
  console_.pushKeys({'O', 'F', f10, 'O', 'B'});
  runUntilInputEnds();
  EXPECT_TRUE(calls_.empty());
  // After the palette command the screen is drawn anew: title window and bar.
  EXPECT_EQ(text(56, 20, 9), "  Wolbrin");
  EXPECT_EQ(text(3, 1, 6), "Import");
}

TEST_F(ShellFixture, QuitWritesTheRememberedPathsAndDissolvesTheScreen) {
  program_->startUp();
  console_.pushKeys({enter, 'a'});
  console_.pushText("x.txt");
  console_.pushKeys({enter});
  console_.pushText("dir");
  console_.pushKeys({enter, f10, left, enter});
  program_->runLoop();
  // Taken after the loop has ended, so that the difference holds nothing but the pauses of the
  // shutdown: 16 steps of 50, 800 in all.
  const std::uint64_t before = clock_.totalSlept();
  program_->shutDown();
  EXPECT_EQ(clock_.totalSlept() - before, 16u * 50u);
  PathMemory read;
  readPathMemory(read, pfd_);
  EXPECT_EQ(read.fileName(1).str(), "x.txt");
  EXPECT_EQ(read.path(1).str(), "dir/");
  // The size does not depend on the values stored. A slot takes 81 bytes, a length byte and 80
  // characters; the paths fill the first 810 bytes and the file names the second 810.
  EXPECT_EQ(std::filesystem::file_size(pfd_), 1620u);
  // Cleared light grey on black, cursor home, start shape back.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(shown().rowText(row), std::string(80, ' '));
    // The attributes of a row are compared as hexadecimal text with two digits a cell, so 80 cells
    // give 160 characters.
    std::string grey;
    for (int i = 0; i < 80; ++i) grey += "07";
    EXPECT_EQ(shown().rowAttrs(row), grey);
  }
  EXPECT_EQ(shown().cursor().col, 1);
  EXPECT_EQ(shown().cursor().row, 1);
  EXPECT_EQ(shown().cursor().shapeStart, program_->startCursor().shapeStart);
  EXPECT_EQ(shown().cursor().shapeEnd, program_->startCursor().shapeEnd);
}

TEST_F(ShellFixture, QuitAtOnceKeepsTheFileAsRead) {
  std::vector<char> bytes(1620, 0);
  // Byte 810 is the length byte of file name slot 1, and the three characters follow it.
  bytes[810] = 3;
  bytes[811] = 'a';
  bytes[812] = 'b';
  bytes[813] = 'c';
  // Slot 2 of the file names starts at 810 + 81 = 891 with length 0, so byte 900 lies in its
  // unused rest. Writing must give back whole slots as they were read, not only the characters in
  // use.
  bytes[900] = 'q';  // a byte without meaning stays as it was
  {
    std::ofstream out(pfd_, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  program_->startUp();
  EXPECT_EQ(program_->paths().fileName(1).str(), "abc");
  console_.pushKeys({left, enter});
  program_->runLoop();
  program_->shutDown();
  std::ifstream in(pfd_, std::ios::binary);
  std::vector<char> after{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(after, bytes);
}

// q on the too-small notice: the paths are stored as at "Beenden", but not
// before the start-up has read them (that would empty the file), and nothing
// is drawn (the screen cannot be seen then).
TEST_F(ShellFixture, LeavingUnseenStoresThePathsOnlyOnceRead) {
  std::vector<char> bytes(1620, 0);
  bytes[0] = 2;
  bytes[1] = 'd';
  bytes[2] = '/';
  {
    std::ofstream out(pfd_, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto fileNow = [&] {
    std::ifstream in(pfd_, std::ios::binary);
    return std::vector<char>{std::istreambuf_iterator<char>(in), {}};
  };
  // Nothing has been read yet, so the slots in memory are still empty. Writing them now would
  // replace the stored paths with nothing.
  program_->shutDownUnseen();  // before the start-up
  EXPECT_EQ(fileNow(), bytes);

  program_->startUp();
  program_->paths().fileName(2).assign("neu.txt");
  // This is a copy, so later drawing would show up as a difference in the comparison.
  const kit::Screen before = kit_->screen();
  program_->shutDownUnseen();
  EXPECT_EQ(kit_->screen(), before);  // no dissolve, no box
  const std::vector<char> after = fileNow();
  ASSERT_EQ(after.size(), 1620u);
  EXPECT_EQ(std::string(after.begin() + 1, after.begin() + 3), "d/");
  // The name's length byte is at 891, so its 7 characters are bytes 892 to 898. The second bound
  // is one past them.
  EXPECT_EQ(std::string(after.begin() + 810 + 81 + 1, after.begin() + 810 + 81 + 8), "neu.txt");
}

TEST_F(ShellFixture, PathFileWriteFailureEndsThroughTheReport) {
  // In this style the death test starts the test program again and runs this test anew in the
  // child up to the statement that must exit. The set-up before it therefore has to be repeatable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The directory "missing" is never created. The start-up copes with the absent file, but the
  // write at the shutdown fails, with code 3 as the exit status.
  auto program = std::make_unique<Program>(
      *kit_, callConverter, (dir_ / "missing" / "Wolbrin.pfd").string());
  program->startUp();
  installFatalReport({kit_.get(), {}});
  console_.pushKey(enter);  // closes the report
  EXPECT_EXIT(program->shutDown(), ::testing::ExitedWithCode(3), "");
  // The report was given a plain pointer to the kit, so it is taken out before the fixture lets go
  // of the kit.
  uninstallFatalReport();
}

TEST_F(ShellFixture, ConverterFileErrorEndsThroughTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The error code itself becomes the exit status. Without targetNotCreated set, a file error from
  // the converter ends the program.
  outcome_.ioError = 101;
  program_->startUp();
  installFatalReport({kit_.get(), {}});
  console_.pushKeys({enter, 'a', enter, enter, esc});
  EXPECT_EXIT(program_->runLoop(), ::testing::ExitedWithCode(101), "");
  uninstallFatalReport();
}

// An export whose text file cannot be created at the start: the error in a
// message box, then the menu again with the typed names kept.
TEST_F(ShellFixture, TargetNotCreatedIsShownAndTheMenuComesBack) {
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    SetUp();
    outcome_.ioError = 3;
    // With this flag the same kind of error does not end the program: it is shown in a box and the
    // loop goes on.
    outcome_.targetNotCreated = true;
    program_->startUp();
    console_.pushKeys({'E', 'E'});
    console_.pushText("fehlt\\");
    console_.pushKey(enter);
    console_.pushText("erf.txt");
    console_.pushKey(enter);
    // The first Enter closes the box. The last two accept both prompts unchanged, so the second
    // call can only have its names from the remembered slots.
    if (confirm) console_.pushKeys({enter, f10, 'E', 'E', enter, enter});  // the bar is inactive
    runUntilInputEnds();
    if (!confirm) {
      bool notice = false, cause = false;
      for (int row = 1; row <= 25; ++row) {
        const std::string line = text(1, row, 80);
        notice |= line.find("Zieldatei kann nicht angelegt werden !") != std::string::npos;
        cause |= line.find("Fehler 3: Pfad nicht gefunden.") != std::string::npos;
      }
      EXPECT_TRUE(notice);
      EXPECT_TRUE(cause);
      EXPECT_EQ(calls_.size(), 1u);
    } else {
      ASSERT_EQ(calls_.size(), 2u);
      EXPECT_EQ(calls_[1].first, "fehlt\\Erfass_4.PTK");
      EXPECT_EQ(calls_[1].second, "erf.txt");
    }
  }
}

// The program keeps the application's 64 characters for a database's file
// name: a longer one is refused with a message instead of being cut to the
// name of another file; the entry files have no such limit.
TEST_F(ShellFixture, TooLongDatabaseNameIsRefusedWithAMessage) {
  const std::string fits(52, 'd');  // 52 + "/Artik_4.DAT" = 64
  const std::string tooLong(53, 'd');
  struct Case {
    std::vector<kit::KeyCode> menu;
    std::string directory;
    bool called;
  };
  // With 53 characters the article name comes to 53 + 12 = 65 and is refused, for import and
  // export alike. The last case has a directory of 106 characters and still reaches the converter,
  // since it exports the entry file.
  for (const Case& c : {Case{{enter, enter}, fits, true}, Case{{enter, enter}, tooLong, false},
                        Case{{'E', 'A'}, tooLong, false}, Case{{'E', 'E'}, tooLong + tooLong, true}}) {
    SCOPED_TRACE(c.directory.size());
    SetUp();
    program_->startUp();
    for (kit::KeyCode k : c.menu) console_.pushKey(k);
    // An export asks for the directory first and an import for the file, so the same two texts are
    // typed in the opposite order.
    const bool exportFirst = c.menu[0] == 'E';
    console_.pushText(exportFirst ? c.directory : "a.txt");
    console_.pushKey(enter);
    console_.pushText(exportFirst ? "a.txt" : c.directory);
    console_.pushKey(enter);
    runUntilInputEnds();
    EXPECT_EQ(calls_.size(), c.called ? 1u : 0u);
    bool notice = false;
    for (int row = 1; row <= 25; ++row)
      notice |= text(1, row, 80).find("Pfad zu lang (h\x94" "chstens 64 Zeichen") != std::string::npos;
    EXPECT_EQ(notice, !c.called);
  }
}

TEST_F(ShellFixture, ARunTheEngineEndedIsShown) {
  outcome_.engineStop = dberr::kShortWrite;
  // The box names the number of lines read so far beside the engine's error, so the user can tell
  // how far the import got.
  outcome_.linesRead = 17;
  program_->startUp();
  console_.pushKeys({enter, 'a'});
  console_.pushText("in.txt");
  console_.pushKeys({enter, enter});
  runUntilInputEnds();  // waits in the message box
  ASSERT_EQ(calls_.size(), 1u);
  bool notice = false, where = false;
  for (int row = 1; row <= 25; ++row) {
    const std::string line = text(1, row, 80);
    notice |= line.find("Datentr\x84ger voll ! (Fehler 10075)") != std::string::npos;
    where |= line.find("Konvertierung nach 17 Zeilen beendet") != std::string::npos;
  }
  EXPECT_TRUE(notice);
  EXPECT_TRUE(where);
}

}  // namespace
}  // namespace wolbrin::testing
