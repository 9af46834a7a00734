// The full-screen program: start-up in its fixed order, the command loop
// that asks the menu for a CommandCode, prompts for the names the command
// needs, remembers them and calls one converter or option, and the shutdown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "convert/conversion_registry.h"
#include "convert/conversions.h"
#include "kit/kit.h"
#include "kit/menu_bar.h"
#include "kit/window.h"
#include "shell/menu_table.h"
#include "shell/path_memory.h"
#include "shell/screen_conversion_ui.h"
#include "shell/titled_windows.h"

namespace wolbrin {

// Runs the converter of an import or export command with its two names.
using ConverterCall = std::function<ConversionOutcome(
    CommandCode code, ConversionContext& context, std::string_view first, std::string_view second)>;

// The converter of a command's row in the conversion registry.
ConversionOutcome callConverter(CommandCode code, ConversionContext& context,
                                std::string_view first, std::string_view second);

class Program {
 public:
  // pathFile: the host name of the remembered-paths file.
  explicit Program(kit::Kit& kit, ConverterCall converter = callConverter,
                   std::string pathFile = kPathMemoryFile);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up steps from the window stack on: engine, configuration, title
  // window, menu bar, remembered paths. (The kit, its palette and the fatal
  // report are set up by the caller before.)
  void startUp();
  // Runs commands until "Beenden" (401).
  void runLoop();
  // Settings and paths written, screen dissolved and cleared, engine stopped.
  void shutDown();
  // What shutDown stores and stops, for q on the too-small notice: the
  // terminal is given back already, so a settings message goes to stderr.
  void shutDownUnseen();

  // One command of the loop, as the menu returned it (0 reopens the menu).
  void runCommand(CommandCode code);
  // The menu run of the loop: the carried code of a command event, else 0.
  CommandCode nextCommand();
  // Background and title window, at start-up and after a palette change.
  void showTitleWindow();

  PathMemory& paths() { return paths_; }
  char vatKey() const { return context_.vatKey; }
  kit::KeyCode lastKey() const { return lastKey_; }
  bool activateAtOnce() const { return activateAtOnce_; }
  TitledWindows& windows() { return windows_; }
  kit::MenuBar& menuBar() { return menu_; }
  const kit::CursorState& startCursor() const { return startCursor_; }

 private:
  void runImport(const Conversion& c);
  void runExport(const Conversion& c);
  void afterConversion(const ConversionOutcome& outcome);
  void showWarningLog(const ConversionOutcome& outcome);
  // A database name too long for the files the program hands on: shown in a
  // message box, the command ends; false when it fits.
  bool refuseLongName(const std::string& databaseBase);
  void dissolveScreen();

  kit::Kit& kit_;
  ConverterCall converter_;
  std::string pathFile_;
  TitledWindows windows_;
  ScreenConversionUi ui_;
  ConversionContext context_;
  kit::MenuBar menu_;
  std::unique_ptr<kit::Window> titleWindow_;
  PathMemory paths_;
  kit::KeyCode lastKey_ = 0;
  bool activateAtOnce_ = false;
  bool startCursorTaken_ = false;
  bool pathsRead_ = false;
  kit::CursorState startCursor_;
};

// The whole program on the terminal: returns the exit status (0 after
// "Beenden"); failures end the process through the fatal error report.
int runFullScreen();

}  // namespace wolbrin
