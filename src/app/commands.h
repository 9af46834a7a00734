// The subcommands of the command line. Each takes its own argv (argv[0] is
// the subcommand's name), parses it with parseArguments, calls the library
// function that does the work and prints its result; each returns an exit
// status of the table in command_line.h.
#pragma once

#include <string>

namespace wolbrin::cli {

struct Subcommand {
  const char* name;
  const char* usage;  // its lines of the usage text, each ending in "\n"
  int (*run)(int argc, char** argv);
};

extern const char* const kImportUsage;
extern const char* const kExportUsage;
extern const char* const kCreateUsage;
extern const char* const kCheckUsage;
extern const char* const kDumpUsage;
extern const char* const kRepairUsage;
extern const char* const kHelpDbUsage;

int runImportExport(int argc, char** argv);  // "import" and "export"
int runCreate(int argc, char** argv);
int runCheck(int argc, char** argv);
int runDump(int argc, char** argv);
int runRepair(int argc, char** argv);
int runHelpDb(int argc, char** argv);

// A database base name from the command line (UTF-8, the host's form) in
// the engine's form (code page 437). False when code page 437 has no form
// for one of its characters.
bool engineName(const std::string& hostBase, std::string& cp437Base);

}  // namespace wolbrin::cli
