// `wolbrin helpdb SOURCE.txt SAAHILFE.HLP`: builds the help database.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/usage.h"
#include "convert/causes.h"
#include "platform/cp437.h"
#include "shell/help_writer.h"

namespace wolbrin::cli {

namespace {

const Synopsis kHelpDbSynopsis{"wolbrin helpdb QUELLE.txt SAAHILFE.HLP", {}};

}  // namespace

std::string helpDbUsage() { return synopsisLines({kHelpDbSynopsis}); }

int runHelpDb(int argc, char** argv) {
  constexpr option kNoFlags[] = {{nullptr, 0, nullptr, 0}};
  ParsedArguments args;
  std::string why;
  const char* call = "wolbrin helpdb --help";
  // A parse error is reported before --help is looked at, so a wrong flag next to --help gives the
  // usage error.
  if (!parseArguments(argc, argv, kNoFlags, args, why)) return usageError(why, {kHelpDbSynopsis}, call);
  if (args.help) {
    return printHelp({{kHelpDbSynopsis},
                      {"baut die Hilfedatenbank des Vollbildprogramms aus einem UTF-8-Text", 
                       "(Aufbau des Textes: README, Abschnitt \"The help file\")"},
                      {}});
  }
  if (args.operands.size() != 2)
    return usageError("Quelle und Ziel erwartet", {kHelpDbSynopsis}, call);
  // A source or target the host refuses, named with its reason before the
  // source is read.
  for (bool target : {false, true}) {
    // The first pass takes operand 0 as the source, the second operand 1 as the target. If both
    // are refused, only the source is named, because the first problem ends the command.
    const std::string why = pathProblem(args.operands[target ? 1 : 0], target);
    if (why.empty()) continue;
    std::fprintf(stderr, "wolbrin helpdb: %s\n", cp437ToUtf8(why).c_str());
    return kExitMessage;
  }
  std::string message;
  if (!writeHelpDatabaseFile(args.operands[0], args.operands[1], message)) {
    // The writer's message is printed as it stands, whereas the path causes above are converted
    // from code page 437.
    std::fprintf(stderr, "wolbrin helpdb: %s\n", message.c_str());
    return kExitMessage;
  }
  return kExitDone;
}

}  // namespace wolbrin::cli
