// Where the full-screen program keeps what it remembers between runs.
//
// The settings (the configuration block) live at the end of the program
// file as long as that file may be rewritten: the program in its build
// folder, or any copy the user owns in a folder the user may write. An
// installed program, or a program file the user may not replace, keeps the
// same 34-byte block in the user's own file instead:
// $XDG_CONFIG_HOME/wolbrin/wolbrin.cfg (~/.config/wolbrin/wolbrin.cfg when
// XDG_CONFIG_HOME is unset). Once that file exists it is read and written
// whatever the program file allows. An installed program file is never
// written.
//
// A program counts as installed when the installation's data folder lies
// beside it (PREFIX/share/wolbrin seen from PREFIX/bin), as `cmake
// --install` and the Debian package put them.
//
// The remembered paths ("Wolbrin.pfd") stay in the current directory, except
// for an installed program: $XDG_STATE_HOME/wolbrin/Wolbrin.pfd
// (~/.local/state/wolbrin/Wolbrin.pfd).
#pragma once

#include <string>

namespace wolbrin {

bool isInstalledProgram(const std::string& programPath);

// The user's settings file; empty when neither XDG_CONFIG_HOME nor the home
// directory names a place.
std::string userSettingsFile();

// The folder of an installed program's remembered paths (made with 0700
// when missing); empty when there is no home directory.
std::string userStateDirectory();

// The remembered-paths file for the program at programPath.
std::string pathMemoryFileFor(const std::string& programPath);

}  // namespace wolbrin
