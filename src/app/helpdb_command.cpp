// `wolbrin helpdb SOURCE.txt SAAHILFE.HLP`: builds the help database.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "convert/causes.h"
#include "platform/cp437.h"
#include "shell/help_writer.h"

namespace wolbrin::cli {

const char* const kHelpDbUsage =
    "  wolbrin helpdb QUELLE.txt SAAHILFE.HLP  baut die Hilfedatenbank\n";

int runHelpDb(int argc, char** argv) {
  constexpr option kNoFlags[] = {{nullptr, 0, nullptr, 0}};
  ParsedArguments args;
  std::string why;
  if (!parseArguments(argc, argv, kNoFlags, args, why)) return usageError(why, kHelpDbUsage);
  if (args.help) {
    std::printf("Aufruf:\n%s", kHelpDbUsage);
    return kExitDone;
  }
  if (args.operands.size() != 2) return usageError("Quelle und Ziel erwartet", kHelpDbUsage);
  // A source or target the host refuses, named with its reason before the
  // source is read.
  for (bool target : {false, true}) {
    const std::string why = pathProblem(args.operands[target ? 1 : 0], target);
    if (why.empty()) continue;
    std::fprintf(stderr, "wolbrin helpdb: %s\n", cp437ToUtf8(why).c_str());
    return kExitMessage;
  }
  std::string message;
  if (!writeHelpDatabaseFile(args.operands[0], args.operands[1], message)) {
    std::fprintf(stderr, "wolbrin helpdb: %s\n", message.c_str());
    return kExitMessage;
  }
  return kExitDone;
}

}  // namespace wolbrin::cli
