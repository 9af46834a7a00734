// A source the ASCII imports refuse, through the full-screen program with
// the real converters: the conversion's message box, then a box naming the
// file and why.
#include <gtest/gtest.h>

#include <fstream>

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
    const char* why;
  };
  std::string binary;
  for (int i = 0; i < 4000; ++i) binary.push_back(static_cast<char>(i * 7919 % 251));
  const std::vector<Case> cases = {
      {{enter, enter}, "bild.bin", binary, "ASCII Datenfile Artikel: Format passt nicht !",
       "Bin\x84rdatei: Steuerzeichen statt Textzeilen"},
      {{enter, 'd'}, "liste.csv", "Nummer;Name;Ort\r\n1;Meier;Bonn\r\n",
       "ASCII Datenfile Adressen: Format passt nicht !",
       "Zeile 1 ist eine mit \";\" getrennte Liste, keine Adressdatei"},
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
      runUntilInputEnds();  // waits in a message box
      EXPECT_EQ(onScreen(shown(), k.message), !confirmed);
      EXPECT_EQ(onScreen(shown(), k.why), confirmed);
      EXPECT_EQ(onScreen(shown(), source), confirmed);
      EXPECT_FALSE(onScreen(shown(), "Konvertierung l\x84uft"));  // no progress box
    }
  }
}

}  // namespace
}  // namespace wolbrin::testing
