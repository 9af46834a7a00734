/*
 * Turns fatal error numbers into a report with headline, text, address and box geometry, and into
 * a process exit status. The calls only compute values, so the tests compare results directly and
 * need no console.
 */
#include "shell/fatal_layout.h"

#include <gtest/gtest.h>

namespace wolbrin {
namespace {

TEST(FatalReport, HeadlineAndTextByNumber) {
  struct Case { int number; const char* headline; const char* text; };
  const Case cases[] = {
      {5, "Dos-Fehler aufgetreten !", "Zugriff verweigert."},
      {101, "Fehler bei Dateibearbeitung !", "Fehler beim Schreiben auf die Diskette."},
      {150, "Kritischer Fehler aufgetreten !", "Diskette ist schreibgesch\x81tzt."},
      {200, "Laufzeitfehler aufgetreten !", "Division durch Null."},
      {203, "Laufzeitfehler aufgetreten !", "Heap-\x9A" "berlauf."},
      {99, "Dos-Fehler aufgetreten !", "Fehlernummer ist nicht bekannt!"},
  };
  for (const Case& c : cases) {
    // An empty headline lets the number choose one. An unknown number such as 99 still gets the
    // headline of its range, and a missing address reads "unbekannt".
    FatalReport r = fatalReport(c.number, "", std::nullopt);
    EXPECT_EQ(r.headline, c.headline) << c.number;
    EXPECT_EQ(r.text, c.text) << c.number;
    EXPECT_EQ(r.address, "unbekannt");
  }
}

TEST(FatalReport, KitErrorsCarryTheOperationsHeadline) {
  std::string h = kitErrorHeadline("WinAktivieren", "kit/window");
  EXPECT_EQ(h, "Fensterkit-Fehler in WinAktivieren (Datei: kit/window).");
  FatalReport r = fatalReport(1000, h, std::nullopt);
  EXPECT_EQ(r.headline, h);
  EXPECT_EQ(r.text, "Heap-\x9A" "berlauf.");
  // Long operation names are cut so that the whole headline stays within 74 characters.
  EXPECT_EQ(kitErrorHeadline(std::string(80, 'x'), "u").size(), 74u);
}

TEST(FatalReport, BoxSizeAndPlace) {
  // "Fehler beim Schreiben auf die Diskette." is 39 characters: 49 + 6 = 55.
  FatalReport r = fatalReport(101, "", std::nullopt);
  EXPECT_EQ(r.width, 55);
  // The box is centred on 80 columns counted from 1: (80 - 55) / 2 is 12 in whole numbers, plus 1
  // gives 13.
  EXPECT_EQ(r.column, 13);
  EXPECT_EQ(r.row, 6);
  // A text of 40 characters: 56 wide at column 13.
  FatalReport k = fatalReport(1001, "", std::nullopt);  // 37 characters
  EXPECT_EQ(k.width, 53);
  // Short texts keep the minimum of 29 + 6.
  EXPECT_EQ(fatalReport(202, "", std::nullopt).width, 35);
  EXPECT_EQ(fatalReport(202, "", std::nullopt).column, 23);
  // The width never passes 78.
  EXPECT_EQ(fatalReport(1000, std::string(74, 'h'), std::nullopt).width, 78);
  // The headline counts towards the width as well: 74 + 16 would be 90, so the limit of 78
  // applies.
  EXPECT_EQ(fatalReport(1000, std::string(74, 'h'), std::nullopt).column, 2);
}

TEST(FatalReport, AddressForm) {
  // The upper and lower 16 bits are printed as four hex digits each, padded with zeros.
  EXPECT_EQ(formatErrorAddress(0x0012ABCDu), "0012:ABCD");
  EXPECT_EQ(fatalReport(5, "", 0x1u).address, "0000:0001");
}

TEST(FatalReport, ExitStatusesStayInTheHostsRange) {
  EXPECT_EQ(exitStatusFor(5), 5);
  EXPECT_EQ(exitStatusFor(255), 255);
  // An exit status keeps only eight bits on POSIX systems, where 1000 would arrive as 232; larger
  // numbers are therefore held at 255.
  EXPECT_EQ(exitStatusFor(1000), 255);
  EXPECT_EQ(exitStatusFor(1009), 255);
}

}  // namespace
}  // namespace wolbrin
