// The option commands of the "Optionen" menu (palette, mouse speed, signal
// tone, operating-system shell) and the configuration block at the end of
// the program file. The command loop calls only these functions.
#pragma once

#include <string>

#include "kit/kit.h"
#include "shell/menu_table.h"

namespace wolbrin {

// Runs option command 301, 302, 303 or 304. For 301 the dialog leaves the
// chosen palette in kit.settings(); the command loop then redraws the
// background, the title window and the menu bar in it.
void runOption(CommandCode code, kit::Kit& kit);

// Start-up: the settings from the configuration block (may change the
// palette, the mouse speed and the tone). Reports its own problems.
void loadConfiguration(kit::Kit& kit);
// Shutdown: the settings back into the block. Reports its own problems.
void saveConfiguration(kit::Kit& kit);
// The same when the screen cannot be seen: the message (CP437, empty when
// none) is returned instead of shown in a box.
std::string saveConfigurationUnseen(kit::Kit& kit);

}  // namespace wolbrin
