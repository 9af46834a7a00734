// The ASCII address import and export, end to end through the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "convert/conversions.h"
#include "convert/frame.h"
#include "convert/line_format.h"
#include "convert/records.h"
#include "encoding/numbers.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::readFile;
using test::Line;
using test::TempDir;
using test::writeFile;

// Imports hand-built fixed-width address lines into a test database, exports them again and
// compares stored records, index entries, message numbers and file bytes. addr() lays out a line
// by 1-based positions; AddressTest::import writes the text to src, sets the answer to the
// question about existing records and runs importAddresses on base. The tests then read base back
// through byNumber() or indexEntries(), so the import has to come first. The address lines are 25
// wide and follow a 5-wide number: linePos(1) is 6, linePos(7) is 156.
std::size_t linePos(int k) { return 6 + (k - 1) * 25; }

Line addr(std::string_view number, std::string_view name, std::string_view l6 = "",
          std::string_view l7 = "") {
  // 1693 characters without the line end; with CR LF a line takes 1695 bytes.
  Line l(1693);
  l.at(1, number).at(linePos(1), name).at(linePos(6), l6).at(linePos(7), l7);
  return l;
}

struct AddressTest : test::DatabaseTest<AddressRecord> {
  // The answer 'A' overwrites a stored address, 'B' keeps it. Assigning the list drops answers
  // left from an earlier call.
  ConversionOutcome import(const std::string& text, int choice) {
    writeFile(src, text);
    ui.choices = {choice};
    return importAddresses(c, src, base);
  }
};

TEST_F(AddressTest, ImportFieldsAndSmallNumbers) {
  Line a = addr("1", "Name", "Ort", "Str");
  // The value column covers 486 to 504 and is filled from the right, so the five characters of
  // 12.50 start at 500.
  a.at(382, "  7").at(386, std::string(50, 'x')).at(436, "y").at(486 + 14, "12.50");
  Line b = addr("2", "");
  b.at(382, "300");
  Line d = addr("4", "");
  d.at(382, "7  ");
  import(a.crlf() + b.crlf() + "3\r\n" + d.crlf(), 'A');
  auto m = byNumber();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m["1"].byte(address::smallNumber), 7);
  EXPECT_EQ(m["1"].text(address::longText1), std::string(50, 'x'));
  EXPECT_EQ(m["1"].text(address::longText2), "y");
  EXPECT_EQ(toDouble(m["1"].real(address::value1)), 12.5);
  EXPECT_EQ(m["1"].text(address::lines(6)), "Ort");
  // The number is kept in one byte: 300 - 256 = 44.
  EXPECT_EQ(m["2"].byte(address::smallNumber), 44);
  EXPECT_EQ(m["3"].byte(address::smallNumber), 0);
  EXPECT_EQ(m["3"].text(address::lines(1)), "");
  // Blanks before the digit are accepted (address 1), blanks after it give 0.
  EXPECT_EQ(m["4"].byte(address::smallNumber), 0);
  EXPECT_EQ(ui.titles, std::vector<std::string>{" Import Adressen "});
  test::expectKeysInStep<AddressRecord>(base, addressKeyFields);
}

TEST_F(AddressTest, ChangedKeyFieldsMoveOnlyTheirEntries) {
  import(addr("1", "Meier", "Bonn", "Weg 1").crlf() + addr("2", "Kurz", "Ulm", "Gasse").crlf(),
         'A');
  // The next import changes only the sixth line of address 1, a key of index 3. Indexes 2 and 4
  // must stay entry for entry as they are here.
  auto before2 = test::indexEntries(base, 2), before4 = test::indexEntries(base, 4);
  // Code page 437, the bytes stored as they are.
  ConversionOutcome out = import(addr("1", "Meier", "K\x94ln", "Weg 1").crlf(), 'A');
  EXPECT_EQ(out.recordsOverwritten, 1u);
  EXPECT_EQ(test::indexEntries(base, 2), before2);
  EXPECT_EQ(test::indexEntries(base, 4), before4);
  auto idx3 = test::indexEntries(base, 3);
  ASSERT_EQ(idx3.size(), 2u);
  EXPECT_TRUE(idx3[0].first == "K\x94ln" || idx3[1].first == "K\x94ln");
  test::expectKeysInStep<AddressRecord>(base, addressKeyFields);
  // Answer B keeps the stored address whole.
  import(addr("2", "Anders", "X", "Y").crlf(), 'B');
  EXPECT_EQ(byNumber()["2"].text(address::lines(1)), "Kurz");
  test::expectKeysInStep<AddressRecord>(base, addressKeyFields);
}

TEST_F(AddressTest, MessagesOfTheAddressImportAndExport) {
  importAddresses(c, dir / "missing.txt", base);
  // With the source in place only the database is missing, which gives 12 instead of 11.
  writeFile(src, "1\r\n");
  importAddresses(c, src, dir / "Debito_X");
  exportAddresses(c, dir / "Debito_X", txt);
  EXPECT_EQ(ui.messages, (std::vector<int>{11, 12, 12}));
}

TEST_F(AddressTest, ExportAndRoundTrip) {
  Line a = addr("00001", "Firma  ", "Ort", "Str");
  a.at(382, "  5").at(486 + 14, "-1.25").at(538 + 19 * 59 + 15, "9.5").at(1688, "c6");
  import(a.crlf() + addr("7", "Zweite").crlf(), 'A');
  exportAddresses(c, base, txt);
  std::string file = readFile(txt);
  ASSERT_EQ(file.size(), 2u * 1695);
  // Index 1 orders shorter keys first: 7 before 00001.
  EXPECT_EQ(file.substr(0, 5), "7    ");
  // Drops the line of address 7. What is left starts with 00001, and offsets are line positions
  // minus one.
  file = file.substr(1695);
  EXPECT_EQ(file.substr(381, 3), "  5");
  EXPECT_EQ(file.substr(485, 19), std::string(14, ' ') + "-1.25");
  EXPECT_EQ(file.substr(1687, 6), "c6    ");
  EXPECT_EQ(file.substr(1693, 2), "\r\n");
  TempDir other;
  std::string copy = other / "Debito_4";
  test::createDatabase(copy, addressLayout());
  ui.choices = {'A'};
  importAddresses(c, txt, copy);
  auto x = byNumber();
  std::string keep = base;
  // byNumber() takes no argument and reads base, so base names the copy for one call and is then
  // put back.
  base = copy;
  auto y = byNumber();
  base = keep;
  ASSERT_EQ(x.size(), y.size());
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
    for (const LineField& f : addressLine()) {
      // Columns are padded with blanks, so trailing blanks of a text are lost and the left side is
      // trimmed. Reals are rounded to the two decimals that the export writes.
      if (f.kind == FieldKind::text)
        EXPECT_EQ(trimRight(i->second.text({f.offset, f.width})), j->second.text({f.offset, f.width}));
      else if (f.kind == FieldKind::smallNumber)
        EXPECT_EQ(i->second.byte(f.offset), j->second.byte(f.offset));
      else
        EXPECT_EQ(std::round(toDouble(i->second.real(f.offset)) * 100) / 100,
                  toDouble(j->second.real(f.offset)));
    }
  test::expectKeysInStep<AddressRecord>(copy, addressKeyFields);
}

}  // namespace
}  // namespace wolbrin
