// The one convention of every subcommand: `wolbrin COMMAND [OPERANDS] [--FLAGS]`,
// long flags through getopt_long (flags may stand before, between or after the
// operands; "--" ends them), `--help` / `-h` on every subcommand, and numbers
// read strictly (digits only, within their range, no sign, no blanks).
//
// The exit statuses, one meaning each, for every subcommand:
//
//   0        done (check: the database is sound)
//   1        the conversion's message, nothing was converted; check: problems
//            found; dump: the tree is damaged; create, helpdb: refused, nothing
//            written; repair: not repaired, nothing changed
//   2        wrong arguments, or an existing target refused (a text file
//            without --existing, a database that create finds already there)
//   3        store operations of the database failed, or the engine stopped
//            the run (disk full, damage)
//   4        a text-file error ended the run (its class, number and text on
//            stderr; the database was closed first)
//   5        done, but prices were held back as likely price-unit mistakes
//            (listed as warnings; --price-jumps apply takes them)
//   128 + n  the run was stopped by signal n between two lines
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wolbrin::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitMessage = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStoreFailed = 3;
inline constexpr int kExitTextFileError = 4;
inline constexpr int kExitPricesHeld = 5;
inline constexpr int kExitSignalBase = 128;

// The flag id getopt_long returns for --help (and -h).
inline constexpr int kHelpFlag = 'h';

struct ParsedFlag {
  int id;             // the option's val
  const char* name;   // its long name, for messages
  std::string value;  // empty for a flag without value
};

struct ParsedArguments {
  std::vector<ParsedFlag> flags;      // in the order given; --help not among them
  std::vector<std::string> operands;  // argv[1..] that are no flags
  bool help = false;
};

// Parses argv[1..argc) of one subcommand (argv[0] is its name) against the
// flags of `longOptions` (terminated by a zero entry; each val distinct and
// not 'h'). False with a German message for an unknown flag, a missing value
// or a flag given twice.
bool parseArguments(int argc, char** argv, const option* longOptions, ParsedArguments& out,
                    std::string& error);

// Digits only, nothing else, within [low, high].
bool parseNumber(std::string_view text, std::uint64_t low, std::uint64_t high,
                 std::uint64_t& value);

// A number of bytes: digits with an optional unit K, M or G (1024, 1024^2,
// 1024^3), e.g. 65536, 64M, 1G; within [low, high].
bool parseSize(std::string_view text, std::uint64_t low, std::uint64_t high,
               std::uint64_t& value);

// Writes "wolbrin: WHY" and the subcommand's usage to stderr; returns 2.
int usageError(std::string_view why, std::string_view usage);

}  // namespace wolbrin::cli
