/*
 * Builds the usage and help texts of the subcommands as whole strings before they are output.
 * synopsisLines does the wrapping for both the help on stdout and the usage errors, and widths are
 * counted in characters, not bytes, so umlauts do not shift the columns.
 */
#include "app/usage.h"

#include <algorithm>
#include <cstdio>

#include "app/command_line.h"

namespace wolbrin::cli {

namespace {

constexpr std::size_t kLineWidth = 92;

// Columns of a UTF-8 text: every byte that starts a character.
std::size_t columns(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "ü" has two bytes but counts
  // as one column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string synopsisLines(const std::vector<Synopsis>& synopses) {
  std::string out;
  for (const Synopsis& s : synopses) {
    std::string line = "  " + s.head;
    const std::size_t indent = columns(line) + 1;
    for (const std::string& flag : s.flags) {
      // The second condition holds only once the line carries a flag, so a flag too long for any
      // line overruns the width instead of leaving an empty line before it.
      if (columns(line) + 1 + columns(flag) > kLineWidth && columns(line) > indent) {
        out += line + "\n";
        // One blank fewer than indent, since each flag brings its own: after a head of 25 columns,
        // indent is 26 and the flag starts after 25 + 1 blanks, under the first one.
        line = std::string(indent - 1, ' ');
      }
      line += " " + flag;
    }
    out += line + "\n";
  }
  return out;
}

int printHelp(const CommandHelp& help) {
  std::string out = "Aufruf:\n" + synopsisLines(help.synopses);
  for (const std::string& note : help.notes) out += "  " + note + "\n";
  if (!help.flags.empty()) {
    std::size_t width = 0;
    for (const FlagHelp& f : help.flags) width = std::max(width, columns(f.synopsis));
    out += "Optionen:\n";
    for (const FlagHelp& f : help.flags)
      out += "  " + f.synopsis + std::string(width - columns(f.synopsis) + 2, ' ') + f.meaning + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return kExitDone;
}

int usageError(std::string_view why, const std::vector<Synopsis>& synopses,
               std::string_view helpCall) {
  std::string usage = synopsisLines(synopses);
  usage.append("(mehr: ").append(helpCall).append(")\n");
  // Two arguments select the other overload, so this is no recursion.
  return usageError(why, usage);
}

}  // namespace wolbrin::cli
