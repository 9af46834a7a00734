// Entry point: the full-screen program without arguments, else one
// subcommand of the command line (commands.h; exit statuses in
// command_line.h).
#include <cstdio>
#include <string_view>

#include "app/command_line.h"
#include "app/commands.h"
#include "db/engine.h"
#include "shell/program.h"

namespace {

using namespace wolbrin::cli;

constexpr const char* kVersion = "Wolbrin Version 2.5";

constexpr const char* kProgramUsage =
    "  wolbrin                 startet das Vollbildprogramm\n"
    "  wolbrin --help          zeigt diese Hilfe (BEFEHL --help: die des Befehls)\n"
    "  wolbrin --version       zeigt die Version\n";

// Every subcommand, in the order of the usage text.
const Subcommand kSubcommands[] = {
    {"import", importUsage, runImportExport},
    {"export", exportUsage, runImportExport},
    {"create", createUsage, runCreate},
    {"check", checkUsage, runCheck},
    {"dump", dumpUsage, runDump},
    {"repair", repairUsage, runRepair},
    {"show", showUsage, runShow},
    {"find", findUsage, runFind},
    {"helpdb", helpDbUsage, runHelpDb},
};

void printUsage(std::FILE* to) {
  std::fputs("Aufruf: wolbrin [BEFEHL ...]\n", to);
  std::fputs(kProgramUsage, to);
  for (const Subcommand& s : kSubcommands) std::fputs(s.usage().c_str(), to);
}

}  // namespace

int main(int argc, char** argv) {
  // Blanks in names are kept and paths are as long as the host takes
  // (the full-screen program keeps its own limit, directories.h).
  wolbrin::setNameRule(wolbrin::NameRule::host);
  if (argc < 2) return wolbrin::runFullScreen();
  const std::string_view cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") {
    printUsage(stdout);
    return kExitDone;
  }
  if (cmd == "--version") {
    std::printf("%s\n", kVersion);
    return kExitDone;
  }
  for (const Subcommand& s : kSubcommands)
    if (cmd == s.name) return s.run(argc - 1, argv + 1);
  std::fprintf(stderr, "wolbrin: unbekanntes Argument '%s'\n", argv[1]);
  printUsage(stderr);
  return kExitUsage;
}
