// The command-line faces of the check and the index listing.
#include <cstdio>
#include <cstdlib>

#include "db/check.h"
#include "platform/cp437.h"

namespace wolbrin {

// Exit code 0 when sound, 1 when problems or record problems were found, 2 for a wrong call or
// files that could not be read. Notes are printed but do not change the code.
int runCheckTool(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Aufruf: wolbrin check BASIS\n", stderr);
    return 2;
  }
  CheckReport r = checkDatabase(utf8ToCp437(argv[2]));
  for (const std::string& line : r.problems) std::printf("%s\n", line.c_str());
  for (const std::string& line : r.recordProblems) std::printf("%s\n", line.c_str());
  for (const std::string& line : r.notes) std::printf("Hinweis: %s\n", line.c_str());
  if (!r.opened) return 2;
  if (r.sound()) std::printf("%s: keine Fehler gefunden\n", argv[2]);
  return r.sound() ? 0 : 1;
}

int runDumpTool(int argc, char** argv) {
  int index = 0;
  // atoi gives 0 for text that is not a number, so "--index x" ends in the same usage message as a
  // missing option.
  if (argc == 5 && std::string_view(argv[3]) == "--index") index = std::atoi(argv[4]);
  if (index < 1) {
    std::fputs("Aufruf: wolbrin dump BASIS --index N\n", stderr);
    return 2;
  }
  std::string message;
  // The entries are printed as the dump delivers them; its result becomes the exit code.
  const int code = dumpIndex(utf8ToCp437(argv[2]), index, [](const DumpEntry& e) {
    std::printf("%u\t%s\n", e.recordRef, escapeKey(e.key).c_str());
  }, message);
  if (code != 0) std::fprintf(stderr, "wolbrin: %s\n", message.c_str());
  return code;
}

}  // namespace wolbrin
