/*
 * Builds database names from a stored directory, adding a separator only where none ends it, and
 * words the message for names over the limit.
 */
#include "shell/directories.h"

namespace wolbrin {

namespace {
bool endsWithSeparator(std::string_view s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}
}  // namespace

std::string withTrailingSeparator(std::string_view directory) {
  std::string out(directory);
  if (!endsWithSeparator(out)) out += '/';
  return out;
}

std::string composeDatabaseName(std::string_view storedDirectory, std::string_view baseName) {
  return withTrailingSeparator(storedDirectory) + std::string(baseName);
}

std::string tooLongDatabaseNameText(std::string_view databaseBase) {
  // A base of 60 characters gives 64 and still fits; 61 gives 65 and produces the text.
  const std::size_t longest = databaseBase.size() + 4;  // ".DAT", ".DIA"
  if (longest <= kMaxDatabaseFileName) return {};
  // Code page 437: 0x94 ö. The name follows in lines the box can hold.
  std::string text = "Pfad zu lang (h\x94" "chstens " + std::to_string(kMaxDatabaseFileName) +
                     " Zeichen mit Dateiname):";
  for (std::size_t at = 0; at < databaseBase.size(); at += 70) {
    // Each piece starts a new line, so a base of 150 characters is shown as 70, 70 and 10.
    text += '\r';
    text.append(databaseBase.substr(at, 70));
  }
  return text;
}

}  // namespace wolbrin
