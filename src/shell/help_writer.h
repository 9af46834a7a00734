// Building a help database (SAAHILFE.HLP) from a source text.
//
// The source is UTF-8 and becomes code page 437. Its lines:
//   .tabwidth N      (before the first context) blanks per tab, default 8
//   .context NAME    starts the entry of a context name (stored upper case)
//   anything else    a line of the current entry's help text, kept as it
//                    stands: ":n" titles, ":p" pages, ";"/"." comments,
//                    "\xHH" escapes and tabs are the help window's markup.
// Before the first ".context" only empty lines and comments may stand.
// Trailing empty lines of an entry are dropped. A text that the help window
// could not show in full (a line of 80 or more characters, more than 66
// visible columns, 15 lines on a page, 12 pages or 192 text lines) is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wolbrin {

struct HelpSourceEntry {
  std::string name;                // code page 437, upper case
  std::vector<std::string> lines;  // code page 437
  int sourceLine = 0;              // line of its ".context"
};

struct HelpSource {
  unsigned tabWidth = 8;
  std::vector<HelpSourceEntry> entries;
};

struct HelpBuildError {
  int line = 0;  // source line, 0 when none applies
  std::string message;
};

// Reads a source text. False with the first error.
bool parseHelpSource(std::string_view utf8, HelpSource& out, HelpBuildError& error);

// The file image: header, index, code tree and texts, the code chosen from
// the character frequencies of all texts. False with the first error.
bool buildHelpDatabase(const HelpSource& source, std::vector<std::uint8_t>& image,
                       HelpBuildError& error);

// Reads the source text at sourcePath, builds the image and writes it to
// targetPath (beside it first, then renamed over it). False with a message
// naming the file (and the source line) when refused or failed.
bool writeHelpDatabaseFile(const std::string& sourcePath, const std::string& targetPath,
                           std::string& message);

}  // namespace wolbrin
