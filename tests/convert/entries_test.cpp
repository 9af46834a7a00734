// The Erfassen import and export, end to end on small files.
#include <gtest/gtest.h>

#include "convert/conversions.h"
#include "convert/records.h"
#include "encoding/numbers.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::writeFile;

// Runs the entry import and export on small files and compares the exact bytes, counts, messages
// and progress values that result. Imports turn text lines of 117 characters into records of 84
// bytes, and exports do the reverse, so most expected sizes are multiples of 84 or of 119, a line
// with its CR LF. The scripted choices answer the question about an existing target: A replaces, B
// appends and 27 is Esc. This helper leaves columns 69 to 87, value3, blank and adds no line end,
// so each test appends its own.
std::string entryLineOf(const std::string& v1, const std::string& v2, const std::string& text) {
  return Line(117).num(1, v1).num(20, v2).at(39, "ab").at(45, "code8").at(53, "b").at(59, "c")
      .at(65, "d4").at(88, text).s;
}

// Counts records from 0 and does not check the size: the file must hold at least (n + 1) * 84
// bytes, so callers check the length first.
EntryRecord recordAt(const std::string& file, std::size_t n) {
  EntryRecord r;
  std::memcpy(r.data(), file.data() + n * 84, 84);
  return r;
}

struct EntryTest : test::ConversionTest {
  std::string ptx = dir / "Erfass_4.PTX";
};

TEST_F(EntryTest, ImportReadsFieldsAndBlankRule) {
  writeFile(src, entryLineOf("12.50", "", "Text") + "\r\n" + std::string(20, ' ') + "7\r\n");
  ConversionOutcome out = importEntries(c, src, ptx);
  ASSERT_EQ(out.ioError, 0);
  EXPECT_EQ(out.linesRead, 2u);
  std::string bytes = readFile(ptx);
  ASSERT_EQ(bytes.size(), 168u);
  EntryRecord r = recordAt(bytes, 0);
  EXPECT_EQ(toDouble(r.real(entry::value1)), 12.5);
  EXPECT_EQ(r.real(entry::value2), NoValue);
  EXPECT_EQ(r.real(entry::value3), NoValue);
  EXPECT_EQ(r.text(entry::code6a), "ab");
  EXPECT_EQ(r.text(entry::text30), "Text");
  // A line of 21 characters: value1 from 19 blanks, value2 from the short rest.
  EntryRecord s = recordAt(bytes, 1);
  EXPECT_EQ(s.real(entry::value1), NoValue);
  EXPECT_EQ(toDouble(s.real(entry::value2)), 7);
  // Columns 69 to 87 lie wholly behind the end of this line, which gives 0, while a field present
  // but blank, such as value1 here, gives NoValue.
  EXPECT_EQ(toDouble(s.real(entry::value3)), 0);
  EXPECT_EQ(s.text(entry::text30), "");
  EXPECT_TRUE(ui.askedVariants.empty());
  EXPECT_EQ(ui.titles, std::vector<std::string>{" Import Erfassen "});
}

TEST_F(EntryTest, ExistingTargetReplaceAppendOrEsc) {
  writeFile(src, entryLineOf("1", "2", "x") + "\r\n" + entryLineOf("3", "4", "y") + "\r\n" +
                     entryLineOf("5", "6", "z") + "\r\n");
  // Filler that no imported record starts with, so a changed beginning is noticed. With three
  // source lines, five records become eight on append and three on replace, and stay five on Esc.
  const std::string five(5 * 84, 'Q');
  struct Case { int choice; std::size_t size; bool firstKept; };
  for (Case k : {Case{'B', 8 * 84, true}, Case{'A', 3 * 84, false}, Case{27, 5 * 84, true}}) {
    writeFile(ptx, five);
    ui.choices = {k.choice};
    ConversionOutcome out = importEntries(c, src, ptx);
    EXPECT_EQ(ui.askedVariants.back(), kExistingEntryFile);
    std::string bytes = readFile(ptx);
    EXPECT_EQ(bytes.size(), k.size) << k.choice;
    EXPECT_EQ(bytes.substr(0, 5 * 84) == five, k.firstKept) << k.choice;
    EXPECT_EQ(out.cancelled, k.choice == 27);
  }
}

TEST_F(EntryTest, AppendGoesBehindTheLastWholeRecord) {
  writeFile(src, entryLineOf("1", "2", "x") + "\r\n");
  // Two whole records and ten bytes of a third, 178 in all. The new record starts at 168, over the
  // ten bytes, and the file ends at 252.
  writeFile(ptx, std::string(2 * 84 + 10, 'Q'));
  ui.choices = {'B'};
  importEntries(c, src, ptx);
  std::string bytes = readFile(ptx);
  ASSERT_EQ(bytes.size(), 3u * 84);
  EXPECT_EQ(toDouble(recordAt(bytes, 2).real(entry::value1)), 1);
}

TEST_F(EntryTest, EmptySourceWithReplaceEmptiesTarget) {
  writeFile(src, "");
  writeFile(ptx, std::string(84, 'Q'));
  ui.choices = {'A'};
  ConversionOutcome out = importEntries(c, src, ptx);
  EXPECT_EQ(out.linesRead, 0u);
  EXPECT_EQ(readFile(ptx).size(), 0u);
  // With no lines to read, no percentage is reported between the opening and the closing value.
  EXPECT_EQ(ui.percents, (std::vector<std::int16_t>{-1, -2}));
}

TEST_F(EntryTest, ProgressEndsNear98ForFullLines) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += entryLineOf("1", "2", "x") + "\r\n";
  writeFile(src, text);
  importEntries(c, src, ptx);
  // Keeps the index below from wrapping around; the last value is the closing one, so the last
  // percentage stands just before it.
  ASSERT_GE(ui.percents.size(), 3u);
  EXPECT_EQ(ui.percents[ui.percents.size() - 2], 98);
}

TEST_F(EntryTest, MissingSourceShowsMessage21AndWritesNothing) {
  ConversionOutcome out = importEntries(c, dir / "nope.txt", ptx);
  EXPECT_EQ(ui.messages, std::vector<int>{21});
  EXPECT_EQ(out.message, 21);
  EXPECT_EQ(test::listDir(dir.path()).size(), 0u);
}

TEST_F(EntryTest, ExportWritesLinesAndSkipsPartialRecord) {
  EntryRecord r;
  r.setReal(entry::value1, NoValue);
  r.setReal(entry::value2, fromDouble(-3));
  r.setText(entry::code8, "abc");
  r.setReal(entry::value3, fromDouble(0.125));
  r.setText(entry::text30, "Hallo");
  std::string ptk(reinterpret_cast<const char*>(r.data()), 84);
  // The name on disk differs in case from the one passed to the export, so the file must be found
  // regardless of case. The three bytes at the end are too few for a record and yield no line.
  writeFile(dir / "ERFASS_4.PTK", ptk + ptk + "xyz");
  ConversionOutcome out = exportEntries(c, dir / "Erfass_4.PTK", txt);
  ASSERT_EQ(out.ioError, 0);
  EXPECT_EQ(out.recordsWritten, 2u);
  // The NoValue in value1 becomes a blank field. 0.125 lies exactly between two results and is
  // rounded up to 0.13.
  std::string line = Line(117).num(20, "-3.00").at(45, "abc").num(69, "0.13").at(88, "Hallo").crlf();
  EXPECT_EQ(readFile(txt), line + line);
}

TEST_F(EntryTest, ExportMissingRecordFileKeepsTheOldTextAndMessage22) {
  writeFile(txt, "old\r\n");
  ui.choices = {'A'};
  exportEntries(c, dir / "Erfass_4.PTK", txt);
  EXPECT_EQ(ui.messages, std::vector<int>{22});
  // The new text goes beside the target and is dropped: the old file stays.
  EXPECT_EQ(readFile(txt), "old\r\n");
  EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST_F(EntryTest, ExportEscLeavesTextUntouchedAndAppendFollowsCtrlZ) {
  EntryRecord r;
  std::string ptk(reinterpret_cast<const char*>(r.data()), 84);
  writeFile(dir / "Erfass_4.PTK", ptk);
  writeFile(txt, "old\r\n\x1A");
  ui.choices = {27};
  exportEntries(c, dir / "Erfass_4.PTK", txt);
  EXPECT_EQ(readFile(txt), "old\r\n\x1A");
  ui.choices = {'B'};
  exportEntries(c, dir / "Erfass_4.PTK", txt);
  std::string bytes = readFile(txt);
  EXPECT_EQ(bytes.substr(0, 5), "old\r\n");
  // The new line starts at offset 5, where the Ctrl-Z stood, and no new Ctrl-Z follows: 5 + 117 +
  // 2 bytes.
  EXPECT_EQ(bytes.size(), 5u + 119u);
}

TEST_F(EntryTest, RoundTripKeepsRecordsUpToRounding) {
  EntryRecord r;
  r.setReal(entry::value1, fromDouble(1234.5678));
  r.setReal(entry::value2, NoValue);
  r.setReal(entry::value3, fromDouble(-0.5));
  r.setText(entry::code6a, "  lead");
  r.setText(entry::text30, "trail   ");
  std::string ptk(reinterpret_cast<const char*>(r.data()), 84);
  writeFile(dir / "Erfass_4.PTK", ptk);
  exportEntries(c, dir / "Erfass_4.PTK", txt);
  importEntries(c, txt, ptx);
  std::string bytes = readFile(ptx);
  ASSERT_EQ(bytes.size(), 84u);
  EntryRecord back = recordAt(bytes, 0);
  // The text holds two decimals, so 1234.5678 comes back as 1234.57. The expected value takes the
  // same way through fromDouble, as the stored form need not equal the double 1234.57.
  EXPECT_EQ(toDouble(back.real(entry::value1)), toDouble(fromDouble(1234.57)));
  EXPECT_EQ(back.real(entry::value2), NoValue);
  EXPECT_EQ(toDouble(back.real(entry::value3)), -0.5);
  EXPECT_EQ(back.text(entry::code6a), "  lead");
  // Trailing blanks cannot be told from the padding of the field and are lost; leading ones are
  // kept.
  EXPECT_EQ(back.text(entry::text30), "trail");
}

TEST_F(EntryTest, WriteErrorsComeBackAsTheErrorNumber) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  writeFile(src, entryLineOf("1", "2", "x") + "\r\n");
  // Every write to /dev/full fails for lack of space. The link lets the import reach it under the
  // usual target name.
  std::filesystem::create_symlink("/dev/full", ptx);
  ui.choices = {'A'};
  ConversionOutcome out = importEntries(c, src, ptx);
  EXPECT_EQ(out.ioError, 101);
  EXPECT_EQ(out.cause, "Datei: " + ptx);  // not the source, which the batch names otherwise
  EXPECT_EQ(ui.percents.back(), kProgressClose);
  EntryRecord r;
  writeFile(dir / "Erfass_4.PTK", std::string(reinterpret_cast<const char*>(r.data()), 84));
  ui.choices = {'A'};
  out = exportEntries(c, dir / "Erfass_4.PTK", "/dev/full");
  EXPECT_EQ(out.ioError, 101);  // from the write or, for a buffered line, the close
}

TEST_F(EntryTest, BadInputGivesDefinedResults) {
  struct Case { std::string bytes; bool refused; std::uint32_t lines; };
  std::string garbage;
  // 7919 is odd, so each run of 256 bytes holds every byte value once; the data is the same on
  // each run.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  for (const Case& k : {Case{"", false, 0}, Case{"abc\ndef\nghi\r\n", true, 0},
                        Case{entryLineOf("1", "2", "x") + "\nmore\r\n", false, 1},
                        Case{"12\x1A" "more\r\n", false, 1},
                        Case{std::string(100000, 'x'), true, 0},
                        Case{std::string(10, '\0') + "\r\n", true, 0},
                        Case{"\r\n\r\n\r\n", false, 3}, Case{garbage, true, 0}}) {
    writeFile(src, k.bytes);
    // The target is carried from case to case, so a refusal is also tested against a filled file:
    // the garbage at the end meets the 252 bytes of the three empty lines.
    const std::string before = readFile(ptx);
    ui.choices = {'A'};
    ConversionOutcome out = importEntries(c, src, ptx);
    EXPECT_EQ(out.ioError, 0);
    EXPECT_EQ(out.message, k.refused ? kEntrySourceRefused : 0) << out.cause;
    EXPECT_EQ(out.linesRead, k.lines);
    if (k.refused)
      EXPECT_EQ(readFile(ptx), before);  // not even emptied
    else
      EXPECT_EQ(readFile(ptx).size(), out.linesRead * 84u);
  }
  // Neither accepted nor refused imports leave a temporary file behind.
  EXPECT_EQ(test::listDir(dir.path()), (std::vector<std::string>{"Erfass_4.PTX", "in.txt"}));
}

}  // namespace
}  // namespace wolbrin
