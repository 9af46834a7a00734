// `wolbrin create`, `wolbrin check`, `wolbrin dump` and `wolbrin repair`: the
// database tools.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "convert/causes.h"
#include "db/tools/check.h"
#include "db/tools/create_tool.h"
#include "convert/conversions.h"
#include "convert/known_layouts.h"
#include "convert/records.h"
#include "db/tools/dump.h"
#include "db/tools/repair.h"
#include "platform/cp437.h"
#include "platform/host_path.h"

namespace wolbrin::cli {

const char* const kCreateUsage =
    "  wolbrin create articles|addresses VERZ  legt eine leere Datenbank an\n";
const char* const kCheckUsage = "  wolbrin check BASIS     pr\u00fcft eine Datenbank (nur lesend)\n";
const char* const kRepairUsage =
    "  wolbrin repair BASIS    repariert eine Datenbank nach einem Absturz (alte Dateien als .bak)\n";
const char* const kDumpUsage = "  wolbrin dump BASIS --index N  listet die Eintr\u00e4ge von Index N\n";

bool engineName(const std::string& hostBase, std::string& cp437Base) {
  // The engine turns its names back with hostName; only a name that comes
  // back exactly reaches the same files.
  std::string cp = utf8ToCp437(hostBase);
  if (hostName(cp) != hostBase) return false;
  cp437Base = std::move(cp);
  return true;
}

namespace {

constexpr option kNoFlags[] = {{nullptr, 0, nullptr, 0}};

enum FlagId : int { kFlagIndex = 1000 };
constexpr option kDumpFlags[] = {
    {"index", required_argument, nullptr, kFlagIndex},
    {nullptr, 0, nullptr, 0},
};

// status: what the command's table says for files it cannot reach.
int unmappableName(const std::string& name, int status = kExitMessage) {
  std::fprintf(stderr, "wolbrin: Name mit Zeichen, die Codepage 437 nicht kennt: %s (%s)\n",
               name.c_str(), unmappableCharacters(name).c_str());
  return status;
}

// Files that check or dump cannot read: the host's reason where it shows
// one (a missing file or directory, no permission), else the tool's own.
void printUnreadable(const std::string& base, const std::string& problem) {
  const std::string why = databaseFilesCause(base);
  std::fprintf(stderr, "wolbrin: %s\n", why.empty() ? problem.c_str() : cp437ToUtf8(why).c_str());
}

// Parses a command of fixed operand count; -1 to go on, else the exit status.
int parseFixed(int argc, char** argv, const option* flags, const char* usage, std::size_t operands,
               ParsedArguments& args) {
  std::string why;
  if (!parseArguments(argc, argv, flags, args, why)) return usageError(why, usage);
  if (args.help) {
    std::printf("Aufruf:\n%s", usage);
    return kExitDone;
  }
  if (args.operands.size() != operands) {
    return usageError(operands == 1 ? "ein Name erwartet" : "zwei Angaben erwartet", usage);
  }
  return -1;
}

}  // namespace

int runCreate(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kNoFlags, kCreateUsage, 2, args); rc >= 0) return rc;
  const std::string& kind = args.operands[0];
  const DatabaseLayout* layout = nullptr;
  if (kind == "articles") layout = &articleLayout();
  if (kind == "addresses") layout = &addressLayout();
  if (!layout) return usageError("unbekannte Art '" + kind + "'", kCreateUsage);

  std::string dir = args.operands[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string hostBase = dir + layout->baseName;
  std::string base;
  if (!engineName(hostBase, base)) return unmappableName(hostBase);
  const std::string existing = existingDatabaseFile(base);
  if (!existing.empty()) {
    // Under the name it has (a file copied from DOS comes in capitals).
    std::fprintf(stderr, "wolbrin: Datei existiert bereits: %s\n",
                 findIgnoringCase(hostName(existing)).c_str());
    return kExitUsage;
  }
  std::string message;
  if (!createEmptyDatabase(base, layout->recordLength, layout->indexes, message)) {
    const std::string why = pathProblem(hostBase + ".DAT", true);
    std::fprintf(stderr, "wolbrin: %s\n", cp437ToUtf8(why.empty() ? message : why).c_str());
    return kExitMessage;
  }
  std::printf("%s angelegt in %s\n", layout->baseName, args.operands[1].c_str());
  return kExitDone;
}

int runCheck(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kNoFlags, kCheckUsage, 1, args); rc >= 0) return rc;
  std::string base;
  if (!engineName(args.operands[0], base)) return unmappableName(args.operands[0], kExitUsage);
  CheckReport r = checkDatabase(base, knownLayouts());
  if (!r.opened) {
    printUnreadable(base, r.problems.empty() ? std::string("nicht lesbar") : r.problems.front());
    return kExitUsage;
  }
  for (const std::string& line : r.problems) std::printf("%s\n", line.c_str());
  for (const std::string& line : r.recordProblems) std::printf("%s\n", line.c_str());
  for (const std::string& line : r.notes) std::printf("Hinweis: %s\n", line.c_str());
  if (r.sound()) std::printf("%s: keine Fehler gefunden\n", args.operands[0].c_str());
  return r.sound() ? kExitDone : kExitMessage;
}

int runDump(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kDumpFlags, kDumpUsage, 1, args); rc >= 0) return rc;
  std::uint64_t index = 0;
  if (args.flags.empty()) return usageError("--index N fehlt", kDumpUsage);
  if (!parseNumber(args.flags[0].value, 1, 10, index))
    return usageError("--index erwartet eine Zahl von 1 bis 10", kDumpUsage);
  std::string base;
  if (!engineName(args.operands[0], base)) return unmappableName(args.operands[0], kExitUsage);
  std::string message;
  const int code = dumpIndex(base, static_cast<int>(index), [](const DumpEntry& e) {
    std::printf("%u\t%s\n", e.recordRef, escapeKey(e.key).c_str());
  }, message);
  if (code == 2)
    printUnreadable(base, message);
  else if (code != 0)
    std::fprintf(stderr, "wolbrin: %s\n", message.c_str());
  return code == 1 ? kExitMessage : code == 0 ? kExitDone : kExitUsage;
}

int runRepair(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kNoFlags, kRepairUsage, 1, args); rc >= 0) return rc;
  std::string base;
  if (!engineName(args.operands[0], base)) return unmappableName(args.operands[0]);
  startConversions();
  const RepairReport r = repairDatabase(base, knownLayouts());
  stopConversions();
  for (const std::string& line : r.lines) std::printf("%s\n", line.c_str());
  if (r.outcome == RepairReport::Outcome::kFailed) {
    const std::string why = databaseFilesCause(base, true);
    std::fprintf(stderr, "wolbrin: %s: nicht repariert: %s\n", args.operands[0].c_str(),
                 why.empty() ? r.error.c_str() : cp437ToUtf8(why).c_str());
    return kExitMessage;
  }
  return kExitDone;
}

}  // namespace wolbrin::cli
