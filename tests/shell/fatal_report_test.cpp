/*
 * Checks the box that reports a fatal error at three levels: drawn on a bare screen, shown on a
 * headless console until a key closes it, and as the exit status of the process. A report is built
 * first and then drawn or shown, so the tests take positions from its own column and width.
 */
#include "shell/fatal_report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "kit/clock.h"
#include "kit/headless_console.h"

namespace wolbrin {
namespace {

TEST(FatalReportBox, DrawsFrameTextsAndColours) {
  kit::Screen screen;
  FatalReport r = fatalReport(5, "", 0x0001ABCDu);
  drawFatalReport(screen, r, false);
  const int t = 6, c = r.column;
  // The corners lie 12 rows apart: the box fills rows 6 to 18, with the rule in row 16 and the
  // button in row 17.
  EXPECT_EQ(screen.cell(c, t).ch, 218);
  EXPECT_EQ(screen.cell(c + r.width - 1, t).ch, 191);
  EXPECT_EQ(screen.cell(c, t + 12).ch, 192);
  EXPECT_EQ(screen.cell(c + r.width - 1, t + 12).ch, 217);
  EXPECT_EQ(screen.cell(c + 5, t + 10).ch, 196);
  EXPECT_EQ(screen.cell(c + 1, t + 1).attr, 0x4F);
  EXPECT_EQ(screen.text(c + 3, t + 2, 24), "Dos-Fehler aufgetreten !");
  // The address prints as its high and low 16 bits, so 0x0001ABCD becomes 0001:ABCD.
  EXPECT_EQ(screen.text(c + 3, t + 4, 19), "Adresse : 0001:ABCD");
  EXPECT_EQ(screen.text(c + 3, t + 5, 11), "Nummer  : 5");
  EXPECT_EQ(screen.text(c + 3, t + 6, 29), "Art     : Zugriff verweigert.");
  EXPECT_EQ(screen.text(c + 3, t + 8, 29), "Programmbearbeitung beendet !");
  EXPECT_EQ(screen.text(c + 3, t + 11, 11), "<\xC4\xD9=Eingabe");
  EXPECT_EQ(screen.cell(c + 3, t + 11).attr, 0x1F);
}

TEST(FatalReportBox, MonochromeAndUnknownAddress) {
  kit::Screen screen;
  FatalReport r = fatalReport(1000, kitErrorHeadline("WinAktivieren", "kit/window"), std::nullopt);
  drawFatalReport(screen, r, true);
  EXPECT_EQ(screen.cell(r.column + 1, 7).attr, 0x70);
  EXPECT_EQ(screen.text(r.column + 13, 10, 9), "unbekannt");
  EXPECT_EQ(screen.text(r.column + 3, 8, 55),
            "Fensterkit-Fehler in WinAktivieren (Datei: kit/window).");
}

TEST(FatalReportBox, WaitsForEnterOrEscAndPutsTheScreenBack) {
  kit::HeadlessConsole console;
  kit::FakeClock clock;
  kit::Kit kit(console, clock);
  kit.screen().write(20, 8, "unter dem Kasten", 0x30);
  // Neither 'x' nor F1 closes the box; if one did, the keys after it would stay pending.
  console.pushKeys({'x', kit::key::f1, kit::key::esc});
  showFatalReport(kit, fatalReport(101, "", std::nullopt));
  EXPECT_EQ(console.pending(), 0u);
  EXPECT_EQ(kit.screen().text(20, 8, 16), "unter dem Kasten");
  EXPECT_EQ(kit.screen().cursor().col, 1);
  EXPECT_EQ(kit.screen().cursor().row, 24);
  EXPECT_EQ(kit.screen().cursor().shapeStart, 6);
  EXPECT_EQ(kit.screen().cursor().shapeEnd, 7);
}

TEST(FatalReportBox, ExceptionNumbers) {
  auto number = [](auto e) { return exceptionErrorNumber(std::make_exception_ptr(e)); };
  EXPECT_EQ(number(std::bad_alloc()), 203);
  EXPECT_EQ(number(std::out_of_range("x")), 201);
  EXPECT_EQ(number(std::length_error("x")), 201);
  // overflow_error derives from runtime_error, so 205 needs the derived type told apart from its
  // base.
  EXPECT_EQ(number(std::overflow_error("x")), 205);
  EXPECT_EQ(number(std::runtime_error("x")), 217);
  EXPECT_EQ(number(42), 217);
}

TEST(FatalReportEnd, ExitStatusIsTheNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endWithFatalError(150), ::testing::ExitedWithCode(150), "");
  // 1009 & 255 would be 241, so 255 shows a cap and not a cut to the low eight bits.
  EXPECT_EXIT(endWithFatalError(1009, "h"), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace wolbrin
