#include <gtest/gtest.h>

#include "convert/conversions.h"
#include "convert/frame.h"
#include "convert/line_format.h"
#include "convert/messages.h"
#include "convert/records.h"
#include "encoding/numbers.h"

namespace wolbrin {
namespace {

TEST(Outcome, WarningsBeyondTheLimitAreCountedNotKept) {
  ConversionOutcome out;
  const std::size_t total = ConversionOutcome::kMaxWarnings + 5;
  // The numbered texts show which warnings survive: the front is still Feld 0, so the late ones
  // are dropped and the early ones stay.
  for (std::size_t i = 0; i < total; ++i) out.warn(std::string("Feld ").append(std::to_string(i)));
  EXPECT_EQ(out.warnings.size(), ConversionOutcome::kMaxWarnings);
  EXPECT_EQ(out.warnings.front(), "Feld 0");
  EXPECT_EQ(out.warningsDropped, 5u);
}

// A tab is no blank here, so it ends the trimming and stays in the text.
TEST(TextRoutines, TrimRightRemovesOnlyTrailingBlanks) {
  EXPECT_EQ(trimRight("  ABC      "), "  ABC");
  EXPECT_EQ(trimRight("ABC\t"), "ABC\t");
  EXPECT_EQ(trimRight("    "), "");
  EXPECT_EQ(trimRight(""), "");
}

// A result that would begin with the point gets one zero in front: 000000.50 becomes 0.50. A
// leading blank stops the stripping, and zeros alone leave an empty text.
TEST(TextRoutines, StripLeadingZeros) {
  struct Case { const char* in; const char* out; };
  for (Case c : {Case{"000123.45", "123.45"}, Case{"000000.50", "0.50"}, Case{"0000", ""},
                 Case{".", "0."}, Case{"0.", "0."}, Case{" 0012", " 0012"}, Case{"", ""}})
    EXPECT_EQ(stripLeadingZeros(c.in), c.out) << c.in;
}

// Blanks in front are skipped, but a blank behind the digits or a decimal comma makes the whole
// field read as 0, with no partial value such as 12.
TEST(FieldRules, NumbersMustBeRightAligned) {
  EXPECT_EQ(toDouble(readNumber("      12.50")), 12.5);
  EXPECT_EQ(toDouble(readNumber("12.50      ")), 0);
  EXPECT_EQ(toDouble(readNumber("12,50")), 0);
  EXPECT_EQ(toDouble(readNumber("")), 0);
  EXPECT_EQ(toDouble(readNumber("   -3")), -3);
}

// The second argument is the field's full width. With width 19, nineteen blanks give NoValue,
// while eighteen, as from a line that ends early, give 0.
TEST(FieldRules, OnlyAFullFieldOfBlanksIsNoValue) {
  EXPECT_EQ(readOptionalNumber(std::string(19, ' '), 19), NoValue);
  EXPECT_EQ(toDouble(readOptionalNumber(std::string(18, ' '), 19)), 0);
  EXPECT_EQ(toDouble(readOptionalNumber("", 19)), 0);
  EXPECT_EQ(toDouble(readOptionalNumber("               1.5", 19)), 1.5);
}

// 300 is 256 + 44 and so reads as 44; -1 wraps to 255. Text that is not right-aligned gives 0, as
// in the wider number fields.
TEST(FieldRules, SmallNumberKeepsLowestEightBits) {
  struct Case { const char* in; int out; };
  for (Case c : {Case{"255", 255}, Case{"300", 44}, Case{" -1", 255}, Case{"   ", 0},
                 Case{"7  ", 0}, Case{"  7", 7}})
    EXPECT_EQ(readSmallNumber(c.in), c.out) << c.in;
}

TEST(FieldRules, FlagIsUpperCaseTOnly) {
  EXPECT_TRUE(readFlag("T"));
  EXPECT_FALSE(readFlag("t"));
  EXPECT_FALSE(readFlag(""));
  EXPECT_FALSE(readFlag("F"));
}

// A total of zero gives 0. The result is not held at 100, so 50 of 10 is 500; the ceiling is
// 32767, the largest signed 16-bit value.
TEST(Progress, PercentSaturatesAndNeverDividesByZero) {
  EXPECT_EQ(progressPercent(5, 0), 0);
  EXPECT_EQ(progressPercent(1, 3), 33);
  EXPECT_EQ(progressPercent(10, 10), 100);
  EXPECT_EQ(progressPercent(50, 10), 500);
  // 32-bit arithmetic would give 65535 or 65534 here, read as -1 / -2 in 16 bits.
  EXPECT_EQ(progressPercent(65535, 100), 32767);
  // Multiplied by 100 this count no longer fits in 32 bits, so the product needs 64-bit arithmetic
  // before the ceiling is applied.
  EXPECT_EQ(progressPercent(4000000000ULL, 1), 32767);
}

TEST(ExportNumbers, FixedPointIn19Columns) {
  EXPECT_EQ(formatNumber19(fromDouble(12.5)), std::string(14, ' ') + "12.50");
  EXPECT_EQ(formatNumber19(fromDouble(-3)), std::string(14, ' ') + "-3.00");
  // Sixteen digits, the point and two decimals fill the 19 columns exactly, so this is the widest
  // case without a sign.
  EXPECT_EQ(formatNumber19(fromDouble(1e15)), "1000000000000000.00");
}

TEST(ExportNumbers, TooWideValuesKeepTheColumnsAndReadBack) {
  // 1e16 and -1e15 would each need 20 columns in fixed point, one more than the field has.
  for (double d : {1e16, -1e15, 1.5e20, -1e30, 1.7e38}) {
    std::string s = formatNumber19(fromDouble(d));
    ASSERT_EQ(s.size(), 19u) << d;
    RealParse p = textToReal(s);
    EXPECT_EQ(p.errorPosition, 0) << s;
    EXPECT_NEAR(toDouble(p.value) / d, 1.0, 1e-10) << s;
  }
  // NoValue is written as a number, not as blanks.
  std::string s = formatNumber19(NoValue);
  EXPECT_EQ(s, "  -1.0000000000E+30");
}

// The sums take the last field's offset plus its stored bytes, which must give the record size: a
// text of 6 characters takes 7 bytes with its length byte.
TEST(Layouts, OffsetsOfTheRecordFormats) {
  EXPECT_EQ(article::textBlock(2, 1).offset, 191);
  EXPECT_EQ(article::textBlock(1, 2).offset, 87);
  EXPECT_EQ(article::valueTable(0, 12), 977u);
  EXPECT_EQ(article::extraFlags(10) + 1, ArticleRecord::size);
  EXPECT_EQ(address::code6.offset + 7u, AddressRecord::size);
  EXPECT_EQ(entry::text30.offset + 31u, EntryRecord::size);
}

TEST(Layouts, LineTablesCoverEveryFieldOnce) {
  EXPECT_EQ(lineWidth(articleLine()), 2341u);
  EXPECT_EQ(lineWidth(addressLine()), 1693u);
  EXPECT_EQ(lineWidth(entryLine()), 117u);
  // Every byte of a record but freeLink belongs to exactly one field.
  auto cover = [](const std::vector<LineField>& fields, std::size_t size) {
    std::vector<int> hits(size, 0);
    for (const LineField& f : fields) {
      // Bytes a field takes in the record: a text has its length byte in front, flags and small
      // numbers take one byte, and the remaining kinds six.
      std::size_t n = f.kind == FieldKind::text ? f.width + 1u
                      : f.kind == FieldKind::flag || f.kind == FieldKind::smallNumber ? 1u
                                                                                      : 6u;
      for (std::size_t i = 0; i < n; ++i) ++hits[f.offset + i];
    }
    return hits;
  };
  auto a = cover(articleLine(), ArticleRecord::size);
  // The first four bytes are freeLink, which no line field fills. A count of 0 would show a gap, 2
  // an overlap.
  for (std::size_t i = 4; i < a.size(); ++i) EXPECT_EQ(a[i], 1) << "article byte " << i;
  auto d = cover(addressLine(), AddressRecord::size);
  for (std::size_t i = 4; i < d.size(); ++i) EXPECT_EQ(d[i], 1) << "address byte " << i;
  auto e = cover(entryLine(), EntryRecord::size);
  for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i], 1) << "entry byte " << i;
}

// A code without a text, such as 4, gives an empty string.
TEST(Messages, TextsOfTheCodes) {
  EXPECT_EQ(conversionMessageText(1), "ASCII Datenfile Artikel nicht vorhanden !");
  EXPECT_EQ(conversionMessageText(22), "Auftrag Datenbank Erfassen nicht vorhanden !");
  EXPECT_EQ(conversionMessageText(51), "Datapreis Datenfile nicht vorhanden !");
  EXPECT_EQ(conversionMessageText(4), "");
  const auto& q1 = existingTargetQuestion(1);
  // The literal is split after an escape because the b that follows is a hex digit and would be
  // read as part of it.
  EXPECT_EQ(q1.title, "Existierende Datens\x84" "tze \x81" "berschreiben ?");
  EXPECT_EQ(q1.answerA, 1);
  EXPECT_EQ(q1.answerB, 2);
  const auto& q3 = existingTargetQuestion(3);
  EXPECT_EQ(q3.lineB, "Datens\x84" "tze an bestehende Zieldatei anh\x84" "ngen");
  EXPECT_EQ(q3.answerA, 0);
  EXPECT_EQ(q3.lineEsc, "Abbruch der Konvertierung");
}

// Number 7 has no text of its own and gets the general one.
TEST(Messages, RuntimeErrorTexts) {
  EXPECT_EQ(runtimeErrorHeadline(5), "Dos-Fehler aufgetreten !");
  EXPECT_EQ(runtimeErrorText(5), "Zugriff verweigert.");
  EXPECT_EQ(runtimeErrorHeadline(101), "Fehler bei Dateibearbeitung !");
  EXPECT_EQ(runtimeErrorText(101), "Fehler beim Schreiben auf die Diskette.");
  EXPECT_EQ(runtimeErrorHeadline(150), "Kritischer Fehler aufgetreten !");
  EXPECT_EQ(runtimeErrorHeadline(204), "Laufzeitfehler aufgetreten !");
  EXPECT_EQ(runtimeErrorText(202), "Stack-\x9A" "berlauf.");
  EXPECT_EQ(runtimeErrorText(7), "Fehlernummer ist nicht bekannt!");
}

}  // namespace
}  // namespace wolbrin
