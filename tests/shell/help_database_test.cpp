// The help database: CRC, code tree, decoding, markup, the writer and the
// reader against each other, and damaged files.
#include "shell/help_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#include "platform/host_file_doubles.h"
#include "shell/help_writer.h"

namespace wolbrin {
namespace {

namespace fs = std::filesystem;

// The first value is the published check value of CRC-16/ARC. The empty string giving 0 pins down
// that nothing is added to the register when no byte is fed in.
TEST(HelpCrc, Crc16ArcCheckValues) {
  EXPECT_EQ(crc16Arc("123456789"), 0xBB3D);
  EXPECT_EQ(crc16Arc(""), 0x0000);
  EXPECT_EQ(crc16Arc("A"), 0x30C0);
}

// Names are folded in CP437 bytes, not UTF-8: 84, 94 and 81 become 8E, 99 and 9A, while E1 has no
// capital and is left alone, as are digits and dots.
TEST(HelpContext, UpperCaseTakesLettersAndUmlauts) {
  EXPECT_EQ(helpContextUpper("farbPalette"), "FARBPALETTE");
  EXPECT_EQ(helpContextUpper("\x84\x94\x81\xE1"), "\x8E\x99\x9A\xE1");  // äöü stay ß
  EXPECT_EQ(helpContextUpper("h.notfound1"), "H.NOTFOUND1");
}

// Tree bits for: inner( leaf 'A', inner( leaf 'B', leaf 13 ) ).
// 1 0 01000001 1 0 01000010 0 00001101 -> 30 bits.
std::vector<std::uint8_t> smallTreeBits() {
  const std::string bits = "1" "0" "01000001" "1" "0" "01000010" "0" "00001101";
  // The buffer starts zeroed, so the loop below only has to set the ones. Bits go in from the top
  // of each byte: the first eight, 10010000, make 0x90.
  std::vector<std::uint8_t> out(help_layout::treeBytes(3), 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

// A 1 bit opens an inner node whose two subtrees follow, and a 0 bit is a leaf followed by its
// eight character bits. The children are indices into nodes(), with the root at 0, and child[0] is
// the branch taken for a 0 bit in the text.
TEST(HelpCodeTree, BuildsFromPreOrderBits) {
  HelpCodeTree tree;
  auto bits = smallTreeBits();
  ASSERT_TRUE(tree.build(bits.data(), bits.size(), 3));
  const auto& n = tree.nodes();
  // Three leaves need two inner nodes, which makes five in all.
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(n[static_cast<std::size_t>(n[0].child[0])].character, 'A');
  const auto& right = n[static_cast<std::size_t>(n[0].child[1])];
  EXPECT_EQ(n[static_cast<std::size_t>(right.child[0])].character, 'B');
  EXPECT_EQ(n[static_cast<std::size_t>(right.child[1])].character, 13);
}

// The number of leaves is passed beside the bits and must match them exactly; a tree that closes
// early or late is refused. With two bytes only, the 16 bits end after four of the eight character
// bits of 'B'.
TEST(HelpCodeTree, RefusesBitsThatAreNoTreeOfThatSize) {
  auto bits = smallTreeBits();
  HelpCodeTree tree;
  EXPECT_FALSE(tree.build(bits.data(), bits.size(), 2));  // more leaves than named
  EXPECT_FALSE(tree.build(bits.data(), bits.size(), 4));  // fewer leaves than named
  EXPECT_FALSE(tree.build(bits.data(), bits.size(), 1));  // a single leaf decodes nothing
  EXPECT_FALSE(tree.build(bits.data(), 2, 3));            // bits run out
  // Each 1 opens another inner node and no leaf ever closes one, so the build has to stop by
  // itself once the bits or the permitted nodes are used up.
  std::vector<std::uint8_t> ones(help_layout::treeBytes(300), 0xFF);
  EXPECT_FALSE(tree.build(ones.data(), ones.size(), 300));  // inner nodes only
}

// The arguments after the data are its length in bytes and the number of unread bits in the first
// byte, 1 to 8. No line count is stored: the text is over at the first line end whose code reaches
// into the last byte, and bits after it are ignored.
TEST(HelpDecode, StopsAtTheLineEndThatReachesTheLastByte) {
  HelpCodeTree tree;
  auto bits = smallTreeBits();
  ASSERT_TRUE(tree.build(bits.data(), bits.size(), 3));
  // Codes: A=0, B=10, CR=11. In a text of one byte the first line end
  // already lies in the last byte: "AB" CR "A" CR = 0101 1011 gives "AB".
  std::vector<std::string> lines;
  const std::uint8_t one[] = {0x5B};
  ASSERT_TRUE(decodeHelpText(tree, one, 1, 8, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"AB"}));
  // Started with 4 bits unread in the first byte: 0 11 | 10 11 is "A" CR
  // "B" CR, the second line end lying in the last byte.
  const std::uint8_t two[] = {0x07, 0x60};  // 0000 0111 0110 0000
  // The code of B straddles the two bytes, with its 1 in the first and its 0 in the second. The
  // first line end lies wholly in byte 1, so decoding goes on. The vector still held "AB" from the
  // call before, which shows that the result replaces old lines.
  ASSERT_TRUE(decodeHelpText(tree, two, 2, 4, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "B"}));
  // "ABBBA" fills byte 1, its line end opens byte 2; what follows is not read.
  const std::uint8_t late[] = {0x54, 0xD8};  // 0101 0100 | 11 0 11 000
  ASSERT_TRUE(decodeHelpText(tree, late, 2, 8, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"ABBBA"}));
}

// Failure here means false, not a partial success. Sixteen 0 bits are sixteen A's, and the decoder
// must give up at the end of the data instead of reading on for a line end. A start of 0 or 9
// unread bits cannot occur in a byte.
TEST(HelpDecode, RefusesTextsThatRunOutOrStartWrong) {
  HelpCodeTree tree;
  auto bits = smallTreeBits();
  ASSERT_TRUE(tree.build(bits.data(), bits.size(), 3));
  std::vector<std::string> lines;
  const std::uint8_t noEnd[] = {0x00, 0x00};  // only A's, never a line end
  EXPECT_FALSE(decodeHelpText(tree, noEnd, 2, 8, lines));
  const std::uint8_t any[] = {0x5B};
  EXPECT_FALSE(decodeHelpText(tree, any, 1, 0, lines));
  EXPECT_FALSE(decodeHelpText(tree, any, 1, 9, lines));
  // Length 0 succeeds without lines, although data is passed along.
  EXPECT_TRUE(decodeHelpText(tree, any, 0, 8, lines));  // empty text
  EXPECT_TRUE(lines.empty());
}

// The table gives the raw line, the tab width and the line as shown. A tab becomes a fixed run of
// blanks and does not move to a tab stop: "a\tb" with width 3 gives three blanks, where a stop at
// column 3 would need two. Width 0 removes the tab.
TEST(HelpMarkup, LinesAreCutEscapedAndTabbed) {
  struct Case {
    const char* in;
    unsigned tab;
    const char* out;
  } cases[] = {
      {"A\\x41B", 8, "AAB"},
      {"\\x41\\x42", 8, "AB"},
      {"C:\\\\DOS", 8, "C:\\\\DOS"},      // no \x: doubled backslashes stay
      {"C:\\\\DOS \\x41", 8, "C:\\DOS A"},  // one pair halved per escape round
      {"\\x4g", 8, "\\x4g"},              // not two hex digits: kept
      {"\\x4a", 8, "\\x4a"},              // lower-case digits are not hex here
      {"\\xZZ \\x41", 8, "\\xZZ A"},
      {"\\x5Cx41", 8, "A"},               // the new backslash starts another escape
      {"a\tb", 3, "a   b"},
      {"\t", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(prepareHelpLine(c.in, c.tab), c.out) << c.in;
  // A line that fits is kept whole and a longer one is cut to 79 characters, so 79, 80 and 120 all
  // come out as 79.
  EXPECT_EQ(prepareHelpLine(std::string(79, 'x'), 8).size(), 79u);
  EXPECT_EQ(prepareHelpLine(std::string(80, 'x'), 8).size(), 79u);
  EXPECT_EQ(prepareHelpLine(std::string(120, 'x'), 8).size(), 79u);
}

// Markup is read from the start of a line: ";" and "." lines vanish, ":n" names the current page
// and ":p" begins the next. A title gets one blank on either side and keeps its own, so ":n Zwei"
// comes out with two in front. The closing ":p" still opens a third page, which stays empty.
TEST(HelpMarkup, PagesTitlesAndComments) {
  const std::vector<std::string> raw = {
      ";comment", ".dot comment", ":nFarben", "line 1", "line 2", ":p", ":n Zwei", "x", ":p"};
  auto pages = paginateHelp(raw, 8);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].title, " Farben ");
  EXPECT_EQ(pages[0].lines, (std::vector<std::string>{"line 1", "line 2"}));
  EXPECT_EQ(pages[1].title, "  Zwei ");
  EXPECT_EQ(pages[1].lines, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(pages[2].lines.empty());

  // Text without ":p", and even no text at all, gives one page, so callers can rely on a first
  // page.
  auto single = paginateHelp({"only", "text"}, 8);
  EXPECT_EQ(single.size(), 1u);
  EXPECT_EQ(paginateHelp({}, 8).size(), 1u);
}

// Three limits hold together: 15 lines to a page, 12 pages, and 192 text lines over the whole
// text. Whatever lies beyond is dropped without an error.
TEST(HelpMarkup, LimitsDropWhatLiesBeyond) {
  std::vector<std::string> raw;
  for (int i = 0; i < 20; ++i) raw.push_back(std::string("l").append(std::to_string(i)));
  auto pages = paginateHelp(raw, 8);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].lines.size(), 15u);
  EXPECT_EQ(pages[0].lines.back(), "l14");

  raw.clear();
  // Fourteen pages numbered from 0 go in; the twelfth, "page11", is the last one kept.
  for (int p = 0; p < 14; ++p) {
    if (p) raw.push_back(":p");
    raw.push_back(std::string("page").append(std::to_string(p)));
  }
  pages = paginateHelp(raw, 8);
  ASSERT_EQ(pages.size(), 12u);
  EXPECT_EQ(pages[11].lines, (std::vector<std::string>{"page11"}));

  // 192 text lines in all: 13 pages of 15 would be 195.
  raw.clear();
  // Twelve pages of 17 lines make 204. Lines dropped below the fifteenth still count towards the
  // 192, while ":p" lines do not: eleven pages use up 11 x 17 = 187, which leaves five for the
  // last.
  for (int p = 0; p < 12; ++p) {
    if (p) raw.push_back(":p");
    for (int i = 0; i < 17; ++i) raw.push_back("t");
  }
  pages = paginateHelp(raw, 8);
  std::size_t shown = 0;
  for (auto& pg : pages) shown += pg.lines.size();
  // Pages 1 to 11 show 15 of their 17 lines; the 192nd text line is the
  // fifth of page 12.
  EXPECT_EQ(shown, 11u * 15u + 5u);
}

// A source text, built and read back.
class HelpRoundTrip : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests of this fixture do not write to the same path_.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("wolbrin_help_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "SAAHILFE.HLP").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Truncating matters for tests that write several images to one path: a shorter image must not
  // keep the tail of the one before. The stream closes on return, so a load that follows sees the
  // whole file.
  void writeImage(const std::vector<std::uint8_t>& image) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }

  // Runs both writer steps, parse and then build. The function returns a value, which rules out
  // ASSERT; a failure is recorded with its source line and the caller carries on with whatever the
  // image holds.
  std::vector<std::uint8_t> build(const std::string& source) {
    HelpSource parsed;
    HelpBuildError error;
    EXPECT_TRUE(parseHelpSource(source, parsed, error)) << error.line << ": " << error.message;
    std::vector<std::uint8_t> image;
    EXPECT_TRUE(buildHelpDatabase(parsed, image, error)) << error.line << ": " << error.message;
    return image;
  }

  fs::path dir_;
  std::string path_;
};

// The source is UTF-8 and the database CP437, so "ä" comes back as the byte 84. Both line endings
// are accepted. Tabs, \x escapes and ":" lines are stored raw and are resolved only by
// paginateHelp, which needs the tab width from the database.
TEST_F(HelpRoundTrip, ReaderGivesBackTheSourceLines) {
  const std::string source =
      "; Hilfetexte\n"
      ".tabwidth 4\n"
      ".context Farbpalette\n"
      ":nFarben\n"
      "Wählen Sie eine Palette.\r\n"
      "\tEingerückt \\x41\n"
      ":p\n"
      "\n"
      "Zweite Seite\n"
      "\n\n"
      ".context H.NOTFOUND\n"
      "Keine Hilfe vorhanden.\n";
  auto image = build(source);
  writeImage(image);
  HelpDatabase db;
  ASSERT_EQ(db.load(path_), HelpError::none);
  EXPECT_EQ(db.tabWidth(), 4u);
  ASSERT_EQ(db.entries().size(), 2u);

  // The lookup ignores case. The entry describes its name by first letter, length and the CRC of
  // the upper-case form, so folding must be the same on the writing and the reading side.
  const HelpIndexEntry* e = db.find("farbpalette");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->firstChar, 'F');
  EXPECT_EQ(e->nameLength, 11);
  EXPECT_EQ(e->crc, crc16Arc("FARBPALETTE"));
  std::vector<std::string> lines;
  ASSERT_EQ(db.readText(*e, lines), HelpError::none);
  // The empty line after ":p" stays because text follows it. The literal is split after \x81 since
  // the "c" would otherwise be read as another hex digit.
  EXPECT_EQ(lines, (std::vector<std::string>{":nFarben", "W\x84hlen Sie eine Palette.",
                                             "\tEinger\x81""ckt \\x41", ":p", "",
                                             "Zweite Seite"}));
  EXPECT_EQ(lines.back(), "Zweite Seite");  // trailing empty lines dropped

  auto pages = paginateHelp(lines, db.tabWidth());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, " Farben ");
  EXPECT_EQ(pages[0].lines[1], "    Einger\x81""ckt A");

  const HelpIndexEntry* nf = db.find("H.NOTFOUND");
  ASSERT_NE(nf, nullptr);
  // Reusing the vector is fine: readText replaces the six lines of the first entry.
  ASSERT_EQ(db.readText(*nf, lines), HelpError::none);
  EXPECT_EQ(lines, (std::vector<std::string>{"Keine Hilfe vorhanden."}));
  EXPECT_EQ(db.find("MAUSTEMPO"), nullptr);
}

// The fixed seed makes a failing round repeatable. Entries have 0 to 13 lines of up to 39
// characters, which stays inside the page and width limits the writer enforces, so a refusal here
// is a real failure.
TEST_F(HelpRoundTrip, RandomTextsSurviveExactly) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 40; ++round) {
    std::string source;
    std::vector<std::vector<std::string>> expected;
    const int entries = 1 + static_cast<int>(rng() % 5);
    // Few distinct characters make short codes, so every start bit and
    // last-byte case is met over the rounds.
    const std::string alphabet = round % 2 ? "ab" : "abcdefghij KLMNOP,.-";
    for (int e = 0; e < entries; ++e) {
      source += ".context C" + std::to_string(e) + "\n";
      expected.emplace_back();
      const int lines = static_cast<int>(rng() % 14);
      for (int l = 0; l < lines; ++l) {
        std::string line;
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) line += alphabet[rng() % alphabet.size()];
        // The replacement happens before the line goes into the source and the expected list, so
        // both agree.
        if (line.empty()) line.assign(1, 'x');  // trailing empties would be dropped
        source += line + "\n";
        expected.back().push_back(line);
      }
    }
    auto image = build(source);
    writeImage(image);
    HelpDatabase db;
    ASSERT_EQ(db.load(path_), HelpError::none);
    for (int e = 0; e < entries; ++e) {
      // The names C0 to C4 share first letter and length, so only the CRC tells them apart; the
      // lower-case "c" also exercises the folding.
      const HelpIndexEntry* entry = db.find(std::string("c").append(std::to_string(e)));
      ASSERT_NE(entry, nullptr);
      std::vector<std::string> lines;
      ASSERT_EQ(db.readText(*entry, lines), HelpError::none) << "round " << round;
      EXPECT_EQ(lines, expected[static_cast<std::size_t>(e)]) << "round " << round << " entry " << e;
    }
  }
}

// Reads the image at literal offsets instead of through help_layout, so a change to the file
// format shows up even when writer and reader change together. Two-byte fields have the low byte
// first.
TEST_F(HelpRoundTrip, HeaderFieldsAndLayout) {
  auto image = build(".context A\nxy\n.context B\nzz z\n");
  ASSERT_GE(image.size(), help_layout::kHeaderSize);
  auto u16 = [&](std::size_t at) { return image[at] | (image[at + 1] << 8); };
  EXPECT_EQ(u16(80), 256);
  EXPECT_EQ(image[82], 0x4B);
  EXPECT_EQ(image[83], 0x52);
  EXPECT_EQ(u16(84), 8);
  EXPECT_EQ(u16(88), 2);
  const int leaves = u16(92);
  EXPECT_EQ(leaves, 5);  // x y z blank CR
  // The index and the code tree lie between the header and the first text. With five symbols that
  // is 105 + 24 + 7 = 136, and the first entry's offset must point there.
  const std::size_t textStart = 105 + 2 * 12 + (10 * static_cast<std::size_t>(leaves)) / 8 + 1;
  const std::uint32_t firstOffset = image[105 + 4] | (image[105 + 5] << 8);
  EXPECT_EQ(firstOffset, textStart);
}

TEST_F(HelpRoundTrip, WriterRefusesWhatTheWindowCannotShow) {
  struct Case {
    std::string source;
    int line;
  } cases[] = {
      {".context A\n" + std::string(80, 'x') + "\n", 2},
      {".context A\n" + std::string(67, 'x') + "\n", 2},
      {".context A\n\t\t\t\t\t\t\t\t\t\n", 2},  // 72 columns once expanded
      {".context A\n"
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n", 17},
      {"text before\n.context A\nx\n", 1},
      {".context A\nx\n.context a\ny\n", 3},
      {".context\nx\n", 1},
      {".context A\n\xff\n", 2},                  // not UTF-8
      {".context A\n\xe2\x82\xac\n", 2},          // the euro sign has no CP437 form
      {".tabwidth x\n.context A\nx\n", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    HelpSource parsed;
    HelpBuildError error;
    std::vector<std::uint8_t> image;
    // Either step may refuse; the build is skipped after a failed parse, so error still describes
    // the first failure.
    const bool ok = parseHelpSource(c.source, parsed, error) && buildHelpDatabase(parsed, image, error);
    EXPECT_FALSE(ok) << c.source;
    EXPECT_EQ(error.line, c.line) << c.source << ": " << error.message;
  }
  // Thirteen pages are one more than paginateHelp keeps. The parser accepts them, and it is the
  // build that refuses.
  std::string pages = ".context A\n";
  for (int p = 0; p < 13; ++p) pages += (p ? ":p\n" : "") + std::string("x\n");
  HelpSource parsed;
  HelpBuildError error;
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(parseHelpSource(pages, parsed, error));
  EXPECT_FALSE(buildHelpDatabase(parsed, image, error));
}

// Each block starts again from the good image and damages one thing, so the error can be pinned to
// it. The good image is loaded first, as the other results would mean nothing if it failed.
TEST_F(HelpRoundTrip, DamagedFilesGiveTheirErrors) {
  const auto good = build(".context A\nhello\n.context B\nworld\n");
  auto loadOf = [&](const std::vector<std::uint8_t>& image) {
    writeImage(image);
    HelpDatabase db;
    return db.load(path_);
  };
  ASSERT_EQ(loadOf(good), HelpError::none);

  auto bad = good;
  bad[82] = 0;
  EXPECT_EQ(loadOf(bad), HelpError::notHelpDatabase);
  bad = good;
  bad[80] = 1;
  EXPECT_EQ(loadOf(bad), HelpError::wrongVersion);
  bad.assign(good.begin(), good.begin() + 60);
  EXPECT_EQ(loadOf(bad), HelpError::readError);
  bad = good;
  // 65535 entries of 12 bytes would take 786420 bytes, so the count must be checked against what
  // the file really holds.
  bad[88] = 0xFF;  // entry count beyond the file
  bad[89] = 0xFF;
  EXPECT_EQ(loadOf(bad), HelpError::readError);
  bad = good;
  // The two texts use eight symbols, h e l o w r d and the line end, so the tree has more leaves
  // than the three now named.
  bad[92] = 3;  // symbol count that does not match the tree bits
  EXPECT_EQ(loadOf(bad), HelpError::notHelpDatabase);
  bad = good;
  bad[92] = 1;
  bad[93] = 0;
  EXPECT_EQ(loadOf(bad), HelpError::notHelpDatabase);
  EXPECT_NE(HelpDatabase().load((dir_ / "missing.HLP").string()), HelpError::none);

  // Entry fields that point outside the file or start at an impossible bit.
  struct EntryDamage {
    std::size_t field;
    std::uint8_t value;
  } damages[] = {{help_layout::kEntryOffset + 2, 0x7F},
                 {help_layout::kEntryLength + 1, 0x7F},
                 {help_layout::kEntryFirstBits, 0},
                 {help_layout::kEntryFirstBits, 9}};
  // Entry fields are not checked by load, which still succeeds; readText finds the damage and
  // leaves no lines behind. The patched bytes belong to the first index entry, which is "A". The
  // third offset byte alone moves the text to 0x7F0000 or beyond.
  for (const EntryDamage& d : damages) {
    bad = good;
    bad[help_layout::kHeaderSize + d.field] = d.value;
    writeImage(bad);
    HelpDatabase db;
    ASSERT_EQ(db.load(path_), HelpError::none);
    const HelpIndexEntry* e = db.find("A");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> lines;
    EXPECT_EQ(db.readText(*e, lines), HelpError::readError) << d.field;
    EXPECT_TRUE(lines.empty());
  }
}

// After the build nothing is compared: a damaged file may load or not, and the test passes if each
// round ends without a crash. Texts that still decode go through paginateHelp as well, with a tab
// width that may itself be damaged.
TEST_F(HelpRoundTrip, RandomDamageNeverReadsOutsideOrHangs) {
  const auto good = build(".context A\nhello world\n:p\nline two\n.context B\nsecond entry\n");
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    auto bad = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    writeImage(bad);
    HelpDatabase db;
    if (db.load(path_) != HelpError::none) continue;
    for (const HelpIndexEntry& e : db.entries()) {
      std::vector<std::string> lines;
      if (db.readText(e, lines) == HelpError::none) (void)paginateHelp(lines, db.tabWidth());
    }
  }
}

}  // namespace
}  // namespace wolbrin

namespace wolbrin {
namespace {

// The help text the build turns into SAAHILFE.HLP: it builds, and every
// context the dialogs ask for is there with a title on each page.
// The help writer replaces its target atomically: whichever request of the
// replacement fails, the old file stays whole and no new one is left.
TEST_F(HelpRoundTrip, AFailingWriteKeepsTheOldDatabase) {
  const std::string source = (dir_ / "hilfe.txt").string();
  // The temporary stream is closed at the end of this statement, so the writer finds the complete
  // source.
  std::ofstream(source, std::ios::binary) << ".context EINS\nText\n";
  writeImage(build(".context ALT\nalter Text\n"));
  std::ifstream in(path_, std::ios::binary);
  const std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (HostOp op : {HostOp::open, HostOp::write, HostOp::sync, HostOp::close, HostOp::rename}) {
    FaultHostFileSystem faults(posixHostFileSystem());
    // The new image goes to path_ + ".tmp" and is renamed over the target last. The fault is
    // therefore set on the ".tmp" name for every request but the rename, which is matched by the
    // target.
    faults.failOn(op, op == HostOp::rename ? path_ : path_ + ".tmp", kHostWriteProtected);
    setHostFileSystem(&faults);
    std::string message;
    EXPECT_FALSE(writeHelpDatabaseFile(source, path_, message)) << int(op);
    // The pointer refers to a local object, so it has to be taken back before the round ends; the
    // checks below then look at the real files.
    setHostFileSystem(nullptr);
    EXPECT_EQ(message, path_ + " kann nicht geschrieben werden") << int(op);
    std::ifstream now(path_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), std::istreambuf_iterator<char>()), old)
        << int(op);
    EXPECT_FALSE(fs::exists(path_ + ".tmp")) << int(op);
  }
  std::string message;
  // Without a fault the same call succeeds, which shows that the failures came from the faults and
  // that no earlier round left anything in the way.
  ASSERT_TRUE(writeHelpDatabaseFile(source, path_, message)) << message;
  HelpDatabase db;
  ASSERT_EQ(db.load(path_), HelpError::none);
  EXPECT_NE(db.find("EINS"), nullptr);
  // A source that cannot be read is named.
  FaultHostFileSystem faults(posixHostFileSystem());
  faults.failOn(HostOp::read, source, kHostHardwareFailure);
  setHostFileSystem(&faults);
  EXPECT_FALSE(writeHelpDatabaseFile(source, path_, message));
  setHostFileSystem(nullptr);
  EXPECT_EQ(message, source + " kann nicht gelesen werden");
}

TEST(ShippedHelpText, BuildsWithEveryContext) {
  // The path starts from this source file, so the test needs the source tree and not just the
  // built program.
  const fs::path source = fs::path(__FILE__).parent_path() / "../../data/help/saahilfe.txt";
  std::ifstream in(source, std::ios::binary);
  ASSERT_TRUE(in) << source;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HelpSource parsed;
  HelpBuildError error;
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(parseHelpSource(text, parsed, error)) << error.line << ": " << error.message;
  ASSERT_TRUE(buildHelpDatabase(parsed, image, error)) << error.line << ": " << error.message;
  const fs::path file = fs::temp_directory_path() / ("wolbrin_shipped_help_" + std::to_string(::getpid()));
  {
    // The inner block closes the stream before the file is loaded.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  HelpDatabase db;
  ASSERT_EQ(db.load(file.string()), HelpError::none);
  for (const char* name : {"FARBPALETTE", "MAUSTEMPO", "WARNTON", "DOSSHELL", "H.NOTFOUND"}) {
    const HelpIndexEntry* e = db.find(name);
    ASSERT_NE(e, nullptr) << name;
    std::vector<std::string> lines;
    ASSERT_EQ(db.readText(*e, lines), HelpError::none) << name;
    // An empty text still gives one page, without title or lines, so a context with nothing in it
    // fails here instead of skipping the loop.
    for (const HelpPage& page : paginateHelp(lines, db.tabWidth())) {
      EXPECT_FALSE(page.title.empty()) << name;
      EXPECT_FALSE(page.lines.empty()) << name;
    }
  }
  fs::remove(file);
}

}  // namespace
}  // namespace wolbrin
