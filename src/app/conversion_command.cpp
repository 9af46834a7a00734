// `wolbrin import KIND SRC DIR` and `wolbrin export KIND DIR DEST`: the flags
// become the question's answer and the run options, the converter runs with
// the batch face, and its outcome becomes the summary and the exit status.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_face.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/usage.h"
#include "convert/conversion_registry.h"
#include "convert/conversions.h"
#include "convert/messages.h"
#include "db/engine.h"

namespace wolbrin::cli {

namespace {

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
  kFlagFormat,
  kFlagDiscounts,
  kFlagPriceJumps,
  kFlagLongTexts,
};

// Joins texts; spares the string operator+ chains that g++ 12 warns about.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// An empty directory means the current one and has to be replaced first, because back() needs a
// character. "data" and "data/" both give "data/Artik_4".
std::string joinPath(std::string_view dir, std::string_view leaf) {
  if (dir.empty()) dir = ".";
  return cat({dir, dir.back() == '/' ? "" : "/", leaf});
}

// Every flag of the conversions: its getopt entry, the bit of the
// registry's flags a conversion needs for it (0: --existing, which goes by
// the question), the value's name in the synopsis and its one line of help.
struct FlagRow {
  option getopt;
  unsigned needs;
  const char* value;
  const char* meaning;
};

constexpr FlagRow kFlagRows[] = {
    {{"existing", required_argument, nullptr, kFlagExisting}, 0, nullptr, nullptr},
    {{"vat", required_argument, nullptr, kFlagVat}, kTakesVat, "D",
     "Mehrwertsteuerschl\u00fcssel jedes gespeicherten Artikels, eine Ziffer (ohne: 3)"},
    {{"encoding", required_argument, nullptr, kFlagEncoding}, kTakesEncoding, "E",
     "Zeichensatz: auto, cp437, cp850, cp1252, iso8859-15, utf-8 (ohne: auto, erkannt)"},
    {{"withdrawn", required_argument, nullptr, kFlagWithdrawn}, kTakesWithdrawn, "keep|delete",
     "L\u00f6schs\u00e4tze: den Artikel behalten und z\u00e4hlen oder l\u00f6schen (ohne: keep)"},
    {{"datanorm", required_argument, nullptr, kFlagDatanorm}, kTakesDatanormFile, "DATEI",
     "DATANORM-Datei mit den Preiseinheiten (ohne: DATANORM.001 neben QUELLE)"},
    {{"lf-lines", no_argument, nullptr, kFlagLfLines}, kTakesLfLines, nullptr,
     "ein LF allein beendet eine Zeile wie CR"},
    {{"memory", required_argument, nullptr, kFlagMemory}, kTakesBulk, "GR\u00d6SSE",
     "Speicher f\u00fcr \u00c4nderungen bis zum Festschreiben, 1M bis 1024G (ohne: 64M)"},
    {{"no-journal", no_argument, nullptr, kFlagNoJournal}, kTakesBulk, nullptr,
     "ohne Journal direkt in die Datenbank schreiben (\u00fcbersteht keinen Absturz)"},
    {{"dry-run", no_argument, nullptr, kFlagDryRun}, kTakesBulk, nullptr,
     "Probelauf: alles lesen und z\u00e4hlen, keine Datei ver\u00e4ndern"},
    {{"format", required_argument, nullptr, kFlagFormat}, kTakesFormat, "fixed|csv",
     "fixed: feste Spalten; csv: UTF-8, durch ; getrennt, mit Kopfzeile (ohne: fixed)"},
    {{"discounts", required_argument, nullptr, kFlagDiscounts}, kTakesDiscounts, "DATEI",
     "Rabattdatei (R-S\u00e4tze) f\u00fcr Nettopreise (ohne: DATANORM.RAB neben QUELLE)"},
    {{"price-jumps", required_argument, nullptr, kFlagPriceJumps}, kTakesPriceJumps, "hold|apply",
     "Preisspr\u00fcnge um Faktor 10, 100, 1000: zur\u00fcckhalten oder \u00fcbernehmen (ohne: hold)"},
    {{"long-texts", required_argument, nullptr, kFlagLongTexts}, kTakesLongTexts, "store|none",
     "Langtexte in die Textzeilen 3 bis 5 \u00fcbernehmen oder nicht (ohne: store)"},
};

// The meaning of --existing for each question.
constexpr const char* kExistingRecords =
    "vorhandene Nummern: \u00fcberschreiben oder belassen (ohne: belassen)";
constexpr const char* kExistingFile =
    "vorhandene Zieldatei ersetzen oder anh\u00e4ngen (ohne: Abbruch, Status 2)";

std::vector<option> flagOptions() {
  std::vector<option> table;
  for (const FlagRow& row : kFlagRows) table.push_back(row.getopt);
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

std::string existingValues(ExistingQuestion q) {
  return q == ExistingQuestion::records ? "overwrite|ignore" : "replace|append";
}

std::string flagSynopsis(const FlagRow& row, std::string_view value) {
  std::string s = std::string("--") + row.getopt.name;
  if (!value.empty()) s.append(" ").append(value);
  return s;
}

// One conversion's synopsis: its operands, then the flags it takes.
Synopsis synopsisOf(const Conversion& c) {
  std::string kind(c.kind);
  kind.resize(std::max<std::size_t>(kind.size(), 10), ' ');
  Synopsis s{cat({"wolbrin ", c.verb, " ", kind, c.isImport() ? " QUELLE VERZ" : " VERZ ZIEL"}), {}};
  for (const FlagRow& row : kFlagRows) {
    if (row.needs == 0 && c.question != ExistingQuestion::none)
      s.flags.push_back(cat({"[", flagSynopsis(row, existingValues(c.question)), "]"}));
    if (row.needs != 0 && c.takes(static_cast<ConversionFlag>(row.needs)))
      s.flags.push_back(cat({"[", flagSynopsis(row, row.value ? row.value : ""), "]"}));
  }
  return s;
}

std::vector<Synopsis> verbSynopses(std::string_view verb) {
  std::vector<Synopsis> out;
  for (const Conversion& c : conversions())
    if (c.verb == verb) out.push_back(synopsisOf(c));
  return out;
}

// The help of "import" or "export": every conversion of the verb with what
// it does and the file it reads or writes in VERZ, then every flag one of
// them takes.
CommandHelp verbHelp(std::string_view verb) {
  CommandHelp help{verbSynopses(verb), {}, {}};
  unsigned taken = 0;
  bool records = false, files = false;
  for (const Conversion& c : conversions()) {
    if (c.verb != verb) continue;
    taken |= c.flags;
    records |= c.question == ExistingQuestion::records;
    files |= c.question == ExistingQuestion::file;
    std::string kind(c.kind);
    kind.resize(std::max<std::size_t>(kind.size(), 10), ' ');
    help.notes.push_back(cat({kind, " ", terminalText(c.menuHelp), c.isImport() ? " nach VERZ/" : " aus VERZ/",
                              c.baseName}));
  }
  for (const FlagRow& row : kFlagRows) {
    if (row.needs == 0) {
      if (records) help.flags.push_back({flagSynopsis(row, "overwrite|ignore"), kExistingRecords});
      if (files) help.flags.push_back({flagSynopsis(row, "replace|append"), kExistingFile});
    } else if ((taken & row.needs) != 0) {
      help.flags.push_back({flagSynopsis(row, row.value ? row.value : ""), row.meaning});
    }
  }
  return help;
}

std::string helpCall(std::string_view verb) { return cat({"wolbrin ", verb, " --help"}); }

// The conversion an argument list names, before its flags could be parsed:
// the first argument that is a kind of the verb.
const Conversion* namedKind(int argc, char** argv, std::string_view verb) {
  for (int i = 1; i < argc; ++i)
    if (const Conversion* c = findConversion(verb, argv[i])) return c;
  return nullptr;
}

// The bulk run's memory budget: below a megabyte a run would do little but commit.
constexpr std::uint64_t kMinMemory = std::uint64_t{1} << 20;
// 2^40 bytes, the 1024G named in applyFlag's message.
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

// Which bit of the conversion's flags a flag needs; 0 for --existing,
// which every command checks against its question.
unsigned bitOf(int id) {
  for (const FlagRow& row : kFlagRows)
    if (row.getopt.val == id) return row.needs;
  return 0;
}

// The answer stays empty unless --existing is given, and BatchFace then applies its own rule; the
// key '3' holds when --vat is missing.
struct Settings {
  std::optional<std::int16_t> answer;
  char vat = '3';
  RunOptions options;
};

// Applies one flag; false with the reason.
bool applyFlag(const Conversion& cmd, const ParsedFlag& f, Settings& s, std::string& why) {
  const std::string& v = f.value;
  const unsigned bit = bitOf(f.id);
  if (bit != 0 && (cmd.flags & bit) == 0) {
    why = cat({"--", f.name, " gilt nicht f\u00fcr ", cmd.verb, " ", cmd.kind});
    return false;
  }
  switch (f.id) {
    case kFlagExisting:
      if (cmd.question == ExistingQuestion::records && (v == "overwrite" || v == "ignore")) {
        s.answer = v == "overwrite" ? 1 : 2;
      } else if (cmd.question == ExistingQuestion::file && (v == "replace" || v == "append")) {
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
    case kFlagFormat:
      if (v != "fixed" && v != "csv") {
        why = cat({"--format ", v, ": erwartet fixed oder csv"});
        return false;
      }
      s.options.exportForm = v == "csv" ? ExportForm::csv : ExportForm::fixed;
      return true;
    case kFlagDiscounts:
      if (v.empty()) {
        why = "--discounts erwartet einen Dateinamen";
        return false;
      }
      s.options.discountFile = v;
      return true;
    case kFlagPriceJumps:
      if (v != "hold" && v != "apply") {
        why = cat({"--price-jumps ", v, ": erwartet hold oder apply"});
        return false;
      }
      s.options.priceJumps = v == "hold" ? PriceJumps::hold : PriceJumps::apply;
      return true;
    case kFlagLongTexts:
      if (v != "store" && v != "none") {
        why = cat({"--long-texts ", v, ": erwartet store oder none"});
        return false;
      }
      s.options.longTexts = v == "store" ? LongTexts::store : LongTexts::none;
      return true;
    default: why = "unbekannte Option"; return false;
  }
}

// Looks at the flags as typed, since the options alone cannot tell a given value from a default.
bool given(const ParsedArguments& args, int id) {
  for (const ParsedFlag& f : args.flags)
    if (f.id == id) return true;
  return false;
}

// Flags that make no sense together.
bool checkCombination(const ParsedArguments& args, std::string& why) {
  // With all three flags given, the --dry-run conflict is the one reported, as only the first
  // reason found is returned.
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

// Used in two places: by the handler after the first signal, and by runImportExport once the
// converter has returned.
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
  // A handler may do little more than write a volatile sig_atomic_t, so the stopping itself is
  // left to the converter, which gets a pointer to this variable in its run options.
  gStopSignal = signal;
  defaultStopSignals();  // sigaction is safe in a handler
}

void catchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = noteStopSignal;
  sigemptyset(&sa.sa_mask);
  // Blocks all four while the handler runs, so that a second signal waits until the default
  // actions are restored and then ends the program.
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

// ------------------------------------------------------------------ output

void printCause(const ConversionOutcome& out) {
  // Prints nothing for an empty cause, so callers need not test for one.
  if (!out.cause.empty()) std::fprintf(stderr, "wolbrin: %s\n", terminalText(out.cause).c_str());
}

// What a supplier file was and what its records did.
void printSupplierCounts(const ConversionOutcome& out) {
  std::printf("%s, %s: %u Artikel neu, %u ge\u00e4ndert, %u zur\u00fcckgezogen (%u gel\u00f6scht), "
              "%u umnummeriert, %u Preise \u00fcbernommen, %u Zeilen anderer Satzarten, "
              "%u S\u00e4tze f\u00fcr unbekannte Artikel, %u Warnungen\n",
              terminalText(out.sourceLayout).c_str(), terminalText(out.sourceEncoding).c_str(),
              out.articlesNew, out.articlesChanged, out.withdrawn, out.removed,
              out.renumbered, out.pricesApplied, out.unusedLines, out.unknownArticles,
              out.warningCount());
  if (out.pricesHeld || out.netPrices || out.groupsWithoutDiscount || out.longTexts)
    std::printf("%u Preise zur\u00fcckgehalten (Preisspr\u00fcnge), %u Nettopreise aus Rabatten, "
                "%u Rabattgruppen ohne Rabatt, %u Langtexte\n",
                out.pricesHeld, out.netPrices, out.groupsWithoutDiscount, out.longTexts);
  constexpr std::size_t kNamed = 5;
  const std::size_t n = out.withdrawnArticles.size();
  for (std::size_t i = 0; i < n && i < kNamed; ++i)
    std::printf("%s %s\n", i == 0 ? "zur\u00fcckgezogen:" : "             ",
                terminalText(out.withdrawnArticles[i]).c_str());
  if (n > kNamed) std::printf("              und %zu weitere (im Protokoll)\n", n - kNamed);
}

void printSummary(const Conversion& cmd, const ConversionOutcome& out) {
  if (!cmd.isImport()) {
    std::printf("%u Datens\u00e4tze geschrieben, %u Lesefehler\n", out.recordsWritten,
                out.storeFailures);
  } else if (cmd.kind == "entries") {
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

// The short form for the program's usage: one line per verb, the flags of
// each conversion under `wolbrin import --help`.
std::string verbUsage(std::string_view verb, std::string_view operands) {
  std::string kinds;
  for (const Conversion& c : conversions())
    if (c.verb == verb) kinds.append(kinds.empty() ? "" : "|").append(c.kind);
  return synopsisLines({{cat({"wolbrin ", verb, " ", kinds, " ", operands, " [OPTIONEN]"}), {}}});
}

}  // namespace

std::string importUsage() { return verbUsage("import", "QUELLE VERZ"); }
std::string exportUsage() { return verbUsage("export", "VERZ ZIEL"); }

int runImportExport(int argc, char** argv) {
  const std::string_view verb = argv[0];
  // A usage error shows the synopsis of the conversion called, when it can
  // be told, else those of the verb.
  auto refuse = [&](std::string_view why, const Conversion* cmd) {
    return usageError(why, cmd ? std::vector<Synopsis>{synopsisOf(*cmd)} : verbSynopses(verb),
                      helpCall(verb));
  };
  const std::vector<option> flags = flagOptions();
  ParsedArguments args;
  std::string why;
  if (!parseArguments(argc, argv, flags.data(), args, why)) return refuse(why, namedKind(argc, argv, verb));
  if (args.help) return printHelp(verbHelp(verb));
  if (args.operands.empty()) return refuse("Art der Konvertierung fehlt", nullptr);
  const std::string& kind = args.operands[0];
  const Conversion* cmd = findConversion(verb, kind);
  if (cmd == nullptr) return refuse(cat({"unbekannte Konvertierung '", kind, "'"}), nullptr);
  if (args.operands.size() != 3) return refuse("zwei Namen erwartet (Quelle und Ziel)", cmd);

  Settings settings;
  for (const ParsedFlag& f : args.flags)
    if (!applyFlag(*cmd, f, settings, why)) return refuse(why, cmd);
  if (!checkCombination(args, why)) return refuse(why, cmd);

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
  if (out.storeFailures != 0) return kExitStoreFailed;
  return out.pricesHeld != 0 ? kExitPricesHeld : kExitDone;
}

}  // namespace wolbrin::cli
