// The nine conversions, each in one row: what the command line calls it, the
// menu entry's command code, the database or record file it reads or writes
// in the named directory, its converter, the question it asks and the flags
// the command line takes for it. The batch command line (app/) and the
// full-screen program (shell/) both run a conversion from its row; a new
// conversion is a new row here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "convert/conversions.h"

namespace wolbrin {

using Converter = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);

// What the existing-target question is about, and so which answers
// `--existing` takes: records (overwrite|ignore: variant 1), a text or
// record file (replace|append: variants 2 and 3), or nothing asked.
enum class ExistingQuestion { records, file, none };

// The command line's flags beyond --existing, as bits of Conversion::flags.
enum ConversionFlag : unsigned {
  kTakesVat = 1u << 0,
  kTakesEncoding = 1u << 1,
  kTakesWithdrawn = 1u << 2,
  kTakesDatanormFile = 1u << 3,
  kTakesLfLines = 1u << 4,
  kTakesBulk = 1u << 5,    // --memory, --no-journal, --dry-run: imports into a database
  kTakesFormat = 1u << 6,  // --format fixed|csv: the exports
  kTakesDiscounts = 1u << 7,
  kTakesPriceJumps = 1u << 8,
  kTakesLongTexts = 1u << 9,
};

struct Conversion {
  std::string_view verb;      // "import" or "export"
  std::string_view kind;      // "articles", ...: the command line's name
  std::int16_t menuCode;      // the menu entry's CommandCode, 101 to 203
  std::string_view menuText;  // the entry ("#" before its hot key) and its help line, CP437
  std::string_view menuHelp;
  std::string_view helpContext;  // F1 on the entry: its context in SAAHILFE.HLP
  std::string_view baseName;  // put behind the directory: Artik_4, Debito_4, Erfass_4.PTX/.PTK
  Converter run;
  ExistingQuestion question;
  bool asksVatKey;            // the value-added-tax question before the run (full-screen)
  unsigned flags;             // ConversionFlag bits
  // The full-screen program: the slots of the remembered file name and
  // directory, and the prompt for the text file (code page 437).
  int fileSlot;
  int pathSlot;
  std::string_view filePrompt;

  bool isImport() const { return verb == "import"; }
  bool takes(ConversionFlag flag) const { return (flags & flag) != 0; }
};

// Every conversion, imports first, in menu order.
std::span<const Conversion> conversions();

// The row of a menu code, or of a verb and kind; nullptr when there is none.
const Conversion* findConversion(std::int16_t menuCode);
const Conversion* findConversion(std::string_view verb, std::string_view kind);

}  // namespace wolbrin
