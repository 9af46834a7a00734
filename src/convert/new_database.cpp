/*
 * Decides what happens to an import that found no database: leave the message standing, end
 * quietly, or create an empty database and let the caller open it again. The record length picks
 * the layout, then the directory and existing files are checked, and only then is the user asked.
 * The result tells the caller how to go on, while out carries the cause or the cancellation.
 */
#include "convert/new_database.h"

#include <filesystem>
#include <system_error>

#include "convert/causes.h"
#include "db/tools/create_tool.h"
#include "platform/cp437.h"
#include "platform/host_path.h"

namespace wolbrin {

namespace {

// Null for a length that is neither the article's nor the address's; the caller checks this before
// it uses the layout.
const DatabaseLayout* layoutFor(std::uint16_t recordLength) {
  if (recordLength == articleLayout().recordLength) return &articleLayout();
  if (recordLength == addressLayout().recordLength) return &addressLayout();
  return nullptr;
}

// The directory of a database name, as the host names it ("." for none).
std::string hostDirectory(const std::string& databaseName) {
  // The cut keeps the separator, so a name directly under the root, such as "/DB", gives "/" and
  // not an empty directory.
  const std::size_t cut = databaseName.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  const std::string dir = hostName(databaseName.substr(0, cut + 1));
  return findIgnoringCase(dir);
}

}  // namespace

NewDatabase offerNewDatabase(ConversionContext& c, const std::string& databaseName,
                             std::uint16_t recordLength, ConversionOutcome& out) {
  const DatabaseLayout* layout = layoutFor(recordLength);
  std::error_code error;
  const std::string dir = hostDirectory(databaseName);
  // The null test comes first and spares the rest. Passing error makes is_directory report a
  // failure as false instead of throwing.
  if (layout == nullptr || !std::filesystem::is_directory(dir, error) ||
      !existingDatabaseFile(databaseName).empty())
    return NewDatabase::notOffered;
  // Compares addresses, which works because layoutFor returns the address of the same
  // articleLayout() reference.
  const bool articles = layout == &articleLayout();
  // A dry run counts as not asked, so it never reaches the creation below and gets the command
  // hint instead.
  const NewDatabaseAnswer answer =
      c.options.mode == RunMode::dryRun ? NewDatabaseAnswer::notAsked
                       : c.ui.askCreateDatabase(databaseName, articles ? "Artikel" : "Adressen");
  if (answer == NewDatabaseAnswer::notAsked) {
    // The directory as the user gave it, so that the line can be run as it stands.
    out.cause += std::string("; `wolbrin create ") + (articles ? "articles " : "addresses ") +
                 utf8ToCp437(dir) + "` legt eine leere Datenbank an";
    return NewDatabase::notOffered;
  }
  if (answer == NewDatabaseAnswer::keep) {
    out.cancelled = true;
    return NewDatabase::declined;
  }
  std::string message;
  if (createEmptyDatabase(databaseName, layout->recordLength, layout->indexes, message)) {
    // The cause described the missing database and no longer holds once it exists.
    out.cause.clear();
    return NewDatabase::made;
  }
  // A problem found with the path of the .DAT file takes precedence; the creation's own message is
  // used only when none is found.
  const std::string why = pathProblem(hostName(databaseName) + ".DAT", true);
  out.cause = "Datenbank kann nicht angelegt werden: " + (why.empty() ? message : why);
  return NewDatabase::failed;
}

}  // namespace wolbrin
