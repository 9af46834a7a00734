/*
 * Runs one import or export from the command line, without the full-screen program.
 * runBatchConversion looks up verb and kind in kCommands, checks names and options, and calls the
 * row's converter with a ConversionContext built on a BatchUi. Through that object the converter
 * shows messages, asks about an existing target and reports progress. The outcome it returns then
 * decides the summary and the exit status.
 */
#include "convert/batch.h"

#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversions.h"
#include "convert/messages.h"
#include "db/engine.h"
#include "platform/cp437.h"

namespace wolbrin {

const char* const kBatchUsage =
    "  wolbrin import articles   QUELLE VERZ [--existing overwrite|ignore]\n"
    "  wolbrin import addresses  QUELLE VERZ [--existing overwrite|ignore]\n"
    "  wolbrin import entries    QUELLE VERZ [--existing replace|append]  (VERZ/Erfass_4.PTX)\n"
    "  wolbrin import unielektro QUELLE VERZ [--vat D] [--existing overwrite|ignore]\n"
    "  wolbrin import datanorm   QUELLE VERZ [--vat D]\n"
    "  wolbrin import datapreis  QUELLE VERZ\n"
    "  wolbrin export articles   VERZ ZIEL [--existing replace|append]\n"
    "  wolbrin export addresses  VERZ ZIEL [--existing replace|append]\n"
    "  wolbrin export entries    VERZ ZIEL [--existing replace|append]   (VERZ/Erfass_4.PTK)\n";

namespace {

using Converter = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);

// What the converter may ask when the target holds data: overwrite or ignore for records, replace
// or append for a file. With none, any --existing is a usage error.
enum class Question { records, file, none };

// baseName is joined to the directory operand: the target of an import, the source of an export.
struct Command {
  const char* verb;
  const char* kind;
  const char* baseName;
  Converter run;
  Question question;
  bool takesVat;
};

// A row is found by verb and kind together. Four of the imports write to Artik_4, and entries has
// one file name for import and another for export.
constexpr Command kCommands[] = {
    {"import", "articles", "Artik_4", importArticles, Question::records, false},
    {"import", "addresses", "Debito_4", importAddresses, Question::records, false},
    {"import", "entries", "Erfass_4.PTX", importEntries, Question::file, false},
    {"import", "unielektro", "Artik_4", importUniElektro, Question::records, true},
    {"import", "datanorm", "Artik_4", importDatanorm, Question::none, true},
    {"import", "datapreis", "Artik_4", importDatapreis, Question::none, false},
    {"export", "articles", "Artik_4", exportArticles, Question::file, false},
    {"export", "addresses", "Debito_4", exportAddresses, Question::file, false},
    {"export", "entries", "Erfass_4.PTK", exportEntries, Question::file, false},
};

std::string terminalText(std::string_view cp437) { return cp437ToUtf8(cp437); }

// Answers the question from the flags; shows messages and progress on stderr.
class BatchUi : public ConversionUi {
 public:
  BatchUi(std::optional<std::int16_t> answer, bool terminal) : answer_(answer), terminal_(terminal) {}

  // Set when a file question came up without --existing. runBatchConversion reads it after the run
  // to print the hint and return 2.
  bool refused = false;

  void showConversionMessage(ConversionMessageCode code) override {
    // The bar has no line end, so it is wiped first; otherwise the message would be appended to
    // it.
    clearBar();
    std::fprintf(stderr, "wolbrin: %s\n", terminalText(conversionMessageText(code)).c_str());
  }

  // The numbers mean different things per question: 1 is overwrite for records but append for a
  // file. runBatchConversion has already matched the answer to the command's question.
  std::int16_t askExistingTarget(int variant) override {
    if (answer_) return *answer_;
    if (variant == kExistingRecords) return 2;  // the safe default: keep what is stored
    refused = true;
    return kAnswerEsc;
  }

  void showProgress(std::int16_t percent, std::uint32_t count) override {
    // With stderr sent to a file or pipe no bar is drawn, which keeps carriage returns and escape
    // codes out of it.
    if (!terminal_) return;
    if (percent == kProgressOpen) {
      start_ = std::chrono::steady_clock::now();
      // last_ starts equal to start_, so a run shorter than 200 ms draws no bar.
      last_ = start_;
      open_ = true;
      return;
    }
    if (percent == kProgressClose) {
      clearBar();
      open_ = false;
      return;
    }
    count_ = count;
    // Once showInputPosition has been called, the share of bytes read takes precedence over the
    // converter's own percentage.
    if (!haveBytes_) percent_ = percent;
    draw(false);
  }

  void showInputPosition(std::uint64_t bytesRead, std::uint64_t totalBytes) override {
    haveBytes_ = true;
    // Multiplying first keeps the integer division useful: 50 of 200 bytes gives 5000 / 200 = 25.
    // An empty input counts as 100, which avoids dividing by zero.
    percent_ = totalBytes == 0 ? 100 : static_cast<int>(bytesRead * 100 / totalBytes);
  }

 private:
  void draw(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    // At 45 percent this gives 45 * 30 / 100 = 13 marks, and resize fills the other 17 places with
    // dots.
    int cells = percent_ > 100 ? 30 : percent_ * 30 / 100;
    std::string bar(static_cast<std::size_t>(cells), '#');
    bar.resize(30, '.');
    // \r returns to the start of the line and \033[K erases what a longer earlier text left
    // behind. The rate is 0 while no time has passed.
    std::fprintf(stderr, "\r[%s] %3d %%  %u Zeilen  %.0f Zeilen/s\033[K", bar.c_str(), percent_,
                 count_, seconds > 0 ? count_ / seconds : 0.0);
    std::fflush(stderr);
    drawn_ = true;
  }
  void clearBar() {
    // Without a bar on screen nothing is sent, so output that is not a terminal gets no escape
    // code from here either.
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

  std::optional<std::int16_t> answer_;
  bool terminal_;
  bool open_ = false, drawn_ = false, haveBytes_ = false;
  int percent_ = 0;
  std::uint32_t count_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

// Joins texts; spares the string operator+ chains that g++ 12 warns about.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "wolbrin: %s\nAufruf:\n%s", why.c_str(), kBatchUsage);
  return 2;
}

std::string joinPath(std::string_view dir, std::string_view leaf) {
  // back() needs a character, so an empty directory becomes ".", giving "./Artik_4". A slash
  // already at the end is not doubled.
  if (dir.empty()) dir = ".";
  return cat({dir, dir.back() == '/' ? "" : "/", leaf});
}

void printSummary(const Command& cmd, const ConversionOutcome& out) {
  // In an export storeFailures counts read errors, hence the different wording for the same field.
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
  // Warnings go to stderr, so stdout carries the summary alone.
  for (const std::string& w : out.warnings)
    std::fprintf(stderr, "wolbrin: Warnung: %s\n", terminalText(w).c_str());
  if (out.warningsDropped)
    std::fprintf(stderr, "wolbrin: %u weitere Warnungen nicht gezeigt\n", out.warningsDropped);
}

}  // namespace

int runBatchConversion(int argc, char** argv) {
  if (argc < 3) return usage("Art der Konvertierung fehlt");
  const std::string_view verb = argv[1], kind = argv[2];
  const Command* cmd = nullptr;
  for (const Command& c : kCommands)
    if (verb == c.verb && kind == c.kind) cmd = &c;
  if (cmd == nullptr) return usage(cat({"unbekannte Konvertierung '", kind, "'"}));

  std::vector<std::string> names;
  std::optional<std::string> existing;
  // Kept as a character, since vatKey takes the digit itself and not its value.
  char vat = '3';
  for (int i = 3; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--existing" || a == "--vat") {
      if (i + 1 >= argc) return usage(cat({a, " ohne Wert"}));
      // The next argument is the value whatever it looks like, even with leading dashes. An option
      // given twice keeps its last value.
      std::string value = argv[++i];
      if (a == "--vat") {
        if (!cmd->takesVat) return usage("--vat gilt nur f\u00fcr unielektro und datanorm");
        if (value.size() != 1 || value[0] < '0' || value[0] > '9')
          return usage("--vat erwartet eine Ziffer");
        vat = value[0];
      } else {
        existing = value;
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage(cat({"unbekannte Option '", a, "'"}));
    } else {
      // Names and options may be mixed in any order. A word with a single dash, such as "-x", also
      // counts as a name.
      names.emplace_back(a);
    }
  }
  if (names.size() != 2) return usage("zwei Namen erwartet (Quelle und Ziel)");

  // Empty means no --existing was given, which must stay distinct from 0, the answer for replace.
  std::optional<std::int16_t> answer;
  if (existing) {
    const std::string& e = *existing;
    if (cmd->question == Question::records && (e == "overwrite" || e == "ignore"))
      answer = e == "overwrite" ? 1 : 2;
    else if (cmd->question == Question::file && (e == "replace" || e == "append"))
      answer = e == "replace" ? 0 : 1;
    else
      return usage(cat({"--existing ", e, " passt nicht zu ", verb, " ", kind}));
  }

  // `import articles a.txt daten` reads a.txt and writes daten/Artik_4; `export articles daten
  // a.txt` goes the other way.
  const bool isImport = verb == "import";
  const std::string source = isImport ? names[0] : joinPath(names[0], cmd->baseName);
  const std::string target = isImport ? joinPath(names[1], cmd->baseName) : names[1];

  BatchUi ui(answer, ::isatty(STDERR_FILENO) == 1);
  ConversionContext context(ui, NameForm::host);
  context.vatKey = vat;
  startConversions();
  ConversionOutcome out = cmd->run(context, source, target);
  // A runtime error is handled first and leaves by its own path: closeAllAtProgramEnd takes the
  // place of stopConversions, and no summary follows.
  if (out.ioError != 0) {
    int n = out.ioError;
    std::fprintf(stderr, "wolbrin: %s\nwolbrin: Nummer  : %d\nwolbrin: Art     : %s\n",
                 terminalText(runtimeErrorHeadline(n)).c_str(), n,
                 terminalText(runtimeErrorText(n)).c_str());
    closeAllAtProgramEnd();
    std::fflush(stdout);
    // The error number becomes the exit status if it fits in 1 to 255. A host that keeps eight
    // bits would turn 256 into 0, which reads as success, so such numbers give 1.
    return n > 0 && n < 256 ? n : 1;
  }
  stopConversions();
  // Tested before out.message, so a refused question gives the hint and 2 rather than 1.
  if (ui.refused) {
    std::fprintf(stderr,
                 "wolbrin: %s existiert bereits; --existing replace (ersetzen) oder "
                 "--existing append (anh\u00e4ngen) angeben\n",
                 isImport ? target.c_str() : names[1].c_str());
    return 2;
  }
  if (out.message != 0) return 1;
  printSummary(*cmd, out);
  // 3 tells a script that the summary was printed but some operations failed.
  return out.storeFailures != 0 ? 3 : 0;
}

}  // namespace wolbrin
