// The ASCII imports' survey of their source, through the full-screen program
// with the real converters: a refused source shows the conversion's message
// box with the file and why; a source in another code page is
// read, and the characters code page 437 lacks are named in the warning log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/tools/create_tool.h"
#include "shell_fixture.h"

namespace wolbrin::testing {
namespace {

using namespace kit::key;

bool onScreen(const kit::Screen& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (screen.text(1, row, 80).find(text) != std::string::npos) return true;
  return false;
}

TEST_F(ShellFixture, RefusedExchangeFile) {
  struct Case {
    std::vector<kit::KeyCode> menu;
    const char* leaf;
    std::string bytes;
    const char* message;
    const char* why;  // a part of the cause that no line break cuts
  };
  std::string binary;
  for (int i = 0; i < 4000; ++i) binary.push_back(static_cast<char>(i * 7919 % 251));
  const std::vector<Case> cases = {
      {{enter, enter}, "bild.bin", binary, "ASCII Datenfile Artikel: Format passt nicht !",
       "Bin\x84rdatei"},
      {{enter, 'd'}, "liste.csv", "Nummer;Name;Ort\r\n1;Meier;Bonn\r\n",
       "ASCII Datenfile Adressen: Format passt nicht !", "getrennte Liste"},
  };
  for (const Case& k : cases) {
    for (bool confirmed : {false, true}) {
      SCOPED_TRACE(std::string(k.leaf) + (confirmed ? ", confirmed" : ""));
      SetUp();
      program_ = std::make_unique<Program>(*kit_, callConverter, pfd_);  // the real converters
      const std::string source = (dir_ / k.leaf).string();
      std::ofstream(source, std::ios::binary) << k.bytes;
      program_->startUp();
      for (kit::KeyCode key : k.menu) console_.pushKey(key);
      console_.pushText(source);
      console_.pushKey(enter);
      console_.pushText(dir_.string());
      console_.pushKey(enter);
      if (confirmed) console_.pushKey(enter);
      runUntilInputEnds();  // in the message box, or back in the menu once it is confirmed
      EXPECT_EQ(onScreen(shown(), k.message), !confirmed);
      EXPECT_EQ(onScreen(shown(), k.why), !confirmed);
      EXPECT_EQ(onScreen(shown(), k.leaf), !confirmed);
      EXPECT_FALSE(onScreen(shown(), "Konvertierung l\x84uft"));  // no progress box
    }
  }
}

TEST_F(ShellFixture, ExchangeFileInUtf8) {
  program_ = std::make_unique<Program>(*kit_, callConverter, pfd_);
  std::string message;
  const DatabaseLayout& layout = articleLayout();
  ASSERT_TRUE(createEmptyDatabase((dir_ / "Artik_4").string(), layout.recordLength,
                                  layout.indexes, message))
      << message;
  std::string line(2341, ' ');
  line.replace(0, 2, "U1");
  line.replace(54, 4, "\xE2\x82\xAC" "5");  // "€5", three bytes for one character
  const std::string source = (dir_ / "u8.txt").string();
  std::ofstream(source, std::ios::binary) << line << "\r\n";
  program_->startUp();
  console_.pushKeys({enter, enter});
  console_.pushText(source);
  console_.pushKey(enter);
  console_.pushText(dir_.string());
  console_.pushKeys({enter, 'A'});
  runUntilInputEnds();  // waits in the notice of the warning log
  EXPECT_TRUE(onScreen(shown(), "1 Warnungen beim Import"));
  std::ifstream log(dir_ / "u8.log", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(log), {}};
  EXPECT_EQ(bytes, "ASCII-Datei, UTF-8\n1 Zeilen gelesen\n"
                   "Zeile 1, Feld textBlock[1][1]: Zeichen U+20AC durch \"E\" ersetzt\n");
}

}  // namespace
}  // namespace wolbrin::testing
