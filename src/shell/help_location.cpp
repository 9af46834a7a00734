/*
 * Turns the program's path into an ordered list of folders and returns the first help file in them
 * that can be read. The list is built anew on each call, so the current directory of that moment
 * counts.
 */
#include "shell/help_location.h"

#include <unistd.h>

#include <climits>

#include "platform/host_path.h"
#include "shell/help_database.h"

#ifndef WOLBRIN_DATA_FROM_BIN
#define WOLBRIN_DATA_FROM_BIN "../share/wolbrin"
#endif

namespace wolbrin {

namespace {

std::string currentDirectory() {
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
}

}  // namespace

std::vector<std::string> helpFolders(const std::string& programPath) {
  std::vector<std::string> folders{currentDirectory()};
  const std::size_t slash = programPath.rfind('/');
  if (slash == std::string::npos) return folders;
  const std::string programFolder = slash == 0 ? "/" : programPath.substr(0, slash);
  folders.push_back(programFolder);
  // With the default define, /opt/bin/prog gives /opt/bin/../share/wolbrin; for /prog the folder
  // is already "/", so no second slash is added.
  folders.push_back(programFolder + (programFolder == "/" ? "" : "/") + WOLBRIN_DATA_FROM_BIN);
  return folders;
}

std::string findHelpFile(const std::string& programPath) {
  for (const std::string& folder : helpFolders(programPath)) {
    const std::string found = findIgnoringCase(folder + "/" + kHelpFileName);
    if (::access(found.c_str(), R_OK) == 0) return found;
  }
  return {};
}

}  // namespace wolbrin
