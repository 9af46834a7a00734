// The program's four menus: titles, entries, hot keys ("#" before the
// letter), help-line texts and the CommandCode of each entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/menu_bar.h"

namespace wolbrin {

using CommandCode = std::int16_t;

inline constexpr CommandCode kImportArticles = 101;
inline constexpr CommandCode kImportAddresses = 102;
inline constexpr CommandCode kImportEntries = 103;
inline constexpr CommandCode kImportUniElektro = 104;
inline constexpr CommandCode kImportDatanorm = 105;
inline constexpr CommandCode kImportDatapreis = 106;
inline constexpr CommandCode kExportArticles = 201;
inline constexpr CommandCode kExportAddresses = 202;
inline constexpr CommandCode kExportEntries = 203;
inline constexpr CommandCode kOptionPalette = 301;
inline constexpr CommandCode kOptionMouseSpeed = 302;
inline constexpr CommandCode kOptionSignalTone = 303;
inline constexpr CommandCode kOptionShell = 304;
inline constexpr CommandCode kQuit = 401;

// The four tables (menus 100, 200, 300, 400) as the kit's menu bar takes
// them, each ending with the kit's end row. Texts are code page 437.
std::vector<kit::MenuTable> programMenuTables();

// The help context of a command's menu entry ("IMPORT.ARTIKEL"); its prompts
// add ".DATEI" (the file) and ".PFAD" (the directory). Empty for an unknown code.
std::string commandHelpContext(CommandCode code);

}  // namespace wolbrin
