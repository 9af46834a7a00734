// The usage texts of the subcommands: synopsis lines wrapped under their
// command, and the help of a command, which explains every flag in one line.
// A usage error prints the synopsis of the command that was called only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wolbrin::cli {

// "wolbrin check VERZ" followed by its flags ("[--kind articles|addresses]"),
// wrapped between the flags.
struct Synopsis {
  std::string head;
  std::vector<std::string> flags;
};

struct FlagHelp {
  std::string synopsis;  // "--index N"
  std::string meaning;   // one line
};

struct CommandHelp {
  std::vector<Synopsis> synopses;
  std::vector<std::string> notes;  // lines under the synopses (what the command does)
  std::vector<FlagHelp> flags;
};

// The synopses, two blanks in front, continued lines under the first flag.
std::string synopsisLines(const std::vector<Synopsis>& synopses);

// "Aufruf:", the synopses, the notes and "Optionen:" with a line per flag,
// on stdout; returns the status 0.
int printHelp(const CommandHelp& help);

// "wolbrin: WHY", "Aufruf:" and the synopses on stderr, then where the
// flags are explained (helpCall, e.g. "wolbrin import --help"); returns 2.
int usageError(std::string_view why, const std::vector<Synopsis>& synopses,
               std::string_view helpCall);

}  // namespace wolbrin::cli
