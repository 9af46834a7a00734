/*
 * Exercises the conversion between code page 437 bytes and Unicode, the UTF-8 decoder, host path
 * handling and the mapping of errno values to numeric error codes. The conversions, the decoder
 * and the error mapping are checked by comparing results with fixed expectations, largely from
 * tables. The path lookups need real directory entries, so their fixture makes a new temporary
 * directory for each test and fills it with small files.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "platform/cp437.h"
#include "platform/host_error.h"
#include "platform/host_path.h"

namespace wolbrin {
namespace {

TEST(Cp437, KnownCharacters) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  } cases[] = {{'A', U'A'},       {0x84, U'ä'},     {0x94, U'ö'},     {0x81, U'ü'},
               {0x8E, U'Ä'},      {0x99, U'Ö'},     {0x9A, U'Ü'},     {0xE1, U'ß'},
               {0x01, U'\u263A'}, {0x1A, U'\u2192'}, {0x7F, U'\u2302'}, {0xC9, U'\u2554'},
               {0xB3, U'\u2502'}, {0xDB, U'\u2588'}, {0xFF, U'\u00A0'}, {0x9E, U'\u20A7'},
               {0xF8, U'\u00B0'}, {0x00, U'\0'}};
  for (const auto& c : cases) {
    // The cast makes a failure print the byte as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(cp437ToUnicode(c.byte), c.cp) << int(c.byte);
    EXPECT_EQ(unicodeToCp437(c.cp), c.byte) << int(c.byte);
  }
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), -1);  // no euro sign in code page 437
}

TEST(Cp437, EveryByteRoundTripsAndIsDistinct) {
  std::set<char32_t> seen;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<std::uint8_t>(b));
    // insert() reports false in second when the character was already seen, so two bytes that
    // share one character fail here.
    EXPECT_TRUE(seen.insert(cp).second) << b;
    EXPECT_EQ(unicodeToCp437(cp), b);
    all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
}

TEST(Cp437, Utf8Conversions) {
  // The literal is split because a hex escape swallows each hex digit that follows: "\xE1e" would
  // be read as one escape.
  EXPECT_EQ(cp437ToUtf8("Gr\x94\xE1" "e"), "Größe");
  EXPECT_EQ(utf8ToCp437("Größe"), "Gr\x94\xE1" "e");
  EXPECT_EQ(utf8ToCp437("a€b"), "a?b");
  EXPECT_EQ(utf8ToCp437("\t\n"), "\t\n");  // raw control codes keep their byte
  // Broken UTF-8 never reads past the text.
  EXPECT_EQ(utf8ToCp437("\xC3"), "?");
  // Each byte of a cut sequence yields its own question mark, whereas the complete but unmappable
  // three-byte euro sign above yields just one.
  EXPECT_EQ(utf8ToCp437("\xE2\x94"), "??");
  EXPECT_EQ(utf8ToCp437("\xFFx"), "?x");
  EXPECT_EQ(utf8ToCp437("\xC0\x80"), "?");  // overlong form
}

class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wolbrin-path-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern must be a writable array, and dir_
    // can be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // lookup starts.
  void touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }
  std::string dir_;
};

TEST_F(HostPathTest, HostName) {
  EXPECT_EQ(hostName("C:\\DATEN\\Artik_4"), "C:/DATEN/Artik_4");
  EXPECT_EQ(hostName("dir\\M\x81ller.txt"), "dir/Müller.txt");
  EXPECT_EQ(hostName(""), "");
}

TEST_F(HostPathTest, FindIgnoringCase) {
  touch("ARTIK_4.DAT");
  touch("Müller.TXT");
  EXPECT_EQ(findIgnoringCase(dir_ + "/ARTIK_4.DAT"), dir_ + "/ARTIK_4.DAT");
  EXPECT_EQ(findIgnoringCase(dir_ + "/Artik_4.dat"), dir_ + "/ARTIK_4.DAT");
  EXPECT_EQ(findIgnoringCase(dir_ + "/MÜLLER.txt"), dir_ + "/Müller.TXT");
  EXPECT_EQ(findIgnoringCase(dir_ + "/Artik_5.dat"), dir_ + "/Artik_5.dat");
  EXPECT_EQ(findIgnoringCase(dir_ + "/nodir/x"), dir_ + "/nodir/x");
  EXPECT_EQ(findIgnoringCase(dir_ + "/"), dir_ + "/");
  EXPECT_EQ(findIgnoringCase(""), "");
  // Only ASCII letters and the umlauts fold: é and É stay different.
  touch("caf\xC3\xA9");
  // é and É differ only in their last byte, A9 against 89, so the letters CAF fold but the name
  // still finds no match and comes back as given.
  EXPECT_EQ(findIgnoringCase(dir_ + "/CAF\xC3\x89"), dir_ + "/CAF\xC3\x89");
  EXPECT_EQ(findIgnoringCase(dir_ + "/CAF\xC3\xA9"), dir_ + "/caf\xC3\xA9");
}

TEST(Utf8, OneDecoderForEveryCaller) {
  // advance is how far the index must move from 0, also on failure. A complete but forbidden
  // sequence is skipped whole, while a broken one costs one byte: after "\xC3\x41" the index is 1,
  // so the A can still be decoded next.
  struct Case {
    std::string bytes;
    bool ok;
    char32_t cp;
    std::size_t advance;
  } cases[] = {{"A", true, U'A', 1},
               {"\xC3\xA4", true, U'\u00E4', 2},
               {"\xE2\x94\x80", true, U'\u2500', 3},
               {"\xF0\x9F\x98\x80", true, U'\U0001F600', 4},
               {"\x80", false, 0, 1},              // a continuation byte alone
               {"\xC3", false, 0, 1},              // cut short
               {"\xC3\x41", false, 0, 1},         // no continuation
               {"\xC1\x81", false, 0, 2},         // overlong A
               {"\xE0\x83\x84", false, 0, 3},    // overlong U+00C4
               {"\xED\xA0\x80", false, 0, 3},    // a surrogate
               {"\xF8\x88\x80\x80", false, 0, 1}};
  for (const Case& c : cases) {
    std::size_t i = 0;
    char32_t cp = 0;
    EXPECT_EQ(decodeUtf8(c.bytes, i, cp), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(cp, c.cp) << c.bytes;
    }
    EXPECT_EQ(i, c.advance) << c.bytes;
  }
}

TEST(HostError, Mapping) {
  // ENOENT is split by looking at the directory: /tmp exists, so the file is what is missing and
  // the code is 2. With a missing parent directory it is 3, and a bare name counts as a missing
  // file.
  EXPECT_EQ(hostErrorCode(ENOENT, HostOperation::open, "/tmp/surely-missing-file"), 2);
  EXPECT_EQ(hostErrorCode(ENOENT, HostOperation::open, "/tmp/no-such-dir-wolbrin/f"), 3);
  EXPECT_EQ(hostErrorCode(ENOENT, HostOperation::open, "plain"), 2);
  EXPECT_EQ(hostErrorCode(EMFILE, HostOperation::open), 4);
  EXPECT_EQ(hostErrorCode(ENFILE, HostOperation::open), 4);
  EXPECT_EQ(hostErrorCode(EACCES, HostOperation::open), 5);
  EXPECT_EQ(hostErrorCode(EPERM, HostOperation::open), 5);
  EXPECT_EQ(hostErrorCode(EROFS, HostOperation::open), 150);
  EXPECT_EQ(hostErrorCode(EBADF, HostOperation::read), 6);
  EXPECT_EQ(hostErrorCode(ENOSPC, HostOperation::write), 101);
  EXPECT_EQ(hostErrorCode(EIO, HostOperation::read), 162);
  EXPECT_EQ(hostErrorCode(EIO, HostOperation::write), 162);
  EXPECT_EQ(hostErrorCode(ENXIO, HostOperation::read), 152);
  EXPECT_EQ(hostErrorCode(EINVAL, HostOperation::open), 12);
  // Anything else by the kind of request.
  EXPECT_EQ(hostErrorCode(EOVERFLOW, HostOperation::open), 5);
  EXPECT_EQ(hostErrorCode(EOVERFLOW, HostOperation::read), 100);
  EXPECT_EQ(hostErrorCode(EOVERFLOW, HostOperation::write), 101);
}

}  // namespace
}  // namespace wolbrin
