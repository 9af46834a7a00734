/*
 * Turns numbers and a few run values into the German texts shown to the user, held as code page
 * 437 bytes. Plain lookups walk constant tables from the front and hand back views of string
 * literals, which stay valid for the whole program. Texts that contain a number are put together
 * in a new string owned by the caller. Nothing here changes after start-up, so the functions can
 * be called in any order.
 */
#include "convert/messages.h"

#include <array>
#include <utility>

#include "db/engine.h"

namespace wolbrin {

// Code page 437: 0x84 ä, 0x94 ö, 0x81 ü, 0x9A Ü, 0xE1 ß. Each escape ends its
// literal so that a following letter is not taken as a hex digit.
namespace {

// The search compares codes one by one, so the rows need no order. The array size must grow with
// the rows: too many rows do not compile, while too few leave pairs of 0 and an empty text at the
// end.
constexpr std::array<std::pair<int, std::string_view>, 21> kMessages{{
    {1, "ASCII Datenfile Artikel nicht vorhanden !"},
    {2, "Auftrag Datenbank Artikel nicht vorhanden !"},
    {3, "Auftrag Datenbank Artikel Indexfehler !"},
    {11, "ASCII Datenfile Adressen nicht vorhanden !"},
    {12, "Auftrag Datenbank Adressen nicht vorhanden !"},
    {13, "Auftrag Datenbank Adressen Indexfehler !"},
    {21, "ASCII Datenfile Erfassen nicht vorhanden !"},
    {22, "Auftrag Datenbank Erfassen nicht vorhanden !"},
    {31, "Unielektro Datenfile nicht vorhanden !"},
    {41, "Datanorm Datenfile nicht vorhanden !"},
    {51, "Datapreis Datenfile nicht vorhanden !"},
    {7, "ASCII Datenfile Artikel: Zeilenende nur LF !"},
    {17, "ASCII Datenfile Adressen: Zeilenende nur LF !"},
    {27, "ASCII Datenfile Erfassen: Zeilenende nur LF !"},
    {8, "ASCII Datenfile Artikel: Format passt nicht !"},
    {18, "ASCII Datenfile Adressen: Format passt nicht !"},
    {28, "ASCII Datenfile Erfassen: Format passt nicht !"},
    {32, "Unielektro Datenfile nicht lesbar !"},
    {42, "Datanorm Datenfile: Format unbekannt !"},
    {52, "Datapreis Datenfile: Format unbekannt !"},
    {90, "Datenbank wird gerade von einem anderen Programm benutzt"},
}};

// Shared by all three questions as their Esc line.
constexpr std::string_view kAbort = "Abbruch der Konvertierung";

// The numbers at the end of each row are the answers for lineA, lineB and lineEsc. They depend on
// the variant: overwriting is 1 in the first question but 0 in the other two, and 1 there means
// appending. A caller must therefore read an answer together with the variant it asked for.
const std::array<ExistingTargetQuestion, 3> kQuestions{{
    {"Existierende Datens\x84" "tze \x81" "berschreiben ?",
     "Existierende Datens\x84" "tze \x81" "berschreiben",
     "Existierende Datens\x84" "tze ignorieren", kAbort, 1, 2, 27},
    {"Asciifile existiert bereits !", "Asciidatei \x81" "berschreiben",
     "Datens\x84" "tze an bestehende Asciidatei anh\x84" "ngen", kAbort, 0, 1, 27},
    {"Zielfile Erfassen bereits vorhanden !", "Zieldatei \x81" "berschreiben",
     "Datens\x84" "tze an bestehende Zieldatei anh\x84" "ngen", kAbort, 0, 1, 27},
}};

// The numbers have gaps, and a number in a gap, such as 7, gets the fallback text of
// runtimeErrorText.
constexpr std::array<std::pair<int, std::string_view>, 44> kRuntimeErrors{{
    {0, "Kein Fehler aufgetreten."},
    {2, "Datei nicht gefunden."},
    {3, "Pfad nicht gefunden."},
    {4, "Zuviele offene Dateien."},
    {5, "Zugriff verweigert."},
    {6, "Handle ung\x81" "ltig."},
    {8, "Zuwenig Speicher."},
    {10, "Environment ung\x81" "ltig."},
    {11, "Befehlsformat ung\x81" "ltig."},
    {12, "Ung\x81" "ltiger Dateimodus."},
    {15, "Laufwerksnummer unzul\x84" "ssig."},
    {18, "Keine weiteren Dateieintr\x84" "ge."},
    {100, "Fehler beim Lesen von der Diskette."},
    {101, "Fehler beim Schreiben auf die Diskette."},
    {102, "Datei-Variable ist keiner Datei zugeordnet."},
    {103, "Datei ist nicht ge\x94" "ffnet."},
    {104, "Datei nicht f\x81" "r Leseoperationen ge\x94" "ffnet."},
    {105, "Datei nicht f\x81" "r Schreiboperationen ge\x94" "ffnet."},
    {106, "Ung\x81" "ltiges numerisches Format."},
    {150, "Diskette ist schreibgesch\x81" "tzt."},
    {151, "Ger\x84" "t nicht bekannt/angeschlossen."},
    {152, "Laufwerk ist nicht betriebsbereit."},
    {153, "Ung\x81" "ltiger DOS-Funktionscode."},
    {154, "CRC-Daten-Fehler."},
    {155, "Ung\x81" "ltiger Disketten-Parameterblock (DPB)."},
    {156, "Positionierungsfehler auf Platte/Diskette."},
    {157, "Unbekanntes Medium."},
    {158, "Sektor nicht gefunden."},
    {159, "Kein Papier im Drucker."},
    {160, "Ger\x84" "te-Schreibfehler."},
    {161, "Ger\x84" "te-Lesefehler."},
    {162, "Hardware-Fehler."},
    {200, "Division durch Null."},
    {201, "Bereichs\x81" "berpr\x81" "fung hat Fehler entdeckt."},
    {202, "Stack-\x9A" "berlauf."},
    {203, "Heap-\x9A" "berlauf."},
    {204, "Ung\x81" "ltige Zeigeroperation."},
    {205, "Flie\xE1" "komma-\x9A" "berlauf."},
    {206, "Flie\xE1" "komma-Unterlauf."},
    {207, "Flie\xE1" "komma-Fehler."},
    {1000, "Heap-\x9A" "berlauf."},
    {1001, "Zeiger zeigt nicht mehr auf Struktur."},
    {1008, "Verkettete Liste der MKBs zerst\x94" "rt."},
    {1009, "Doppelte Fenster-ID."},
}};

}  // namespace

std::string_view conversionMessageText(ConversionMessageCode code) {
  for (const auto& [c, text] : kMessages)
    if (c == code) return text;
  // This view has a null data pointer, so test it with empty() and do not pass data() on as a C
  // string.
  return {};
}

const ExistingTargetQuestion& existingTargetQuestion(int variant) {
  // Must come before the subtraction below, which would otherwise index outside the table: 0 and 4
  // both become 1 and so pick row 0.
  if (variant < 1 || variant > 3) variant = 1;
  return kQuestions[static_cast<std::size_t>(variant - 1)];
}

// The tests run upwards, so each one takes its lower bound from the one before: 105 fails the
// first and stops at the second. Negative numbers fall into the first class. The headline depends
// on the range alone, not on whether kRuntimeErrors has a text for the number.
std::string_view runtimeErrorHeadline(int number) {
  if (number < 100) return "Dos-Fehler aufgetreten !";
  if (number < 150) return "Fehler bei Dateibearbeitung !";
  if (number < 200) return "Kritischer Fehler aufgetreten !";
  if (number < 250) return "Laufzeitfehler aufgetreten !";
  return {};
}

std::string_view runtimeErrorText(int number) {
  for (const auto& [n, text] : kRuntimeErrors)
    if (n == number) return text;
  // Never empty, so callers can append the result without a check.
  return "Fehlernummer ist nicht bekannt!";
}

// Only kShortWrite is told as a full disk; every other number is reported as damage. The \r
// separates the two lines of the box, so with 120 lines the second one reads "Konvertierung nach
// 120 Zeilen beendet".
std::string engineStopText(std::uint16_t number, std::uint32_t lines) {
  std::string text = number == dberr::kShortWrite ? "Datentr\x84" "ger voll !" : "Datenbank besch\x84" "digt !";
  text += " (Fehler ";
  text += std::to_string(number);
  text += ")\rKonvertierung nach ";
  text += std::to_string(lines);
  text += " Zeilen beendet";
  return text;
}

// Number 5 gives "Fehler 5: Zugriff verweigert." on the second line. An unlisted number still
// shows its value, followed by the fallback text.
std::string targetNotCreatedText(int number) {
  std::string text = "Zieldatei kann nicht angelegt werden !\rFehler ";
  text += std::to_string(number);
  text += ": ";
  text += runtimeErrorText(number);
  return text;
}

}  // namespace wolbrin
