// Before an import into a database that is not there yet: the question
// whether to make an empty one in the directory the user typed, so that a
// first import needs no other tool. In the style of the existing-records
// question: the tone, a titled window at column 12, row 10, key labels that
// a click chooses.
#pragma once

#include <string>
#include <string_view>

#include "kit/kit.h"
#include "shell/titled_windows.h"

namespace wolbrin {

inline constexpr std::string_view kCreateHelpContext = "FRAGE.ANLEGEN";

// The answer keys: J (either case) makes the database, N or Esc do not.
enum class CreateAnswer { create, no, cancel };

// Asks the question for the database base name (code page 437, the
// directory as typed followed by Artik_4 or Debito_4) of a kind ("Artikel",
// "Adressen"); F1 shows its help.
CreateAnswer askCreateDatabase(kit::Kit& kit, TitledWindows& windows, std::string_view cp437Base,
                               std::string_view kind);

}  // namespace wolbrin
