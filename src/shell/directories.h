// The directory rule of the prompts and the database names built from it.
// Texts are code page 437 as typed; the converters turn them into host names.
#pragma once

#include <string>
#include <string_view>

namespace wolbrin {

// A directory as stored after its prompt: unchanged when it ends with a
// separator ("/", or "\" as users of the old program type it), otherwise
// with "/" appended; an empty entry becomes "/", the root.
std::string withTrailingSeparator(std::string_view directory);

// The stored directory followed by the base name ("Artik_4", ...). A stored
// value that lost its separator when it was cut to 80 characters gets one
// back here, so the name never runs into the directory's last component.
std::string composeDatabaseName(std::string_view storedDirectory, std::string_view baseName);

// The longest name of a database file that the full-screen program hands on
// ("...\Artik_4.DAT"): the application's limit, kept with its prompts and
// Wolbrin.pfd; the batch command line takes what the host takes.
inline constexpr std::size_t kMaxDatabaseFileName = 64;

// The message box text (code page 437) for a database base name whose files
// would be longer than kMaxDatabaseFileName; empty when they fit.
std::string tooLongDatabaseNameText(std::string_view databaseBase);

}  // namespace wolbrin
