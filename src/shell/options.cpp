// The option commands and the configuration block, as the command loop
// calls them.
#include "shell/options.h"

#include <optional>
#include <string>

#include "kit/message_box.h"
#include "kit/terminal_console.h"
#include "shell/config_block.h"
#include "shell/help_contexts.h"
#include "shell/fatal_report.h"
#include "shell/options_dialogs.h"
#include "shell/settings_files.h"

namespace wolbrin {

namespace {

// An empty optional means that no override is set. An override holding an empty string is still an
// override and takes the first branch of settingsFiles.
std::optional<std::string>& configurationOverride() {
  static std::optional<std::string> path;
  return path;
}

std::optional<std::string>& userFileOverride() {
  static std::optional<std::string> path;
  return path;
}

// With a program override, the user file comes from its own override or stays empty, so the real
// user settings file is not used. Without one, the real paths are taken only on a TerminalConsole;
// with other consoles both names stay empty.
SettingsFiles settingsFiles(kit::Kit& kit) {
  SettingsFiles files;
  if (configurationOverride()) {
    files.program = *configurationOverride();
    files.user = userFileOverride().value_or("");
  } else if (dynamic_cast<kit::TerminalConsole*>(&kit.console()) != nullptr) {
    files.program = ownProgramPath();
    files.user = userFileOverride().value_or(userSettingsFile());
  }
  // An empty program name counts as not installed, without asking isInstalledProgram.
  files.installed = !files.program.empty() && isInstalledProgram(files.program);
  return files;
}

void report(kit::Kit& kit, const ConfigOutcome& outcome) {
  if (outcome.fatalError != 0) endWithFatalError(outcome.fatalError);
  if (outcome.message != ConfigMessage::none)
    kit::messageBox(kit, configMessageText(outcome.message), kit::MessageKind::notice,
                    help_context::kConfiguration);
}

}  // namespace

void setConfigurationFile(std::optional<std::string> path) { configurationOverride() = std::move(path); }
void setUserSettingsFile(std::optional<std::string> path) { userFileOverride() = std::move(path); }

// The mouse dialog gets no sink here, so a chosen speed is only stored in the settings. Codes
// without a case do nothing.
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
  report(kit, loadSettings(settingsFiles(kit), kit.settings(), kit.monochromeAdapter()));
}

void saveConfiguration(kit::Kit& kit) {
  report(kit, saveSettings(settingsFiles(kit), kit.settings(), kit.monochromeAdapter()));
}

// Only the message is handed back to the caller; a fatal error still goes to the fatal report, as
// in report().
std::string saveConfigurationUnseen(kit::Kit& kit) {
  const ConfigOutcome outcome =
      saveSettings(settingsFiles(kit), kit.settings(), kit.monochromeAdapter());
  if (outcome.fatalError != 0) endWithFatalError(outcome.fatalError);
  return configMessageText(outcome.message);
}

}  // namespace wolbrin
