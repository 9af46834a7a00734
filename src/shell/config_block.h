// The configuration block: the last 34 bytes of the program's own file,
// holding the palette, the mouse speed and the signal tone between runs.
//
// Linux will not open a running program for writing, so the block is written
// by putting a complete new copy of the file beside it (same directory, same
// permission bits) and renaming it over the old one: the program file is
// never half written, and the running process keeps its old copy.
//
// The program path is a parameter so that tests work on a copy of a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/palette.h"

namespace wolbrin {

namespace config_layout {
inline constexpr std::size_t kSize = 34;
inline constexpr std::size_t kIdentLength = 0;   // 1 byte, always 24
inline constexpr std::size_t kIdent = 1;         // 24 bytes
inline constexpr std::size_t kMouseSpeed = 25;   // 2 bytes
inline constexpr std::size_t kPaletteIndex = 27; // 2 bytes
inline constexpr std::size_t kToneFrequency = 29;// 2 bytes
inline constexpr std::size_t kToneDuration = 31; // 2 bytes
inline constexpr std::size_t kToneOn = 33;       // 1 byte
inline constexpr char kIdentText[] = "KW Textfenster-Baukasten";
}  // namespace config_layout

using ConfigBlock = std::array<std::uint8_t, config_layout::kSize>;

// A fresh block: the default settings (mouse speed 50, palette 0, tone
// 1000 Hz for 200 ms, on) behind the identification.
ConfigBlock freshConfigBlock();
bool hasConfigIdent(const ConfigBlock& block);

enum class ConfigMessage { none, notReadable, notSaved };

// CP437 text of a message: "Konfigurationsdaten nicht lesbar." or
// "Konfigurationsdaten nicht gesichert.".
const char* configMessageText(ConfigMessage message);

struct ConfigOutcome {
  ConfigMessage message = ConfigMessage::none;
  // Non-zero: the error number for the fatal error report (the size of the
  // file could not be taken).
  int fatalError = 0;
};

// The program's own file (through /proc/self/exe, links resolved); empty
// when it cannot be named.
std::string ownProgramPath();

// Start-up. An empty path does nothing. A file that cannot be opened for
// reading, or that we may not write, or whose block cannot be read gives
// notReadable; a file without a block gets a fresh one appended (notSaved
// when that fails) and the settings keep their values; otherwise the
// settings come from the block, the palette only on a colour adapter (on
// a monochrome one it becomes the monochrome palette).
ConfigOutcome loadConfigBlock(const std::string& programPath, kit::Settings& settings,
                              bool monochrome);

// Shutdown. An empty path does nothing. A file that cannot be opened for
// reading and writing, whose block cannot be read or is foreign gives
// notSaved and nothing is written. The palette is stored only on a colour
// adapter. When the block already holds these values the file is left alone.
ConfigOutcome saveConfigBlock(const std::string& programPath, const kit::Settings& settings,
                              bool monochrome);

// Where the block is kept (shell/settings_files.h has the rule): the program
// file, and the user's settings file that takes its place when the program
// file may not be rewritten or once it exists.
struct SettingsFiles {
  std::string program;     // empty: no settings are read or written at all
  std::string user;        // empty: there is none
  bool installed = false;  // an installed program: its file is never written
};

// Start-up. A user file that exists is read (notReadable when it is not a
// block); else an installed program file, or one that cannot be replaced
// while there is a user file to take its place, gives its block, if it has
// one, without a message and without being written; else loadConfigBlock
// on the program file.
ConfigOutcome loadSettings(const SettingsFiles& files, kit::Settings& settings, bool monochrome);
// Shutdown. The user file (made with its folders; notSaved when that fails)
// when it exists, the program is installed or its file cannot be replaced;
// without a user file, saveConfigBlock on the program file (notSaved for an
// installed one).
ConfigOutcome saveSettings(const SettingsFiles& files, const kit::Settings& settings,
                           bool monochrome);

// The files that loadConfiguration and saveConfiguration (shell/options.h)
// use. Unset, the program file is the program's own when the kit drives a
// terminal, with the user's settings file of settings_files.h, and none at
// all (nothing read or written) for a kit without one, so that tests never
// rewrite their own binary. Tests set a copy here, and a user file of their
// own with the second call (none unless they do).
void setConfigurationFile(std::optional<std::string> path);
void setUserSettingsFile(std::optional<std::string> path);

}  // namespace wolbrin
