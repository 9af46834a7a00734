// The subcommands of the command line. Each takes its own argv (argv[0] is
// the subcommand's name), parses it with parseArguments, calls the library
// function that does the work and prints its result; each returns an exit
// status of the table in command_line.h.
#pragma once

#include <string>

namespace wolbrin::cli {

struct Subcommand {
  const char* name;
  std::string (*usage)();  // its synopsis lines, each ending in "\n"
  int (*run)(int argc, char** argv);
};

std::string importUsage();
std::string exportUsage();
std::string createUsage();
std::string checkUsage();
std::string dumpUsage();
std::string repairUsage();
std::string showUsage();
std::string findUsage();
std::string helpDbUsage();

int runImportExport(int argc, char** argv);  // "import" and "export"
int runCreate(int argc, char** argv);
int runCheck(int argc, char** argv);
int runDump(int argc, char** argv);
int runRepair(int argc, char** argv);
int runShow(int argc, char** argv);
int runFind(int argc, char** argv);
int runHelpDb(int argc, char** argv);

// The database an operand of check, dump, repair, show or find names: a
// directory (with `--kind`'s database in it, articles by default) or a base
// name without extension. False with the reason for a wrong --kind.
bool databaseOperand(const std::string& operand, const std::string* kind, std::string& hostBase,
                     std::string& why);

// A database base name from the command line (UTF-8, the host's form) in
// the engine's form (code page 437). False when code page 437 has no form
// for one of its characters.
bool engineName(const std::string& hostBase, std::string& cp437Base);

}  // namespace wolbrin::cli
