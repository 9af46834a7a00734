/*
 * Runs the full-screen program from opening the terminal to giving it back. runFullScreen sets up
 * the console, the fatal report and the hooks, then calls startUp, runLoop and shutDown in that
 * order. In the loop a menu command goes to a converter or an option dialog; for a converter the
 * names are prompted for, kept in paths_ and handed over with context_, and the outcome decides
 * which boxes follow. The paths are read at start-up and written back only at the end, so names
 * typed in between live in memory. When the terminal is left early, shutDownUnseen takes the place
 * of shutDown.
 */
#include "shell/program.h"

#include <array>
#include <cstdio>
#include <exception>
#include <numeric>

#include "convert/conversion_registry.h"
#include "convert/messages.h"
#include "convert/warning_log.h"
#include "db/engine.h"
#include "kit/clock.h"
#include "kit/message_box.h"
#include "kit/terminal_console.h"
#include "platform/cp437.h"
#include "shell/config_block.h"
#include "shell/directories.h"
#include "shell/fatal_report.h"
#include "shell/help_contexts.h"
#include "shell/help_window.h"
#include "shell/options.h"
#include "shell/prompts.h"
#include "shell/settings_files.h"

namespace wolbrin {

namespace {

// Code page 437: 0x81 ü.
constexpr std::string_view kTargetPathPrompt = "Bitte Zielpfad f\x81r Datenbank eingeben !";
constexpr std::string_view kSourcePathPrompt = "Bitte Quellpfad der Datenbank eingeben !";

// A message box text with the file and cause of the outcome on the lines
// under it, each line broken to fit the box.
std::string withCause(std::string text, const std::string& cause) {
  // The cause starts a new line through '\r' and must be added before wrapping, so that it is
  // broken to the box width too.
  if (!cause.empty()) text += '\r' + cause;
  return kit::wrapMessageText(text);
}

constexpr kit::PaletteSlot kBackgroundSlot = 0;
constexpr kit::PaletteSlot kTitleWindowSlot = 17;
constexpr std::string_view kTitleLines[3] = {"  Wolbrin", "    Version 2.5 ",
                                             "  Datenkonvertierung"};

}  // namespace

ConversionOutcome callConverter(CommandCode code, ConversionContext& c, std::string_view first,
                                std::string_view second) {
  const Conversion* conversion = findConversion(code);
  return conversion ? conversion->run(c, first, second) : ConversionOutcome{};
}

// ui_ is built from windows_, and context_ from ui_. Members are initialised in the order the
// class declares them, so that order must stay.
Program::Program(kit::Kit& kit, ConverterCall converter, std::string pathFile)
    : kit_(kit),
      converter_(std::move(converter)),
      pathFile_(std::move(pathFile)),
      windows_(kit),
      ui_(kit, windows_),
      context_(ui_, NameForm::cp437),
      menu_(kit) {}

// The configuration is loaded before anything is drawn because it may change the palette, which
// the title window and the menu bar both take their colours from. The flag activateAtOnce_ ends as
// true, so the first menu run receives it.
void Program::startUp() {
  activateAtOnce_ = false;
  kit_.setHelpHandler([this](std::string_view context) { showHelp(kit_, context); });
  startConversions();
  loadConfiguration(kit_);
  showTitleWindow();
  for (const kit::MenuTable& table : programMenuTables()) {
    kit::KitError error = menu_.addMenu(table);
    if (!error.ok())
      endWithFatalError(error.number, kitErrorHeadline(error.operation, error.unit),
                        std::nullopt, true);
  }
  menu_.setHelpLine(true);
  menu_.setPalette(kit_.palette());
  menu_.show();
  activateAtOnce_ = true;
  // readPathMemory leaves fields it could not fill as they are, so the memory is emptied first.
  // pathsRead_ is set only after the read, because shutDownUnseen writes the file on the strength
  // of it.
  paths_ = PathMemory{};
  readPathMemory(paths_, pathFile_);
  pathsRead_ = true;
}

void Program::showTitleWindow() {
  const kit::CursorState cursor = kit_.screen().cursor();
  // Only the first call records the cursor. A later call after a palette change would find the
  // program's own cursor, and shutDown needs the shape from before the start.
  if (!startCursorTaken_) {
    startCursor_ = cursor;
    startCursorTaken_ = true;
  }
  if (titleWindow_) titleWindow_->close();
  kit_.screen().clear(kit_.attr(kBackgroundSlot));
  const std::uint8_t attr = kit_.attr(kTitleWindowSlot);
  const auto style = kit::WindowStyle::uniform(kit::FrameStyle::single, attr, false);
  titleWindow_ = std::make_unique<kit::Window>(kit_, kit::Rect{55, 19, 22, 5}, style);
  titleWindow_->open();
  for (int row = 1; row <= 3; ++row) titleWindow_->writeText(1, row, kTitleLines[row - 1]);
  kit_.touch();
}

// The flag works for one run only: it is cleared after the menu returns, and runCommand sets it
// again when the result was 0.
CommandCode Program::nextCommand() {
  kit_.showMouse();
  kit::Event e = menu_.run(activateAtOnce_);
  activateAtOnce_ = false;
  return e.isCommand() ? e.command : CommandCode{0};
}

void Program::runLoop() {
  for (;;) {
    lastKey_ = 0;
    const CommandCode code = nextCommand();
    if (code == kQuit) return;
    runCommand(code);
  }
}

void Program::runCommand(CommandCode code) {
  if (code == 0) {
    activateAtOnce_ = true;
    return;
  }
  if (const Conversion* c = findConversion(code))
    return c->isImport() ? runImport(*c) : runExport(*c);
  if (code >= kOptionPalette && code <= kOptionShell) {
    runOption(code, kit_);
    // showTitleWindow clears the whole screen, so the menu bar can be drawn only after it, and it
    // must have the new palette by then.
    if (code == kOptionPalette) {
      menu_.setPalette(kit_.palette());
      showTitleWindow();
      menu_.draw();
    }
  }
}

// Each answer is stored as soon as Enter confirms it, so leaving at the second prompt still keeps
// the file name typed at the first. Any other last key ends the command before the converter is
// called.
void Program::runImport(const Conversion& c) {
  const std::string help(c.helpContext);
  std::string buffer = paths_.fileName(c.fileSlot).str();
  lastKey_ = promptForText(kit_, windows_, c.filePrompt, buffer, help + std::string(help_context::kFilePrompt));
  if (lastKey_ != kit::key::enter) return;
  paths_.fileName(c.fileSlot).assign(buffer);

  buffer = paths_.path(c.pathSlot).str();
  lastKey_ = promptForText(kit_, windows_, kTargetPathPrompt, buffer, help + std::string(help_context::kDirectoryPrompt));
  if (lastKey_ != kit::key::enter) return;
  paths_.path(c.pathSlot).assign(withTrailingSeparator(buffer));

  // Here only Esc ends the command, since both a digit and Enter are valid answers. The key stays
  // in context_, so the next import that asks for it offers the last choice.
  if (c.asksVatKey) {
    lastKey_ = askVatKey(kit_, windows_, context_.vatKey);
    if (lastKey_ == kit::key::esc) return;
  }
  const std::string target = composeDatabaseName(paths_.path(c.pathSlot).view(), c.baseName);
  if (c.menuCode != kImportEntries && refuseLongName(target)) return;
  // An import passes the text file first and the database second; runExport passes them the other
  // way round, source first in both cases.
  afterConversion(converter_(c.menuCode, context_, paths_.fileName(c.fileSlot).view(), target));
}

// Mirrors runImport, but asks for the directory first because the database is the source here. The
// text file name is the second prompt.
void Program::runExport(const Conversion& c) {
  const std::string help(c.helpContext);
  std::string buffer = paths_.path(c.pathSlot).str();
  lastKey_ = promptForText(kit_, windows_, kSourcePathPrompt, buffer, help + std::string(help_context::kDirectoryPrompt));
  if (lastKey_ != kit::key::enter) return;
  paths_.path(c.pathSlot).assign(withTrailingSeparator(buffer));

  buffer = paths_.fileName(c.fileSlot).str();
  lastKey_ = promptForText(kit_, windows_, c.filePrompt, buffer, help + std::string(help_context::kFilePrompt));
  if (lastKey_ != kit::key::enter) return;
  paths_.fileName(c.fileSlot).assign(buffer);

  const std::string source = composeDatabaseName(paths_.path(c.pathSlot).view(), c.baseName);
  if (c.menuCode != kExportEntries && refuseLongName(source)) return;
  afterConversion(converter_(c.menuCode, context_, source, paths_.fileName(c.fileSlot).view()));
}

bool Program::refuseLongName(const std::string& databaseBase) {
  const std::string text = tooLongDatabaseNameText(databaseBase);
  if (text.empty()) return false;
  kit::messageBox(kit_, text, kit::MessageKind::error, help_context::kPathTooLong);
  return true;
}

// The checks run from the gravest start failure to mere warnings. An engine stop shows its box and
// goes on, so the warnings collected up to that point still reach the log.
void Program::afterConversion(const ConversionOutcome& outcome) {
  // A target that could not be created at the start (a mistyped directory,
  // no permission) changed nothing: it is shown and the menu comes back with
  // the typed names kept.
  if (outcome.targetNotCreated) {
    kit::messageBox(kit_, withCause(targetNotCreatedText(outcome.ioError), outcome.cause),
                    kit::MessageKind::error, help_context::kTargetNotCreated);
    return;
  }
  // Any other text-file error ends the program with its number; the converter
  // has closed its database and its text file already.
  if (outcome.ioError != 0) endWithFatalError(outcome.ioError);
  // A run the engine ended (disk full, damage) is said, not passed over.
  if (outcome.engineStop != 0)
    kit::messageBox(kit_, withCause(engineStopText(outcome.engineStop, outcome.linesRead), outcome.cause),
                    kit::MessageKind::error, help_context::kEngineStop);
  // Withdrawn articles bring up the log even with a warning count of 0. Without a source file
  // there is no place to put a log, so none is written.
  if ((outcome.warningCount() != 0 || !outcome.withdrawnArticles.empty()) &&
      !outcome.sourceFile.empty())
    showWarningLog(outcome);
}

// After the progress box: the warnings of a supplier import go to NAME.log
// beside the source, and a message box names it. A source directory that
// takes no file (a read-only medium) is no reason to end the program.
void Program::showWarningLog(const ConversionOutcome& outcome) {
  std::string logName;
  const int error = writeWarningLog(outcome, logName);
  kit::messageBox(kit_, kit::wrapMessageText(warningLogNotice(outcome, logName, error)),
                  kit::MessageKind::notice, help_context::kWarningLog);
}

// Settings and paths are written while the screen is still whole, so a configuration message can
// appear in its box. Only then is the screen dissolved. The cursor gets its starting shape back,
// but its position is the top left corner.
void Program::shutDown() {
  saveConfiguration(kit_);
  if (int error = writePathMemory(paths_, pathFile_); error != 0) endWithFatalError(error);
  kit_.hideMouse();
  dissolveScreen();
  kit_.screen().clear(0x07);
  kit_.setCursor(1, 1);
  kit_.setCursorShape(startCursor_.shapeStart, startCursor_.shapeEnd);
  kit_.flush();
  stopConversions();
}

void Program::shutDownUnseen() {
  if (const std::string message = saveConfigurationUnseen(kit_); !message.empty())
    std::fprintf(stderr, "wolbrin: %s\n", cp437ToUtf8(message).c_str());
  // Before the start-up has read the file, writing would lose what it holds.
  if (pathsRead_) {
    if (int error = writePathMemory(paths_, pathFile_); error != 0) endWithFatalError(error);
  }
  stopConversions();
}

// Blanks the screen in 16 batches of cells in shuffled order, with a pause of 50 ms after each,
// about 0.8 seconds in all.
void Program::dissolveScreen() {
  constexpr int kCells = kit::screenColumns * kit::screenRows;
  constexpr int kSteps = 16;
  std::array<int, kCells> order{};
  std::iota(order.begin(), order.end(), 0);
  // A fixed linear congruential shuffle: the order only has to look random.
  std::uint32_t seed = 0x2545F491u;
  // Swapping each position with one from 0 to i keeps the array a permutation, so each cell is
  // blanked exactly once. The seed wraps as unsigned arithmetic, and the shift drops its low bits,
  // which repeat quickly in such a generator.
  for (int i = kCells - 1; i > 0; --i) {
    seed = seed * 1664525u + 1013904223u;
    std::swap(order[static_cast<std::size_t>(i)], order[(seed >> 8) % static_cast<std::uint32_t>(i + 1)]);
  }
  kit::Screen& screen = kit_.screen();
  int next = 0;
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing makes the last step end exactly at kCells, even when 16 does not
    // divide it. With 2000 cells the first step would end at 125 and the last at 2000.
    const int until = kCells * step / kSteps;
    for (; next < until; ++next) {
      const int cell = order[static_cast<std::size_t>(next)];
      // Cells count from 0 but the screen from 1: with 80 columns, cell 85 is column 6 of row 2.
      screen.put(cell % kit::screenColumns + 1, cell / kit::screenColumns + 1, ' ', 0x01);
    }
    kit_.touch();
    kit_.pause(50);
  }
}

int runFullScreen() {
  std::string error;
  std::unique_ptr<kit::TerminalConsole> console = kit::TerminalConsole::open(&error);
  if (!console) {
    std::fprintf(stderr, "wolbrin: %s\n", error.c_str());
    return 1;
  }
  kit::SystemClock clock;
  kit::Kit kit(*console, clock);
  kit::TerminalConsole* terminal = console.get();
  // The report keeps pointers to kit and the console, both local to this function, so it has to be
  // uninstalled before they go out of scope.
  installFatalReport({&kit, [terminal] { terminal->restore(); }});
  installFaultHandlers();
  // Catches what the try block below cannot, such as an exception leaving a noexcept function.
  std::set_terminate([] {
    endWithFatalError(exceptionErrorNumber(std::current_exception()), {}, std::nullopt, true);
  });
  // A closed terminal or a kill: the open databases are closed before the end.
  kit::addTerminationHook([] { closeAllAtProgramEnd(); });
  try {
    // The remembered paths' place follows the program's (settings_files.h).
    Program program(kit, callConverter, pathMemoryFileFor(ownProgramPath()));
    // The hook refers to program, which lives only inside this block; it is therefore emptied
    // after shutDown, before program is destroyed.
    terminal->setLeaveHook([&program] {
      program.shutDownUnseen();
      kit::clearTerminationHooks();
      uninstallFatalReport();
    });
    program.startUp();
    program.runLoop();
    program.shutDown();
    terminal->setLeaveHook({});
  } catch (...) {
    endWithFatalError(exceptionErrorNumber(std::current_exception()), {}, std::nullopt, true);
  }
  kit::clearTerminationHooks();
  uninstallFatalReport();
  console->restore();
  return 0;
}

}  // namespace wolbrin
