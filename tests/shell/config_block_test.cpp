// The configuration block at the end of a program file, on copies in a
// temporary directory.
#include "shell/config_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "kit/clock.h"
#include "kit/headless_console.h"
#include "kit/kit.h"
#include "platform/host_file_doubles.h"
#include "shell/options.h"

namespace wolbrin {
namespace {

namespace fs = std::filesystem;

// Gives each test a private directory and the path of a pretend program file in it. The helpers
// build images of a body followed by a 34-byte block, write them with chosen permissions and read
// them back for comparison.
class ConfigBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs in parallel apart; whatever is left under the
    // same name is removed before the directory is made.
    dir_ = fs::temp_directory_path() /
           ("wolbrin_cfg_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = (dir_ / "wolbrin").string();
  }
  void TearDown() override {
    // Write access is restored first because some tests leave the file read-only. This overload
    // throws if the file is missing, so each test must leave something at program_.
    fs::permissions(program_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  void writeFile(const std::vector<std::uint8_t>& bytes, fs::perms perms = fs::perms(0755)) {
    {
      // The inner scope closes the stream, so all bytes are on disk before the permissions change
      // and before any code under test opens the file.
      std::ofstream out(program_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fs::permissions(program_, perms);
  }
  std::vector<std::uint8_t> readFile() const {
    std::ifstream in(program_, std::ios::binary);
    // The stream buffer iterators deliver raw bytes; formatted reading would drop those that look
    // like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::uint8_t> programBody() {
    std::vector<std::uint8_t> body(100000);
    // The values run 3, 10, 17 and so on modulo 256, so a shifted or damaged copy shows up in a
    // comparison. The byte 34 places before the end is 117, not the 24 that starts a block, so the
    // body alone never passes as a file with a block.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return body;
  }
  static std::vector<std::uint8_t> withBlock(std::vector<std::uint8_t> body, const ConfigBlock& b) {
    body.insert(body.end(), b.begin(), b.end());
    return body;
  }
  // Overwrites the settings of a fresh block. Bytes 25 to 32 hold four 16-bit values, low byte
  // first, and byte 33 holds the tone switch. A frequency of 650 is 0x028A, so byte 29 becomes
  // 0x8A and byte 30 becomes 0x02.
  static ConfigBlock block(std::uint16_t speed, std::uint16_t palette, std::uint16_t freq,
                           std::uint16_t dur, std::uint8_t on) {
    ConfigBlock b = freshConfigBlock();
    const std::uint16_t v[] = {speed, palette, freq, dur};
    for (int i = 0; i < 4; ++i) {
      b[25 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i]);
      b[26 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i] >> 8);
    }
    b[33] = on;
    return b;
  }

  fs::path dir_;
  std::string program_;
};

TEST(ConfigBlockFormat, FreshBlockBytes) {
  const ConfigBlock b = freshConfigBlock();
  // The identification is a length-prefixed string: the 24 counts the characters that follow in
  // bytes 1 to 24.
  EXPECT_EQ(b[0], 24);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 25), "KW Textfenster-Baukasten");
  // The default settings: 50, 0, 1000, 200, 1.
  const std::vector<std::uint8_t> defaults = {0x32, 0x00, 0x00, 0x00, 0xE8, 0x03, 0xC8, 0x00, 0x01};
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 25, b.end()), defaults);
  EXPECT_TRUE(hasConfigIdent(b));
  ConfigBlock other = b;
  // The length byte belongs to the identification as much as the text does, and the text is
  // compared with its case: a final N instead of n is refused.
  other[0] = 23;
  EXPECT_FALSE(hasConfigIdent(other));
  other = b;
  other[24] = 'N';
  EXPECT_FALSE(hasConfigIdent(other));
}

TEST_F(ConfigBlockTest, SettingsComeFromTheBlock) {
  // All five values differ from the defaults, so a field that is skipped or swapped with another
  // fails. The duration 300 also needs its high byte.
  writeFile(withBlock(programBody(), block(75, 2, 650, 300, 0)));
  kit::Settings s = kit::defaultSettings(false);
  const ConfigOutcome r = loadConfigBlock(program_, s, false);
  EXPECT_EQ(r.message, ConfigMessage::none);
  EXPECT_EQ(r.fatalError, 0);
  EXPECT_EQ(s.mouseSpeed, 75);
  EXPECT_EQ(s.paletteIndex, 2);
  EXPECT_EQ(s.toneFrequency, 650);
  EXPECT_EQ(s.toneDuration, 300);
  EXPECT_EQ(s.toneOn, 0);
}

TEST_F(ConfigBlockTest, FileWithoutBlockGetsAFreshOneAndKeepsDefaults) {
  const auto body = programBody();
  // An uncommon mode shows that the rewritten file takes over the permissions of the old one
  // instead of getting some usual default.
  writeFile(body, fs::perms(0751));
  kit::Settings s = kit::defaultSettings(false);
  EXPECT_EQ(loadConfigBlock(program_, s, false).message, ConfigMessage::none);
  EXPECT_EQ(s.mouseSpeed, 50);
  EXPECT_EQ(s.toneFrequency, 1000);
  const auto after = readFile();
  ASSERT_EQ(after.size(), body.size() + 34);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), after.begin()));
  ConfigBlock tail;
  // The block must be the last 34 bytes of the file, since that is where the next load looks for
  // it.
  std::copy(after.end() - 34, after.end(), tail.begin());
  EXPECT_EQ(tail, freshConfigBlock());
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0751));
  // No temporary copy stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // The settings of this run reach the fresh block and the next run.
  s.paletteIndex = 1;
  s.mouseSpeed = 95;
  s.toneDuration = 450;
  EXPECT_EQ(saveConfigBlock(program_, s, false).message, ConfigMessage::none);
  kit::Settings next = kit::defaultSettings(false);
  EXPECT_EQ(loadConfigBlock(program_, next, false).message, ConfigMessage::none);
  EXPECT_EQ(next.paletteIndex, 1);
  EXPECT_EQ(next.mouseSpeed, 95);
  EXPECT_EQ(next.toneDuration, 450);
  EXPECT_EQ(next.toneOn, 1);
  EXPECT_EQ(readFile().size(), body.size() + 34);  // the block is replaced, not appended
}

// A first run that never reaches the shutdown (a kill, a closed terminal)
// leaves the fresh block as start-up wrote it: the next run gets the
// defaults from it, not zeros.
TEST_F(ConfigBlockTest, FreshBlockAloneGivesTheDefaults) {
  writeFile(programBody());
  kit::Settings first = kit::defaultSettings(false);
  ASSERT_EQ(loadConfigBlock(program_, first, false).message, ConfigMessage::none);
  for (const bool mono : {false, true}) {
    // These start values differ from the stored speed, tones and switch, so the load has to set
    // those fields itself for the checks to pass.
    kit::Settings next{7, 7, 7, 7, 0};
    ASSERT_EQ(loadConfigBlock(program_, next, mono).message, ConfigMessage::none);
    EXPECT_EQ(next.paletteIndex, mono ? kit::monochromePalette : 0);
    EXPECT_EQ(next.mouseSpeed, 50);
    EXPECT_EQ(next.toneFrequency, 1000);
    EXPECT_EQ(next.toneDuration, 200);
    EXPECT_EQ(next.toneOn, 1);
  }
}

TEST_F(ConfigBlockTest, ShortFileHasNoReadableBlock) {
  writeFile({1, 2, 3});
  kit::Settings s = kit::defaultSettings(false);
  // Three bytes cannot hold a 34-byte block. Unlike a longer file without identification, such a
  // file gets no fresh block, so its size stays 3.
  EXPECT_EQ(loadConfigBlock(program_, s, false).message, ConfigMessage::notReadable);
  EXPECT_EQ(saveConfigBlock(program_, s, false).message, ConfigMessage::notSaved);
  EXPECT_EQ(readFile().size(), 3u);
}

TEST_F(ConfigBlockTest, ReadOnlyFileIsNeitherReadNorWritten) {
  const auto image = withBlock(programBody(), block(75, 2, 650, 300, 0));
  writeFile(image, fs::perms(0555));
  kit::Settings s = kit::defaultSettings(false);
  // Mode 0555 permits reading, yet the load refuses the file and leaves the settings untouched: a
  // block is used only if it could also be written back.
  EXPECT_EQ(loadConfigBlock(program_, s, false).message, ConfigMessage::notReadable);
  EXPECT_EQ(s.mouseSpeed, 50);  // defaults stay
  s.mouseSpeed = 20;
  EXPECT_EQ(saveConfigBlock(program_, s, false).message, ConfigMessage::notSaved);
  EXPECT_EQ(readFile(), image);

  // The same for a file without a block: nothing is appended.
  writeFile(programBody(), fs::perms(0444));
  EXPECT_EQ(loadConfigBlock(program_, s, false).message, ConfigMessage::notReadable);
  EXPECT_EQ(readFile().size(), programBody().size());
}

TEST_F(ConfigBlockTest, MissingFileAndUnnamedProgram) {
  kit::Settings s = kit::defaultSettings(false);
  EXPECT_EQ(loadConfigBlock((dir_ / "nothing").string(), s, false).message, ConfigMessage::notReadable);
  EXPECT_EQ(saveConfigBlock((dir_ / "nothing").string(), s, false).message, ConfigMessage::notSaved);
  // A program that cannot name its file does nothing at all.
  EXPECT_EQ(loadConfigBlock("", s, false).message, ConfigMessage::none);
  EXPECT_EQ(saveConfigBlock("", s, false).message, ConfigMessage::none);
  writeFile(programBody());  // for TearDown
}

TEST_F(ConfigBlockTest, ForeignBlockIsNotOverwrittenAtShutdown) {
  auto image = programBody();  // no identification at the end
  writeFile(image);
  kit::Settings s = kit::defaultSettings(false);
  // Only the load adds a block. The save replaces an existing one and must recognise the
  // identification first, or it would overwrite the last 34 bytes of the program itself.
  EXPECT_EQ(saveConfigBlock(program_, s, false).message, ConfigMessage::notSaved);
  EXPECT_EQ(readFile(), image);
}

TEST_F(ConfigBlockTest, MonochromeKeepsTheStoredColourPalette) {
  writeFile(withBlock(programBody(), block(50, 2, 1000, 200, 1)));
  kit::Settings s = kit::defaultSettings(true);
  EXPECT_EQ(loadConfigBlock(program_, s, true).message, ConfigMessage::none);
  // The load puts the monochrome palette into the settings instead of the stored 2. The save then
  // has to leave the palette field of the block alone while it still writes the new tone
  // frequency.
  EXPECT_EQ(s.paletteIndex, kit::monochromePalette);
  s.toneFrequency = 800;
  EXPECT_EQ(saveConfigBlock(program_, s, true).message, ConfigMessage::none);
  kit::Settings colour = kit::defaultSettings(false);
  EXPECT_EQ(loadConfigBlock(program_, colour, false).message, ConfigMessage::none);
  EXPECT_EQ(colour.paletteIndex, 2);  // survived the monochrome run
  EXPECT_EQ(colour.toneFrequency, 800);
}

TEST_F(ConfigBlockTest, UnchangedSettingsLeaveTheFileAlone) {
  // The block holds exactly the default settings, so the save finds no difference and has nothing
  // to write.
  writeFile(withBlock(programBody(), block(50, 0, 1000, 200, 1)));
  const auto before = fs::last_write_time(program_);
  struct stat st1 {};
  ::stat(program_.c_str(), &st1);
  kit::Settings s = kit::defaultSettings(false);
  EXPECT_EQ(saveConfigBlock(program_, s, false).message, ConfigMessage::none);
  struct stat st2 {};
  ::stat(program_.c_str(), &st2);
  // A replaced file would have a new inode, even if the rewrite came too soon after the first one
  // for the time stamp to differ.
  EXPECT_EQ(st1.st_ino, st2.st_ino);  // not replaced
  EXPECT_EQ(fs::last_write_time(program_), before);
}

TEST_F(ConfigBlockTest, ManyRunsKeepTheFileWhole) {
  const auto body = programBody();
  writeFile(body, fs::perms(0700));
  kit::Settings s = kit::defaultSettings(false);
  ASSERT_EQ(loadConfigBlock(program_, s, false).message, ConfigMessage::none);
  for (std::uint16_t run = 1; run <= 20; ++run) {
    // Each round starts from new defaults, so what the previous round saved can arrive only
    // through the file.
    kit::Settings r = kit::defaultSettings(false);
    ASSERT_EQ(loadConfigBlock(program_, r, false).message, ConfigMessage::none);
    // Round 1 finds the 1000 of the fresh block, round 2 finds the 50 saved by round 1, and round
    // 4 finds 150.
    EXPECT_EQ(r.toneFrequency, run == 1 ? 1000 : 50 * (run - 1)) << run;
    r.toneFrequency = static_cast<std::uint16_t>(50 * run);
    r.paletteIndex = run % 5;
    ASSERT_EQ(saveConfigBlock(program_, r, false).message, ConfigMessage::none);
  }
  const auto after = readFile();
  // After twenty saves there is still one block: 100000 + 34 bytes.
  ASSERT_EQ(after.size(), body.size() + 34);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), after.begin()));
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0700));
}

// Writing the block replaces the program file atomically: whichever request
// of the replacement fails, the old file stays whole, no new one is left,
// and the block is reported as not saved.
TEST_F(ConfigBlockTest, AFailingReplaceKeepsTheOldFile) {
  const auto old = withBlock(programBody(), block(50, 0, 1000, 200, 1));
  // The new image is built under this name next to the program and then renamed over it, so the
  // faults before the rename are aimed at this file.
  const std::string temp = program_ + ".tmp";
  struct Case {
    HostOp op;
    std::string name;
  } cases[] = {{HostOp::open, temp},  {HostOp::setPermissions, temp}, {HostOp::write, temp},
               {HostOp::sync, temp},  {HostOp::close, temp},          {HostOp::rename, program_},
               {HostOp::read, program_}};  // copying the program's own bytes
  for (const Case& c : cases) {
    writeFile(old);
    FaultHostFileSystem faults(posixHostFileSystem());
    // Reads get 2 where the other requests get 1, because the save reads the existing block before
    // it copies the body.
    faults.failOn(c.op, c.name, kHostHardwareFailure, c.op == HostOp::read ? 2 : 1);
    // The replacement file system is shared state that points to a local object. It must be reset
    // to nullptr before faults goes out of scope, or later calls would use a dead object.
    setHostFileSystem(&faults);
    kit::Settings s = kit::defaultSettings(false);
    // The value must differ from the stored 1000. With equal settings the save would write
    // nothing, and the planned fault would never be reached.
    s.toneFrequency = 700;
    EXPECT_EQ(saveConfigBlock(program_, s, false).message, ConfigMessage::notSaved) << int(c.op);
    setHostFileSystem(nullptr);
    EXPECT_EQ(readFile(), old) << int(c.op);
    EXPECT_FALSE(fs::exists(temp)) << int(c.op);
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0755));
  }
  // The fresh block of a first run the same way.
  writeFile(programBody());
  FaultHostFileSystem faults(posixHostFileSystem());
  faults.failOn(HostOp::rename, program_, kHostHardwareFailure);
  setHostFileSystem(&faults);
  kit::Settings s = kit::defaultSettings(false);
  // The load reports notSaved here, not notReadable: the file could be examined, but the fresh
  // block could not be put in place.
  EXPECT_EQ(loadConfigBlock(program_, s, false).message, ConfigMessage::notSaved);
  setHostFileSystem(nullptr);
  EXPECT_EQ(readFile(), programBody());
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(ConfigBlockTest, LinkToTheProgramReplacesTheFileBehindIt) {
  writeFile(withBlock(programBody(), block(50, 0, 1000, 200, 1)));
  const std::string link = (dir_ / "link").string();
  fs::create_symlink(program_, link);
  kit::Settings s = kit::defaultSettings(false);
  s.paletteIndex = 3;
  // The save has to follow the link. A rename onto the link's own name would turn it into a
  // regular file and leave the program unchanged, which is why the result is read back through
  // program_.
  EXPECT_EQ(saveConfigBlock(link, s, false).message, ConfigMessage::none);
  EXPECT_TRUE(fs::is_symlink(link));
  kit::Settings back = kit::defaultSettings(false);
  EXPECT_EQ(loadConfigBlock(program_, back, false).message, ConfigMessage::none);
  EXPECT_EQ(back.paletteIndex, 3);
}

// Through the command loop's calls, with the messages in the kit's box.
TEST_F(ConfigBlockTest, StartAndShutdownThroughTheKit) {
  kit::FakeClock clock;
  kit::HeadlessConsole console;
  kit::Kit kit(console, clock);
  writeFile(programBody());
  // The path is kept outside the kit and applies to all later load and save calls, whichever kit
  // they are given, until it is set again.
  setConfigurationFile(program_);
  loadConfiguration(kit);
  EXPECT_EQ(console.readCount(), 0u);  // no message
  kit.settings().paletteIndex = 3;
  saveConfiguration(kit);
  // The second kit has settings of its own, so the palette 3 can reach it only by way of the file.
  kit::Kit next(console, clock);
  loadConfiguration(next);
  EXPECT_EQ(next.settings().paletteIndex, 3);

  fs::permissions(program_, fs::perms(0444));
  // The message box waits for a key. The key must be queued beforehand, since the headless console
  // throws when its input runs out.
  console.pushKey(kit::key::enter);
  loadConfiguration(kit);
  ASSERT_EQ(console.readCount(), 1u);
  // The length 33 is that of the message, so the comparison covers all of its text and its
  // starting column.
  EXPECT_EQ(console.shownAtRead(0).text(24, 12, 33), "Konfigurationsdaten nicht lesbar.");
  console.pushKey(kit::key::enter);
  saveConfiguration(kit);
  ASSERT_EQ(console.readCount(), 2u);
  EXPECT_NE(console.shownAtRead(1).rowText(12).find("Konfigurationsdaten nicht gesichert."),
            std::string::npos);

  // Unset, a kit without a terminal has no program file: this test's own
  // binary is neither read nor written.
  setConfigurationFile(std::nullopt);
  const auto self = fs::read_symlink("/proc/self/exe");
  const auto size = fs::file_size(self);
  kit::Kit plain(console, clock);
  // A changed setting gives the save something to write; with defaults alone, an untouched file
  // would prove less.
  plain.settings().toneFrequency = 123;
  loadConfiguration(plain);
  saveConfiguration(plain);
  // The count is still 2 from the earlier messages, so having no program file is silent, unlike
  // having an unreadable one.
  EXPECT_EQ(console.readCount(), 2u);
  EXPECT_EQ(fs::file_size(self), size);
}

TEST(ConfigBlockText, Messages) {
  EXPECT_STREQ(configMessageText(ConfigMessage::notReadable), "Konfigurationsdaten nicht lesbar.");
  EXPECT_STREQ(configMessageText(ConfigMessage::notSaved), "Konfigurationsdaten nicht gesichert.");
}

}  // namespace
}  // namespace wolbrin
