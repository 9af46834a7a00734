/*
 * Answers two questions about a terminal with text for the user: whether its description offers
 * cursor addressing, and what to say when it is too small. The first looks the name up in terminfo
 * and releases the entry again; the second only builds lines from the sizes.
 */
#include "kit/terminal_check.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "kit/screen.h"

namespace wolbrin::kit {

std::string cursorAddressingRefusal(const char* term) {
  const std::string name = term != nullptr ? term : "";
  int status = 0;
  // With a status pointer setupterm returns an error instead of printing a message and ending the
  // program.
  if (name.empty() || setupterm(name.c_str(), STDOUT_FILENO, &status) != OK)
    return "Das Terminal \"" + name +
           "\" ist unbekannt; bitte TERM pr\xC3\xBC" "fen (z. B. TERM=xterm-256color).";
  const char* cup = tigetstr("cup");
  // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
  // The test comes before del_curterm, which frees the entry.
  const bool canAddress = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (canAddress) return {};
  return "Das Terminal \"" + name +
         "\" kann den Cursor nicht setzen; das Vollbildprogramm braucht ein Terminal "
         "wie xterm (TERM pr\xC3\xBC" "fen). Die Befehle der Kommandozeile laufen auch hier.";
}

// The literals are split after the hex escapes because a following e or c would be read as another
// hex digit.
std::vector<std::string> tooSmallNotice(int cols, int rows) {
  return {"Wolbrin braucht mindestens " + std::to_string(screenColumns) + " x " +
              std::to_string(screenRows) + " Zeichen,",
          "dieses Terminal hat " + std::to_string(cols) + " x " + std::to_string(rows) + ".",
          "Bitte das Fenster vergr\xC3\xB6\xC3\x9F" "ern",
          "oder q dr\xC3\xBC" "cken, um Wolbrin zu beenden."};
}

}  // namespace wolbrin::kit
