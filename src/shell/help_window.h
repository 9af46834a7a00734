// F1 wherever the program waits for the user (the menu, prompts, questions,
// message boxes and the option dialogs): the help window over the help
// database "SAAHILFE.HLP". The file is looked for once, at the first request,
// in the current directory, then beside the program and in the installation's data
// folder (help_location.h); its header, index and tree stay loaded for the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "shell/help_database.h"

namespace wolbrin {

// Opens the help for a context name and returns when the user closes it.
// Every failure is a message box and ends only this request.
void showHelp(kit::Kit& kit, std::string_view cp437Context);

// The program file whose folders the lookup tries after the current
// directory. Unset, it is the program's own file when the kit drives a
// terminal, and none (the current directory only) for a kit without one, so
// that tests never find the build's help file beside their binary.
void setHelpProgramPath(std::optional<std::string> path);

// Forgets the file and the loaded database, so that the next request looks
// for the file again (a new run, for tests).
void forgetHelpDatabase();

// The help window itself over prepared pages: column 4, row 3, 74 x 21.
void runHelpWindow(kit::Kit& kit, const std::vector<HelpPage>& pages);

// The CP437 message text for a help error; path is the file's full name.
std::string helpErrorText(HelpError error, const std::string& hostPath);

}  // namespace wolbrin
