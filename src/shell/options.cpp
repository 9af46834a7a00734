// The option commands and the configuration block, as the command loop
// calls them.
#include "shell/options.h"

#include "kit/message_box.h"
#include "shell/config_block.h"
#include "shell/fatal_report.h"
#include "shell/options_dialogs.h"

namespace wolbrin {

namespace {

void report(kit::Kit& kit, const ConfigOutcome& outcome) {
  if (outcome.fatalError != 0) endWithFatalError(outcome.fatalError);
  if (outcome.message != ConfigMessage::none)
    kit::messageBox(kit, configMessageText(outcome.message), kit::MessageKind::notice);
}

}  // namespace

void runOption(CommandCode code, kit::Kit& kit) {
  switch (code) {
    case 301: paletteDialog(kit); break;
    case 302: mouseSpeedDialog(kit); break;
    case 303: signalToneDialog(kit); break;
    case 304: shellDialog(kit, ownProgramPath()); break;
    default: break;
  }
}

void loadConfiguration(kit::Kit& kit) {
  report(kit, loadConfigBlock(ownProgramPath(), kit.settings(), kit.monochromeAdapter()));
}

void saveConfiguration(kit::Kit& kit) {
  report(kit, saveConfigBlock(ownProgramPath(), kit.settings(), kit.monochromeAdapter()));
}

}  // namespace wolbrin
