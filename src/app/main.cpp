// Entry point: the batch command line, or the full-screen program when no
// arguments are given. Each subcommand lives with the subsystem it serves.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert/batch.h"
#include "db/check.h"
#include "db/create_tool.h"
#include "shell/help_writer.h"
#include "shell/program.h"

namespace {

constexpr const char* kVersion = "Wolbrin Version 2.5";

constexpr const char* kUsage =
    "Aufruf: wolbrin [BEFEHL ...]\n"
    "  wolbrin                 startet das Vollbildprogramm\n"
    "  wolbrin --help          zeigt diese Hilfe\n"
    "  wolbrin --version       zeigt die Version\n"
    "  wolbrin create articles|addresses VERZ  legt eine leere Datenbank an\n"
    "  wolbrin check BASIS     prüft eine Datenbank (nur lesend)\n"
    "  wolbrin dump BASIS --index N  listet die Einträge von Index N\n"
    "  wolbrin helpdb QUELLE.txt SAAHILFE.HLP  baut die Hilfedatenbank\n";

int usageError(const char* arg) {
  std::fprintf(stderr, "wolbrin: unbekanntes Argument '%s'\n%s%s", arg, kUsage,
               wolbrin::kBatchUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return wolbrin::runFullScreen();
  std::string_view cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") {
    std::fputs(kUsage, stdout);
    std::fputs(wolbrin::kBatchUsage, stdout);
    return 0;
  }
  if (cmd == "import" || cmd == "export") return wolbrin::runBatchConversion(argc, argv);
  if (cmd == "create") return wolbrin::runCreateTool(argc, argv);
  if (cmd == "check") return wolbrin::runCheckTool(argc, argv);
  if (cmd == "dump") return wolbrin::runDumpTool(argc, argv);
  if (cmd == "helpdb") return wolbrin::runHelpDbCommand(argc - 2, argv + 2);
  if (cmd == "--version") {
    std::printf("%s\n", kVersion);
    return 0;
  }
  return usageError(argv[1]);
}
