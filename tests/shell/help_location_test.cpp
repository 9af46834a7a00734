// The folders the help file is looked for in.
#include "shell/help_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace wolbrin {
namespace {

TEST(HelpLocation, CurrentDirectoryThenProgramFolderThenDataFolder) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(helpFolders("/opt/w/bin/wolbrin"),
            (std::vector<std::string>{cwd, "/opt/w/bin", "/opt/w/bin/../share/wolbrin"}));
  EXPECT_EQ(helpFolders("/wolbrin"), (std::vector<std::string>{cwd, "/", "/../share/wolbrin"}));
  // A program that cannot name its file: the current directory alone.
  EXPECT_EQ(helpFolders(""), std::vector<std::string>{cwd});
}

TEST(HelpLocation, NothingFoundIsEmpty) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("wolbrin_helploc_" + std::to_string(::getpid()));
  fs::create_directories(dir / "bin");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(findHelpFile((dir / "bin/wolbrin").string()), "");
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace wolbrin
