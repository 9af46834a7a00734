// Where the settings and the remembered paths are kept: the program file
// while it may be rewritten, the user's own files for an installed program
// or one the user may not replace. Program copies in a temporary folder,
// laid out as an installation or as a build folder.
#include "shell/settings_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "shell/config_block.h"

namespace wolbrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Sets an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SettingsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("wolbrin_places_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    user_ = (dir_ / "config" / "wolbrin" / "wolbrin.cfg").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "bin", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // A program file of 5000 bytes, with a block or without, in bin/ of a
  // prefix that holds share/wolbrin (installed) or not (a build folder).
  std::string program(bool installed, std::optional<ConfigBlock> block) {
    if (installed) fs::create_directories(dir_ / "share" / "wolbrin");
    Bytes body(5000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 13);
    if (block) body.insert(body.end(), block->begin(), block->end());
    const fs::path p = dir_ / "bin" / "wolbrin";
    writeBytes(p, body);
    fs::permissions(p, fs::perms(0755));
    return p.string();
  }
  static ConfigBlock blockWithPalette(std::uint16_t palette) {
    ConfigBlock b = freshConfigBlock();
    b[27] = static_cast<std::uint8_t>(palette);
    return b;
  }

  fs::path dir_;
  std::string user_;
};

TEST_F(SettingsFilesTest, AnInstalledProgramKeepsItsSettingsInTheUserFile) {
  const std::string prog = program(true, std::nullopt);
  const Bytes before = readBytes(prog);
  const SettingsFiles files{prog, user_, isInstalledProgram(prog)};
  ASSERT_TRUE(files.installed);
  kit::Settings s;
  EXPECT_EQ(loadSettings(files, s, false).message, ConfigMessage::none);
  EXPECT_EQ(s.paletteIndex, 0);
  s.paletteIndex = 2;
  s.toneDuration = 350;
  EXPECT_EQ(saveSettings(files, s, false).message, ConfigMessage::none);
  EXPECT_EQ(readBytes(prog), before) << "the installed program file was written";
  const Bytes stored = readBytes(user_);
  ASSERT_EQ(stored.size(), 34u);
  EXPECT_EQ(stored[27], 2);
  EXPECT_EQ(stored[31] | stored[32] << 8, 350);
  // Made for this user alone.
  EXPECT_EQ(fs::status(dir_ / "config" / "wolbrin").permissions() &
                (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  kit::Settings next;
  EXPECT_EQ(loadSettings(files, next, false).message, ConfigMessage::none);
  EXPECT_EQ(next.paletteIndex, 2);
  EXPECT_EQ(next.toneDuration, 350);
  EXPECT_EQ(readBytes(prog), before);
}

// Which file each case reads and writes, and what the user sees.
TEST_F(SettingsFilesTest, TheRuleCaseByCase) {
  struct Case {
    const char* name;
    bool installed;
    bool programBlock;        // the program file carries a block with palette 3
    fs::perms programPerms;   // of the program file
    bool userFile;            // a user file with palette 1 exists
    bool userPlace;           // there is a place for a user file at all
    std::uint16_t loaded;     // the palette after loading
    ConfigMessage loadMessage, saveMessage;
    bool programWritten, userWritten;
  };
  const fs::perms rw = fs::perms(0755), ro = fs::perms(0555);
  using M = ConfigMessage;
  const Case cases[] = {
      // The build folder's program: the block at its end, as always.
      {"build", false, true, rw, false, true, 3, M::none, M::none, true, false},
      {"build without a block", false, false, rw, false, true, 0, M::none, M::none, true, false},
      // A user file, once there, wins over a program file that could be written.
      {"build with a user file", false, true, rw, true, true, 1, M::none, M::none, false, true},
      // A program file that cannot be replaced: its block is read, the user file written.
      {"read-only copy", false, true, ro, false, true, 3, M::none, M::none, false, true},
      // ... and without any user place the messages of the program file's rule.
      {"read-only copy, no home", false, true, ro, false, false, 0, M::notReadable, M::notSaved,
       false, false},
      {"installed", true, true, rw, false, true, 3, M::none, M::none, false, true},
      {"installed with a user file", true, true, rw, true, true, 1, M::none, M::none, false, true},
      {"installed, no home", true, true, rw, false, false, 3, M::none, M::notSaved, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string prog = program(c.installed, c.programBlock ? std::optional(blockWithPalette(3))
                                                                 : std::nullopt);
    if (c.userFile) {
      fs::create_directories(fs::path(user_).parent_path());
      const ConfigBlock b = blockWithPalette(1);
      writeBytes(user_, Bytes(b.begin(), b.end()));
    }
    fs::permissions(prog, c.programPerms);
    const Bytes programBefore = readBytes(prog);
    const Bytes userBefore = readBytes(user_);
    const SettingsFiles files{prog, c.userPlace ? user_ : "", isInstalledProgram(prog)};
    EXPECT_EQ(files.installed, c.installed);

    kit::Settings s;
    EXPECT_EQ(loadSettings(files, s, false).message, c.loadMessage);
    EXPECT_EQ(s.paletteIndex, c.loaded);
    s.paletteIndex = 4;
    EXPECT_EQ(saveSettings(files, s, false).message, c.saveMessage);
    EXPECT_EQ(readBytes(prog) != programBefore, c.programWritten);
    EXPECT_EQ(readBytes(user_) != userBefore, c.userWritten);
    if (c.programWritten) {
      const Bytes now = readBytes(prog);
      EXPECT_EQ(now[now.size() - 34 + 27], 4);
    }
    if (c.userWritten) {
      EXPECT_EQ(readBytes(user_).at(27), 4);
    }
  }
}

TEST_F(SettingsFilesTest, ABrokenUserFileIsSaidAndLeftForTheSave) {
  const std::string prog = program(true, std::nullopt);
  fs::create_directories(fs::path(user_).parent_path());
  writeBytes(user_, Bytes(10, 'x'));
  const SettingsFiles files{prog, user_, true};
  kit::Settings s;
  EXPECT_EQ(loadSettings(files, s, false).message, ConfigMessage::notReadable);
  EXPECT_EQ(s.paletteIndex, 0);
  EXPECT_EQ(saveSettings(files, s, false).message, ConfigMessage::none);
  EXPECT_EQ(readBytes(user_).size(), 34u);
  // The user file's folder cannot be made: nothing saved, and said so.
  const SettingsFiles nowhere{prog, prog + "/below/wolbrin.cfg", true};
  EXPECT_EQ(saveSettings(nowhere, s, false).message, ConfigMessage::notSaved);
}

// On a monochrome display the palette is not the user's choice: the first
// user file keeps the colour palette the program file had.
TEST_F(SettingsFilesTest, MonochromeKeepsTheStoredPaletteInTheFirstUserFile) {
  const std::string prog = program(true, blockWithPalette(2));
  const SettingsFiles files{prog, user_, true};
  kit::Settings s;
  loadSettings(files, s, true);
  EXPECT_EQ(s.paletteIndex, kit::monochromePalette);
  s.mouseSpeed = 80;
  ASSERT_EQ(saveSettings(files, s, true).message, ConfigMessage::none);
  const Bytes stored = readBytes(user_);
  EXPECT_EQ(stored.at(27), 2);
  EXPECT_EQ(stored.at(25), 80);
}

TEST_F(SettingsFilesTest, PlacesFollowTheXdgVariables) {
  const std::string state = (dir_ / "state").string(), config = (dir_ / "cfg").string();
  {
    ScopedEnv c("XDG_CONFIG_HOME", config), s("XDG_STATE_HOME", state);
    EXPECT_EQ(userSettingsFile(), config + "/wolbrin/wolbrin.cfg");
    EXPECT_EQ(userStateDirectory(), state + "/wolbrin");
    const std::string build = program(false, std::nullopt);
    EXPECT_EQ(pathMemoryFileFor(build), "Wolbrin.pfd");  // the current directory
    EXPECT_FALSE(fs::exists(state));
    const std::string installed = program(true, std::nullopt);
    EXPECT_EQ(pathMemoryFileFor(installed), state + "/wolbrin/Wolbrin.pfd");
    EXPECT_TRUE(fs::is_directory(state + "/wolbrin"));
    EXPECT_EQ(pathMemoryFileFor(""), "Wolbrin.pfd");
  }
  {
    // A relative value does not count; the home folder's defaults apply.
    ScopedEnv c("XDG_CONFIG_HOME", "relative"), s("XDG_STATE_HOME", std::nullopt),
        h("HOME", dir_.string());
    EXPECT_EQ(userSettingsFile(), dir_.string() + "/.config/wolbrin/wolbrin.cfg");
    EXPECT_EQ(userStateDirectory(), dir_.string() + "/.local/state/wolbrin");
  }
}

}  // namespace
}  // namespace wolbrin
