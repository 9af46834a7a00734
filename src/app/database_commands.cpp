// `wolbrin create`, `wolbrin check`, `wolbrin dump` and `wolbrin repair`: the
// database tools.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/usage.h"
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

// Converts the host's UTF-8 base name to code page 437 and accepts it only if hostName gives back
// the same bytes. On false cp437Base is left as it was, so callers have to stop there and must not
// pass it on to the engine.
bool engineName(const std::string& hostBase, std::string& cp437Base) {
  // The engine turns its names back with hostName; only a name that comes
  // back exactly reaches the same files.
  std::string cp = utf8ToCp437(hostBase);
  if (hostName(cp) != hostBase) return false;
  cp437Base = std::move(cp);
  return true;
}

namespace {

// Holds nothing but the zeroed entry that ends a getopt_long table: the command brings no flags of
// its own.
constexpr option kNoFlags[] = {{nullptr, 0, nullptr, 0}};

// The ids start at 1000, beyond the range of a char, so none can be mistaken for a single-letter
// option. They mean something only together with the table given to the parser: kFlagKind is 1001
// here and 1000 in record_commands.cpp.
enum FlagId : int { kFlagIndex = 1000, kFlagKind };
constexpr option kKindFlags[] = {
    {"kind", required_argument, nullptr, kFlagKind},
    {nullptr, 0, nullptr, 0},
};
constexpr option kDumpFlags[] = {
    {"index", required_argument, nullptr, kFlagIndex},
    {"kind", required_argument, nullptr, kFlagKind},
    {nullptr, 0, nullptr, 0},
};

// Each synopsis serves the command's --help, its usage errors and the summary that main prints.
// The option tables above are separate, so a new flag has to be entered in both places.
const Synopsis kCreateSynopsis{"wolbrin create articles|addresses VERZ", {}};
const Synopsis kCheckSynopsis{"wolbrin check VERZ|BASIS", {"[--kind articles|addresses]"}};
const Synopsis kDumpSynopsis{"wolbrin dump VERZ|BASIS", {"--index N", "[--kind articles|addresses]"}};
const Synopsis kRepairSynopsis{"wolbrin repair VERZ|BASIS", {"[--kind articles|addresses]"}};

const std::string kDatabaseOperand =
    "VERZ: das Verzeichnis der Datenbank; BASIS: ihr Name ohne Endung (VERZ/Artik_4)";
const FlagHelp kKindHelp{"--kind articles|addresses",
                         "Artik_4 (articles) oder Debito_4 (addresses) in VERZ (ohne: articles)"};

CommandHelp createHelp() {
  return {{kCreateSynopsis},
          {"legt eine leere Artikel- (Artik_4) oder Adressdatenbank (Debito_4) in VERZ an;",
           "vorhandene Dateien bleiben unber\u00fchrt"},
          {}};
}
CommandHelp checkHelp() {
  return {{kCheckSynopsis},
          {"pr\u00fcft eine Datenbank, nur lesend, und nennt jedes Problem", kDatabaseOperand},
          {kKindHelp}};
}
CommandHelp dumpHelp() {
  return {{kDumpSynopsis},
          {"listet die Eintr\u00e4ge eines Index: Datensatznummer, Tab, Schl\u00fcssel",
           kDatabaseOperand},
          {{"--index N", "der Index, 1 bis 10 (Artik_4 hat 2, Debito_4 hat 4)"}, kKindHelp}};
}
CommandHelp repairHelp() {
  return {{kRepairSynopsis},
          {"repariert eine Datenbank nach einem Absturz; die alten Dateien bleiben als .bak",
           kDatabaseOperand},
          {kKindHelp}};
}

// status: what the command's table says for files it cannot reach.
int unmappableName(const std::string& name, int status = kExitMessage) {
  std::fprintf(stderr, "wolbrin: Name mit Zeichen, die Codepage 437 nicht kennt: %s (%s)\n",
               name.c_str(), unmappableCharacters(name).c_str());
  // create and repair take the default kExitMessage; check and dump pass kExitUsage, which they
  // also return for files they cannot open.
  return status;
}

// Files that check or dump cannot read: the host's reason where it shows
// one (a missing file or directory, no permission), else the tool's own.
void printUnreadable(const std::string& base, const std::string& problem) {
  const std::string why = databaseFilesCause(base);
  // The converted string is a temporary that lives until the whole fprintf statement ends, so its
  // c_str() is valid during the call but must not be stored.
  std::fprintf(stderr, "wolbrin: %s\n", why.empty() ? problem.c_str() : cp437ToUtf8(why).c_str());
}

// Parses a command of fixed operand count; -1 to go on, else the exit status.
int parseFixed(int argc, char** argv, const option* flags, const CommandHelp& help,
               std::size_t operands, ParsedArguments& args) {
  std::string why;
  // main passes argv + 1, so argv[0] is the subcommand's name and the hint reads, for instance,
  // "wolbrin check --help".
  const std::string call = std::string("wolbrin ") + argv[0] + " --help";
  if (!parseArguments(argc, argv, flags, args, why)) return usageError(why, help.synopses, call);
  // Comes before the operand count, so that `wolbrin check --help` works without a database name.
  if (args.help) return printHelp(help);
  if (args.operands.size() != operands) {
    // The wording covers the two counts in use, 1 and 2; a command with another count needs a text
    // of its own.
    return usageError(operands == 1 ? "ein Name erwartet" : "zwei Angaben erwartet",
                      help.synopses, call);
  }
  // Exit statuses are not negative, so callers can test rc >= 0 to tell "finished, return this"
  // from "go on".
  return -1;
}

// Returns the first entry with this id, or nullptr if the flag was not given, which differs from a
// flag given with an empty value. The pointer leads into args and is valid only as long as args is
// unchanged.
const std::string* flagValue(const ParsedArguments& args, int id) {
  for (const ParsedFlag& f : args.flags)
    if (f.id == id) return &f.value;
  return nullptr;
}

}  // namespace

// Turns an operand into the database's base name on the host. With kind "addresses", "daten"
// becomes "daten/Debito_4"; without a kind, "daten/" becomes "daten/Artik_4", while
// "daten/Artik_4" stays as it is unless it is a directory. A kind that is given, even "articles",
// makes the operand a directory without looking at the disk. On false only why is set.
bool databaseOperand(const std::string& operand, const std::string* kind, std::string& hostBase,
                     std::string& why) {
  const DatabaseLayout* layout = &articleLayout();
  if (kind != nullptr) {
    if (*kind == "addresses")
      layout = &addressLayout();
    else if (*kind != "articles") {
      why = "--kind " + *kind + ": erwartet articles oder addresses";
      return false;
    }
  }
  // Has to precede operand.back(), which is undefined on an empty string.
  if (operand.empty()) {
    why = "leerer Name";
    return false;
  }
  // With an error_code, is_directory returns false instead of throwing, so a path that is missing
  // or cannot be examined counts as a base name and is reported later, when the files are opened.
  std::error_code ec;
  // A directory, or what is meant as one: the database of its kind in it.
  // Anything else is the database's own name, as these commands took it
  // before they took directories.
  if (kind != nullptr || operand.back() == '/' || std::filesystem::is_directory(operand, ec)) {
    hostBase = operand + (operand.back() == '/' ? "" : "/") + layout->baseName;
  } else {
    hostBase = operand;
  }
  return true;
}

int runCreate(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kNoFlags, createHelp(), 2, args); rc >= 0) return rc;
  const std::string& kind = args.operands[0];
  // Stays null for an unknown kind, which is what the test below relies on.
  const DatabaseLayout* layout = nullptr;
  if (kind == "articles") layout = &articleLayout();
  if (kind == "addresses") layout = &addressLayout();
  if (!layout)
    return usageError("unbekannte Art '" + kind + "'", {kCreateSynopsis}, "wolbrin create --help");

  std::string dir = args.operands[1];
  // An empty operand gets no slash: "/" plus the base name would point to the root directory
  // instead of the current one.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string hostBase = dir + layout->baseName;
  std::string base;
  if (!engineName(hostBase, base)) return unmappableName(hostBase);
  // Asked before createEmptyDatabase, so that a file already there ends the command before
  // anything is created. An empty result means none was found.
  const std::string existing = existingDatabaseFile(base);
  if (!existing.empty()) {
    // Under the name it has (a file copied from DOS comes in capitals).
    std::fprintf(stderr, "wolbrin: Datei existiert bereits: %s\n",
                 findIgnoringCase(hostName(existing)).c_str());
    return kExitUsage;
  }
  std::string message;
  if (!createEmptyDatabase(base, layout->recordLength, layout->indexes, message)) {
    // The host's reason is looked up only after the creation failed; if there is none, the message
    // of createEmptyDatabase is shown.
    const std::string why = pathProblem(hostBase + ".DAT", true);
    std::fprintf(stderr, "wolbrin: %s\n", cp437ToUtf8(why.empty() ? message : why).c_str());
    return kExitMessage;
  }
  std::printf("%s angelegt in %s\n", layout->baseName, args.operands[1].c_str());
  return kExitDone;
}

int runCheck(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kKindFlags, checkHelp(), 1, args); rc >= 0) return rc;
  std::string hostBase, why, base;
  if (!databaseOperand(args.operands[0], flagValue(args, kFlagKind), hostBase, why))
    return usageError(why, {kCheckSynopsis}, "wolbrin check --help");
  if (!engineName(hostBase, base)) return unmappableName(hostBase, kExitUsage);
  CheckReport r = checkDatabase(base, knownLayouts());
  // Files that cannot be opened yield kExitUsage and a line on stderr; problems found in a
  // readable database go to stdout as the result and yield kExitMessage, so a script can tell the
  // two apart.
  if (!r.opened) {
    printUnreadable(base, r.problems.empty() ? std::string("nicht lesbar") : r.problems.front());
    return kExitUsage;
  }
  for (const std::string& line : r.problems) std::printf("%s\n", line.c_str());
  for (const std::string& line : r.recordProblems) std::printf("%s\n", line.c_str());
  for (const std::string& line : r.notes) std::printf("Hinweis: %s\n", line.c_str());
  if (r.sound()) std::printf("%s: keine Fehler gefunden\n", hostBase.c_str());
  return r.sound() ? kExitDone : kExitMessage;
}

int runDump(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kDumpFlags, dumpHelp(), 1, args); rc >= 0) return rc;
  std::uint64_t index = 0;
  const std::string* indexText = flagValue(args, kFlagIndex);
  // --index is written as a flag but is required; the test also guards the dereference below.
  if (indexText == nullptr) return usageError("--index N fehlt", {kDumpSynopsis}, "wolbrin dump --help");
  // The range is that of the help text, not of the database at hand: --index 5 passes here even
  // for Artik_4, which has 2. It also makes the later cast to int lossless.
  if (!parseNumber(*indexText, 1, 10, index))
    return usageError("--index erwartet eine Zahl von 1 bis 10", {kDumpSynopsis}, "wolbrin dump --help");
  std::string hostBase, why, base;
  if (!databaseOperand(args.operands[0], flagValue(args, kFlagKind), hostBase, why))
    return usageError(why, {kDumpSynopsis}, "wolbrin dump --help");
  if (!engineName(hostBase, base)) return unmappableName(hostBase, kExitUsage);
  std::string message;
  // Entries are printed as dumpIndex delivers them, so lines already written remain on stdout if
  // it then returns an error.
  const int code = dumpIndex(base, static_cast<int>(index), [](const DumpEntry& e) {
    std::printf("%u\t%s\n", e.recordRef, escapeKey(e.key).c_str());
  }, message);
  if (code == 2)
    printUnreadable(base, message);
  else if (code != 0)
    std::fprintf(stderr, "wolbrin: %s\n", message.c_str());
  // Maps the codes of dumpIndex to exit statuses: 0 is kExitDone, 1 is kExitMessage, and the rest,
  // including 2 for unreadable files, is kExitUsage.
  return code == 1 ? kExitMessage : code == 0 ? kExitDone : kExitUsage;
}

int runRepair(int argc, char** argv) {
  ParsedArguments args;
  if (int rc = parseFixed(argc, argv, kKindFlags, repairHelp(), 1, args); rc >= 0) return rc;
  std::string hostBase, why, base;
  if (!databaseOperand(args.operands[0], flagValue(args, kFlagKind), hostBase, why))
    return usageError(why, {kRepairSynopsis}, "wolbrin repair --help");
  if (!engineName(hostBase, base)) return unmappableName(hostBase);
  // startConversions and stopConversions enclose the repair with no return between them; a new
  // early exit belongs after stopConversions.
  startConversions();
  const RepairReport r = repairDatabase(base, knownLayouts());
  stopConversions();
  // Printed before the outcome is examined, so the steps reported by a failed repair are shown
  // too.
  for (const std::string& line : r.lines) std::printf("%s\n", line.c_str());
  if (r.outcome == RepairReport::Outcome::kFailed) {
    // This why hides the outer one, which served databaseOperand. The host's cause takes
    // precedence over the error in the report.
    const std::string why = databaseFilesCause(base, true);
    std::fprintf(stderr, "wolbrin: %s: nicht repariert: %s\n", hostBase.c_str(),
                 why.empty() ? r.error.c_str() : cp437ToUtf8(why).c_str());
    return kExitMessage;
  }
  return kExitDone;
}

std::string createUsage() { return synopsisLines({kCreateSynopsis}); }
std::string checkUsage() { return synopsisLines({kCheckSynopsis}); }
std::string dumpUsage() { return synopsisLines({kDumpSynopsis}); }
std::string repairUsage() { return synopsisLines({kRepairSynopsis}); }

}  // namespace wolbrin::cli
