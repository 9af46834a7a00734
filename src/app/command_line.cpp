/*
 * Turns a subcommand's argv into flags and operands through getopt_long, and reads numbers and
 * sizes without overflow. parseArguments stops at the first fault with a German text, which the
 * caller can hand to usageError. parseSize strips the unit, leaves the digits to parseNumber and
 * applies the range to the resulting bytes.
 */
#include "app/command_line.h"

#include <cstdio>
#include <limits>

namespace wolbrin::cli {

namespace {

const option* findFlag(const option* longOptions, int id) {
  for (const option* o = longOptions; o->name != nullptr; ++o)
    if (o->val == id) return o;
  return nullptr;
}

std::string quoted(std::string_view text) {
  std::string s = "'";
  s.append(text);
  s.push_back('\'');
  return s;
}

}  // namespace

bool parseArguments(int argc, char** argv, const option* longOptions, ParsedArguments& out,
                    std::string& error) {
  // The caller's table is copied without its zero entry so that --help can be added, then
  // terminated again.
  std::vector<option> table;
  for (const option* o = longOptions; o->name != nullptr; ++o) table.push_back(*o);
  table.push_back({"help", no_argument, nullptr, kHelpFlag});
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt keeps its state in globals: 0 starts it afresh (also its argv
  // permutation), and its own English messages are switched off.
  optind = 0;
  opterr = 0;
  int id = 0;
  // The leading colon makes a missing value come back as ':' instead of '?', which keeps the two
  // messages apart.
  while ((id = getopt_long(argc, argv, ":h", table.data(), nullptr)) != -1) {
    if (id == '?') {
      std::string_view given = optopt != 0 ? std::string_view() : argv[optind - 1];
      error = "unbekannte Option " +
              (optopt != 0 ? quoted(std::string("-") + static_cast<char>(optopt)) : quoted(given));
      return false;
    }
    if (id == ':') {
      error = "Option " + quoted(argv[optind - 1]) + " ohne Wert";
      return false;
    }
    if (id == kHelpFlag) {
      out.help = true;
      continue;
    }
    const option* o = findFlag(longOptions, id);
    // Compared by id, so an abbreviated spelling that getopt_long accepts counts as the same flag.
    for (const ParsedFlag& f : out.flags) {
      if (f.id == id) {
        error = "Option --" + std::string(o->name) + " zweimal angegeben";
        return false;
      }
    }
    out.flags.push_back({id, o->name, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  // getopt_long has moved the operands behind the flags, so they all stand from optind on.
  for (int i = optind; i < argc; ++i) {
    // An empty name (an unset shell variable in quotes) would silently mean
    // the current directory.
    if (argv[i][0] == '\0') {
      error = "leerer Name";
      return false;
    }
    out.operands.emplace_back(argv[i]);
  }
  return true;
}

bool parseNumber(std::string_view text, std::uint64_t low, std::uint64_t high,
                 std::uint64_t& value) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so v cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool parseSize(std::string_view text, std::uint64_t low, std::uint64_t high,
               std::uint64_t& value) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      default: break;
    }
  }
  if (shift != 0) text.remove_suffix(1);
  std::uint64_t n = 0;
  // The limit 2^34 - 1 = 17179869183 leaves room for the largest shift, 30 bits. 64M becomes 64 <<
  // 20 = 67108864.
  if (!parseNumber(text, 0, std::numeric_limits<std::uint64_t>::max() >> 30, n)) return false;
  const std::uint64_t bytes = n << shift;
  if (bytes < low || bytes > high) return false;
  value = bytes;
  return true;
}

int usageError(std::string_view why, std::string_view usage) {
  std::fprintf(stderr, "wolbrin: %.*s\nAufruf:\n%.*s", static_cast<int>(why.size()), why.data(),
               static_cast<int>(usage.size()), usage.data());
  return kExitUsage;
}

}  // namespace wolbrin::cli
