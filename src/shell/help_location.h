// Where the help database "SAAHILFE.HLP" is looked for, in this order: the
// current directory, beside the program's own file (a build folder), and the
// installation's data folder (PREFIX/share/wolbrin beside PREFIX/bin). The
// name's letter case does not matter in any of them.
#pragma once

#include <string>
#include <vector>

namespace wolbrin {

// The folders to look in, for a program file at programPath (empty when it
// cannot be named: only the current directory).
std::vector<std::string> helpFolders(const std::string& programPath);

// The first readable help file in those folders, as a full path; empty when
// there is none.
std::string findHelpFile(const std::string& programPath);

}  // namespace wolbrin
