// `wolbrin show DIR NUMBER` and `wolbrin find DIR TEXT`: a look at what a
// database holds, changing nothing.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_face.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/usage.h"
#include "convert/causes.h"
#include "convert/conversions.h"
#include "convert/field_text.h"
#include "convert/line_format.h"
#include "convert/messages.h"
#include "convert/record_lookup.h"
#include "platform/cp437.h"

namespace wolbrin::cli {

namespace {

enum FlagId : int { kFlagKind = 1000 };
constexpr option kShowFlags[] = {
    {"kind", required_argument, nullptr, kFlagKind},
    {nullptr, 0, nullptr, 0},
};
constexpr option kNoFlags[] = {{nullptr, 0, nullptr, 0}};

const Synopsis kShowSynopsis{"wolbrin show VERZ NUMMER", {"[--kind articles|addresses]"}};
const Synopsis kFindSynopsis{"wolbrin find VERZ TEXT", {}};

CommandHelp showHelp() {
  return {{kShowSynopsis},
          {"zeigt den Artikel oder die Adresse NUMMER mit jedem Feld beim Namen, nur lesend",
           "(Zahlen als Zahlen, ein nicht angegebener Wert leer)"},
          {{"--kind articles|addresses",
            "ein Artikel aus VERZ/Artik_4 oder eine Adresse aus VERZ/Debito_4 (ohne: articles)"}}};
}

CommandHelp findHelp() {
  return {{kFindSynopsis},
          {"listet die Artikel aus VERZ/Artik_4, deren Matchcode mit TEXT beginnt",
           "(Gro\u00df- und Kleinschreibung z\u00e4hlt): Artikelnummer, Tab, erste Textzeile"},
          {}};
}

// Parses DIR and one more operand; -1 to go on, else the exit status.
int parseLook(int argc, char** argv, const option* flags, const CommandHelp& help,
              ParsedArguments& args, std::string& base, std::string& text) {
  const std::string call = std::string("wolbrin ") + argv[0] + " --help";
  std::string why;
  if (!parseArguments(argc, argv, flags, args, why)) return usageError(why, help.synopses, call);
  if (args.help) return printHelp(help);
  if (args.operands.size() != 2) return usageError("zwei Angaben erwartet", help.synopses, call);
  // --kind is the only flag in kShowFlags and find has none, so the first entry can be taken
  // without looking at its id. A second flag would need a search by id, as flagValue does in
  // database_commands.cpp.
  const std::string* kind = args.flags.empty() ? nullptr : &args.flags[0].value;
  std::string hostBase;
  // The operand is the directory, always: with --kind the base name follows.
  static const std::string articles = "articles";
  // Passing "articles" instead of a null kind keeps databaseOperand from taking the operand for a
  // base name: "daten" becomes "daten/Artik_4" even if no such directory exists.
  if (!databaseOperand(args.operands[0], kind ? kind : &articles, hostBase, why))
    return usageError(why, help.synopses, call);
  if (!engineName(hostBase, base)) {
    std::fprintf(stderr, "wolbrin: Name mit Zeichen, die Codepage 437 nicht kennt: %s (%s)\n",
                 hostBase.c_str(), unmappableCharacters(hostBase).c_str());
    return kExitUsage;
  }
  // The lookup works in the database's code page. A text that does not come back unchanged would
  // search for something other than what was typed, so it is refused instead of reported as not
  // found.
  text = utf8ToCp437(args.operands[1]);
  if (cp437ToUtf8(text) != args.operands[1]) {
    std::fprintf(stderr, "wolbrin: Zeichen, die Codepage 437 nicht kennt: %s (%s)\n",
                 args.operands[1].c_str(), unmappableCharacters(args.operands[1]).c_str());
    return kExitUsage;
  }
  return -1;
}

// The database could not be used, or a read failed; -1 when all went well.
int lookFailed(const LookupOutcome& out, const std::string& base) {
  // A message code takes precedence over an engine error: it yields kExitMessage, with the cause
  // on a second line if there is one, while a bare read error yields kExitStoreFailed.
  if (out.message != 0) {
    std::fprintf(stderr, "wolbrin: %s\n", terminalText(conversionMessageText(out.message)).c_str());
    if (!out.cause.empty()) std::fprintf(stderr, "wolbrin: %s\n", terminalText(out.cause).c_str());
    return kExitMessage;
  }
  if (out.engineError != 0) {
    std::fprintf(stderr, "wolbrin: %s: Lesefehler der Datenbank (Fehler %u)\n",
                 cp437ToUtf8(base).c_str(), static_cast<unsigned>(out.engineError));
    return kExitStoreFailed;
  }
  return -1;
}

}  // namespace

std::string showUsage() { return synopsisLines({kShowSynopsis}); }
std::string findUsage() { return synopsisLines({kFindSynopsis}); }

int runShow(int argc, char** argv) {
  ParsedArguments args;
  std::string base, number;
  if (int rc = parseLook(argc, argv, kShowFlags, showHelp(), args, base, number); rc >= 0) return rc;
  // parseLook has already refused other kinds through databaseOperand, so whatever is not
  // "addresses" here means articles.
  const bool addresses = !args.flags.empty() && args.flags[0].value == "addresses";
  const RecordKind kind = addresses ? RecordKind::addresses : RecordKind::articles;
  const std::vector<LineField>& fields = addresses ? addressLine() : articleLine();
  // lookUpRecord gets a bare pointer without a length, so the buffer must have the size of the
  // chosen kind. Kind, field table and size all follow the same bool and have to stay in step.
  std::vector<std::uint8_t> record(addresses ? AddressRecord::size : ArticleRecord::size);
  // No return stands between start and stop; the outcome is judged only after stopConversions.
  startConversions();
  const LookupOutcome out = lookUpRecord(base, kind, number, record.data());
  stopConversions();
  // Has to come before the test of found, or a failed read would be reported as a record that does
  // not exist.
  if (int rc = lookFailed(out, base); rc >= 0) return rc;
  if (out.found == 0) {
    std::fprintf(stderr, "wolbrin: %s %s nicht gefunden in %s\n", addresses ? "Adresse" : "Artikel",
                 args.operands[1].c_str(), cp437ToUtf8(base).c_str());
    return kExitMessage;
  }
  // Aligns the values two blanks after the longest name: with names of 4 and 10 characters, width
  // is 10, the short name gets 10 + 2 - 4 = 8 blanks and both values start after 12 columns.
  std::size_t width = 0;
  for (const LineField& f : fields) width = std::max(width, f.name.size());
  std::string text;
  for (const LineField& f : fields) {
    text += f.name;
    text.append(width + 2 - f.name.size(), ' ');
    text += fieldText(record.data(), f, '.');
    text += '\n';
  }
  std::fputs(text.c_str(), stdout);
  return kExitDone;
}

int runFind(int argc, char** argv) {
  ParsedArguments args;
  std::string base, prefix;
  if (int rc = parseLook(argc, argv, kNoFlags, findHelp(), args, base, prefix); rc >= 0) return rc;
  startConversions();
  // Each match is printed while the search is running, so a listing may be partly out when an
  // error follows.
  const LookupOutcome out = findArticles(base, prefix, [](const ArticleRecord& a) {
    std::printf("%s\t%s\n", cp437ToUtf8(a.text(article::articleNumber)).c_str(),
                cp437ToUtf8(articleShortText(a)).c_str());
  });
  stopConversions();
  // A redirected stdout is buffered; without the flush, an error on stderr could appear ahead of
  // the matches found before it.
  std::fflush(stdout);
  if (int rc = lookFailed(out, base); rc >= 0) return rc;
  // No match gives kExitMessage without any text, so a script can rely on the status alone.
  return out.found != 0 ? kExitDone : kExitMessage;
}

}  // namespace wolbrin::cli
