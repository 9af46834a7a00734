#include "shell/settings_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/host_path.h"
#include "shell/path_memory.h"

#ifndef WOLBRIN_DATA_FROM_BIN
#define WOLBRIN_DATA_FROM_BIN "../share/wolbrin"
#endif

namespace wolbrin {

namespace {

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/' ? pw->pw_dir : "";
}

// An XDG base directory: the variable when it holds an absolute path (a
// relative one is to be ignored), else the default below the home folder.
std::string baseDirectory(const char* variable, const char* underHome) {
  if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') return v;
  const std::string home = homeDirectory();
  return home.empty() ? "" : home + "/" + underHome;
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

bool isInstalledProgram(const std::string& programPath) {
  const std::size_t slash = programPath.rfind('/');
  if (slash == std::string::npos) return false;
  return isDirectory(programPath.substr(0, slash + 1) + WOLBRIN_DATA_FROM_BIN);
}

std::string userSettingsFile() {
  const std::string base = baseDirectory("XDG_CONFIG_HOME", ".config");
  return base.empty() ? "" : base + "/wolbrin/wolbrin.cfg";
}

std::string userStateDirectory() {
  const std::string base = baseDirectory("XDG_STATE_HOME", ".local/state");
  return base.empty() ? "" : base + "/wolbrin";
}

std::string pathMemoryFileFor(const std::string& programPath) {
  if (!isInstalledProgram(programPath)) return kPathMemoryFile;
  const std::string folder = userStateDirectory();
  if (folder.empty()) return kPathMemoryFile;
  makeDirectories(folder, 0700);  // a failure shows when the file is written
  return folder + "/" + kPathMemoryFile;
}

}  // namespace wolbrin
