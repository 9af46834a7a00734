// `wolbrin import KIND SRC DIR` and `wolbrin export KIND DIR DEST`: the flags
// become the question's answer and the run options, the converter runs with
// the batch face, and its outcome becomes the summary and the exit status.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/batch_face.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "convert/conversions.h"
#include "convert/messages.h"
#include "db/engine.h"

namespace wolbrin::cli {

const char* const kImportUsage =
    "  wolbrin import articles   QUELLE VERZ [--existing overwrite|ignore] [--encoding E]\n"
    "                            [--lf-lines] [BULK]\n"
    "  wolbrin import addresses  QUELLE VERZ [--existing overwrite|ignore] [--encoding E]\n"
    "                            [--lf-lines] [BULK]\n"
    "  wolbrin import entries    QUELLE VERZ [--existing replace|append] [--encoding E]\n"
    "                            [--lf-lines]\n"
    "                            (schreibt VERZ/Erfass_4.PTX)\n"
    "  wolbrin import unielektro QUELLE VERZ [--vat D] [--existing overwrite|ignore]\n"
    "                            [--encoding E] [BULK]\n"
    "  wolbrin import datanorm   QUELLE VERZ [--vat D] [--encoding E] [--withdrawn keep|delete]\n"
    "                            [BULK]\n"
    "  wolbrin import datapreis  QUELLE VERZ [--encoding E] [--datanorm DATEI] [BULK]\n"
    "    E: auto|cp437|cp850|cp1252|iso8859-15|utf-8 (auto, wenn nicht angegeben)\n"
    "    BULK: [--memory GRÖSSE] [--no-journal] [--dry-run]   GRÖSSE z. B. 64M, 1G\n";

const char* const kExportUsage =
    "  wolbrin export articles   VERZ ZIEL [--existing replace|append]\n"
    "  wolbrin export addresses  VERZ ZIEL [--existing replace|append]\n"
    "  wolbrin export entries    VERZ ZIEL [--existing replace|append]   (liest VERZ/Erfass_4.PTK)\n";

namespace {

using Converter = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);

// What the existing-target question is about.
enum class Question { records, file, none };

// The flags beyond --existing, as bits of Command::flags.
enum FlagBit : unsigned {
  kVat = 1u << 0,
  kEncoding = 1u << 1,
  kWithdrawn = 1u << 2,
  kDatanormFile = 1u << 3,
  kLfLines = 1u << 4,
  kBulk = 1u << 5,  // --memory, --no-journal, --dry-run: imports into a database
};

struct Command {
  const char* verb;
  const char* kind;
  const char* baseName;
  Converter run;
  Question question;
  unsigned flags;
};

constexpr Command kCommands[] = {
    {"import", "articles", "Artik_4", importArticles, Question::records,
     kEncoding | kLfLines | kBulk},
    {"import", "addresses", "Debito_4", importAddresses, Question::records,
     kEncoding | kLfLines | kBulk},
    {"import", "entries", "Erfass_4.PTX", importEntries, Question::file, kEncoding | kLfLines},
    {"import", "unielektro", "Artik_4", importUniElektro, Question::records,
     kVat | kEncoding | kBulk},
    {"import", "datanorm", "Artik_4", importDatanorm, Question::none,
     kVat | kEncoding | kWithdrawn | kBulk},
    {"import", "datapreis", "Artik_4", importDatapreis, Question::none,
     kEncoding | kDatanormFile | kBulk},
    {"export", "articles", "Artik_4", exportArticles, Question::file, 0},
    {"export", "addresses", "Debito_4", exportAddresses, Question::file, 0},
    {"export", "entries", "Erfass_4.PTK", exportEntries, Question::file, 0},
};

enum FlagId : int {
  kFlagExisting = 1000,
  kFlagVat,
  kFlagEncoding,
  kFlagWithdrawn,
  kFlagDatanorm,
  kFlagLfLines,
  kFlagMemory,
  kFlagNoJournal,
  kFlagDryRun,
};

constexpr option kFlags[] = {
    {"existing", required_argument, nullptr, kFlagExisting},
    {"vat", required_argument, nullptr, kFlagVat},
    {"encoding", required_argument, nullptr, kFlagEncoding},
    {"withdrawn", required_argument, nullptr, kFlagWithdrawn},
    {"datanorm", required_argument, nullptr, kFlagDatanorm},
    {"lf-lines", no_argument, nullptr, kFlagLfLines},
    {"memory", required_argument, nullptr, kFlagMemory},
    {"no-journal", no_argument, nullptr, kFlagNoJournal},
    {"dry-run", no_argument, nullptr, kFlagDryRun},
    {nullptr, 0, nullptr, 0},
};

// The bulk run's memory budget: below a megabyte a run would do little but commit.
constexpr std::uint64_t kMinMemory = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxMemory = std::uint64_t{1} << 40;

struct EncodingName {
  const char* name;
  SourceEncoding encoding;
};
constexpr EncodingName kEncodings[] = {
    {"auto", SourceEncoding::automatic}, {"cp437", SourceEncoding::cp437},
    {"cp850", SourceEncoding::cp850},    {"cp1252", SourceEncoding::cp1252},
    {"iso8859-15", SourceEncoding::iso8859_15}, {"utf-8", SourceEncoding::utf8},
};

// Joins texts; spares the string operator+ chains that g++ 12 warns about.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

std::string joinPath(std::string_view dir, std::string_view leaf) {
  if (dir.empty()) dir = ".";
  return cat({dir, dir.back() == '/' ? "" : "/", leaf});
}

// Which flag bit a flag needs; 0 for --existing, which every command checks
// against its question.
unsigned bitOf(int id) {
  switch (id) {
    case kFlagVat: return kVat;
    case kFlagEncoding: return kEncoding;
    case kFlagWithdrawn: return kWithdrawn;
    case kFlagDatanorm: return kDatanormFile;
    case kFlagLfLines: return kLfLines;
    case kFlagMemory:
    case kFlagNoJournal:
    case kFlagDryRun: return kBulk;
    default: return 0;
  }
}

struct Settings {
  std::optional<std::int16_t> answer;
  char vat = '3';
  RunOptions options;
};

// Applies one flag; false with the reason.
bool applyFlag(const Command& cmd, const ParsedFlag& f, Settings& s, std::string& why) {
  const std::string& v = f.value;
  const unsigned bit = bitOf(f.id);
  if (bit != 0 && (cmd.flags & bit) == 0) {
    why = cat({"--", f.name, " gilt nicht f\u00fcr ", cmd.verb, " ", cmd.kind});
    return false;
  }
  switch (f.id) {
    case kFlagExisting:
      if (cmd.question == Question::records && (v == "overwrite" || v == "ignore")) {
        s.answer = v == "overwrite" ? 1 : 2;
      } else if (cmd.question == Question::file && (v == "replace" || v == "append")) {
        s.answer = v == "replace" ? 0 : 1;
      } else {
        why = cat({"--existing ", v, " passt nicht zu ", cmd.verb, " ", cmd.kind});
        return false;
      }
      return true;
    case kFlagVat:
      if (v.size() != 1 || v[0] < '0' || v[0] > '9') {
        why = "--vat erwartet eine Ziffer";
        return false;
      }
      s.vat = v[0];
      return true;
    case kFlagEncoding:
      for (const EncodingName& e : kEncodings) {
        if (v == e.name) {
          s.options.encoding = e.encoding;
          return true;
        }
      }
      why = cat({"--encoding ", v, ": erwartet auto, cp437, cp850, cp1252, iso8859-15 oder utf-8"});
      return false;
    case kFlagWithdrawn:
      if (v != "keep" && v != "delete") {
        why = cat({"--withdrawn ", v, ": erwartet keep oder delete"});
        return false;
      }
      s.options.withdrawn = v == "keep" ? WithdrawnArticles::keep : WithdrawnArticles::remove;
      return true;
    case kFlagDatanorm:
      if (v.empty()) {
        why = "--datanorm erwartet einen Dateinamen";
        return false;
      }
      s.options.datanormFile = v;
      return true;
    case kFlagLfLines: s.options.lfLines = true; return true;
    case kFlagMemory:
      if (!parseSize(v, kMinMemory, kMaxMemory, s.options.memoryBudget)) {
        why = cat({"--memory ", v, ": erwartet eine Gr\u00f6\u00dfe von 1M bis 1024G (z. B. 64M, 1G)"});
        return false;
      }
      return true;
    case kFlagNoJournal: s.options.mode = RunMode::writeThrough; return true;
    case kFlagDryRun: s.options.mode = RunMode::dryRun; return true;
    default: why = "unbekannte Option"; return false;
  }
}

bool given(const ParsedArguments& args, int id) {
  for (const ParsedFlag& f : args.flags)
    if (f.id == id) return true;
  return false;
}

// Flags that make no sense together.
bool checkCombination(const ParsedArguments& args, std::string& why) {
  if (given(args, kFlagNoJournal) && given(args, kFlagDryRun)) {
    why = "--dry-run braucht den Lauf mit Journal und geht nicht mit --no-journal";
    return false;
  }
  if (given(args, kFlagNoJournal) && given(args, kFlagMemory)) {
    why = "--memory gilt f\u00fcr den Lauf mit Journal und geht nicht mit --no-journal";
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ signals

// The signal that asked the running conversion to stop, 0 while none did.
volatile std::sig_atomic_t gStopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void defaultStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

// The first signal asks the converter to stop between two lines; all four
// then get their default action back, so a second one (of any of them) ends
// the program at once (the database may then keep its in-use mark).
extern "C" void noteStopSignal(int signal) {
  gStopSignal = signal;
  defaultStopSignals();  // sigaction is safe in a handler
}

void catchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = noteStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

// ------------------------------------------------------------------ output

void printCause(const ConversionOutcome& out) {
  if (!out.cause.empty()) std::fprintf(stderr, "wolbrin: %s\n", terminalText(out.cause).c_str());
}

// What a supplier file was and what its records did.
void printSupplierCounts(const ConversionOutcome& out) {
  std::printf("%s, %s: %u Artikel neu, %u ge\u00e4ndert, %u zur\u00fcckgezogen (%u gel\u00f6scht), "
              "%u umnummeriert, %u Preise \u00fcbernommen, %u Zeilen anderer Satzarten, "
              "%u S\u00e4tze f\u00fcr unbekannte Artikel, %u Warnungen\n",
              terminalText(out.sourceLayout).c_str(), terminalText(out.sourceEncoding).c_str(),
              out.recordsAdded, out.recordsOverwritten, out.withdrawn, out.removed,
              out.renumbered, out.pricesApplied, out.unusedLines, out.unknownArticles,
              out.warningCount());
}

void printSummary(const Command& cmd, const ConversionOutcome& out) {
  if (std::string_view(cmd.verb) == "export") {
    std::printf("%u Datens\u00e4tze geschrieben, %u Lesefehler\n", out.recordsWritten,
                out.storeFailures);
  } else if (std::string_view(cmd.kind) == "entries") {
    std::printf("%u Zeilen gelesen, %u Datens\u00e4tze geschrieben\n", out.linesRead,
                out.recordsWritten);
  } else {
    std::printf(
        "%u Zeilen gelesen, %u hinzugef\u00fcgt, %u \u00fcberschrieben, %u belassen, "
        "%u Speicheroperationen fehlgeschlagen\n",
        out.linesRead, out.recordsAdded, out.recordsOverwritten, out.recordsLeftAlone,
        out.storeFailures);
  }
  if (!out.sourceLayout.empty()) printSupplierCounts(out);
  else if (!out.sourceEncoding.empty())  // an exchange file read in another code page
    std::printf("Quelle in %s gelesen, in Codepage 437 umgesetzt\n",
                terminalText(out.sourceEncoding).c_str());
  std::fflush(stdout);  // the summary first also where both go into one file
  for (const std::string& w : out.warnings)
    std::fprintf(stderr, "wolbrin: Warnung: %s\n", terminalText(w).c_str());
  if (out.warningsDropped)
    std::fprintf(stderr, "wolbrin: %u weitere Warnungen nicht gezeigt\n", out.warningsDropped);
}

// A text-file error: the class, the number and the text as the fatal error
// report of the full-screen program shows them, then the file. Without a
// cause of the converter's it is the text file the command names.
void printTextFileError(const ConversionOutcome& out, const std::string& textFile) {
  const int n = out.ioError;
  std::fprintf(stderr, "wolbrin: %s\nwolbrin: Nummer  : %d\nwolbrin: Art     : %s\n",
               terminalText(runtimeErrorHeadline(n)).c_str(), n,
               terminalText(runtimeErrorText(n)).c_str());
  if (out.cause.empty())
    std::fprintf(stderr, "wolbrin: Datei: %s\n", textFile.c_str());
  else
    printCause(out);
}

const char* usageOf(std::string_view verb) { return verb == "import" ? kImportUsage : kExportUsage; }

}  // namespace

int runImportExport(int argc, char** argv) {
  const std::string_view verb = argv[0];
  const char* usage = usageOf(verb);
  ParsedArguments args;
  std::string why;
  if (!parseArguments(argc, argv, kFlags, args, why)) return usageError(why, usage);
  if (args.help) {
    std::printf("Aufruf:\n%s", usage);
    return kExitDone;
  }
  if (args.operands.empty()) return usageError("Art der Konvertierung fehlt", usage);
  const std::string& kind = args.operands[0];
  const Command* cmd = nullptr;
  for (const Command& c : kCommands)
    if (verb == c.verb && kind == c.kind) cmd = &c;
  if (cmd == nullptr) return usageError(cat({"unbekannte Konvertierung '", kind, "'"}), usage);
  if (args.operands.size() != 3) return usageError("zwei Namen erwartet (Quelle und Ziel)", usage);

  Settings settings;
  for (const ParsedFlag& f : args.flags)
    if (!applyFlag(*cmd, f, settings, why)) return usageError(why, usage);
  if (!checkCombination(args, why)) return usageError(why, usage);

  const bool isImport = verb == "import";
  const std::string& first = args.operands[1];
  const std::string& second = args.operands[2];
  const std::string source = isImport ? first : joinPath(first, cmd->baseName);
  const std::string target = isImport ? joinPath(second, cmd->baseName) : second;

  BatchFace face(settings.answer, ::isatty(STDERR_FILENO) == 1);
  ConversionContext context(face, NameForm::host);
  context.vatKey = settings.vat;
  context.options = settings.options;
  gStopSignal = 0;
  context.options.stopRequested = &gStopSignal;

  startConversions();
  catchStopSignals();
  ConversionOutcome out = cmd->run(context, source, target);
  defaultStopSignals();
  if (out.ioError != 0) {
    // What the lines before the error stored stays stored: said first.
    if (isImport && out.linesRead > 0) printSummary(*cmd, out);
    printTextFileError(out, isImport ? first : second);
    closeAllAtProgramEnd();
    std::fflush(stdout);
    return kExitTextFileError;
  }
  stopConversions();
  if (face.refused) {
    std::fprintf(stderr,
                 "wolbrin: %s existiert bereits; --existing replace (ersetzen) oder "
                 "--existing append (anh\u00e4ngen) angeben\n",
                 isImport ? target.c_str() : second.c_str());
    return kExitUsage;
  }
  if (out.message != 0) {
    printCause(out);
    return kExitMessage;
  }
  printSummary(*cmd, out);
  if (context.options.mode == RunMode::dryRun) std::printf("Probelauf: nichts gespeichert, keine Datei ver\u00e4ndert\n");
  if (out.engineStop != 0) {
    if (out.cause.empty()) {
      std::fprintf(stderr, "wolbrin: Lauf nach %u Zeilen beendet (Fehler %u der Datenbank)\n",
                   out.linesRead, static_cast<unsigned>(out.engineStop));
    }
    printCause(out);
    return kExitStoreFailed;
  }
  if (out.stopSignal != 0) {
    std::printf("abgebrochen nach %u Zeilen\n", out.linesRead);
    return kExitSignalBase + out.stopSignal;
  }
  return out.storeFailures != 0 ? kExitStoreFailed : kExitDone;
}

}  // namespace wolbrin::cli
