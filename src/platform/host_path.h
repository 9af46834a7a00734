// The one place where a text of the program (code page 437, DOS separators)
// becomes a file name for the host, and where names copied from DOS machines
// are found regardless of letter case.
#pragma once

#include <string>
#include <string_view>

namespace wolbrin {

// Code page 437 bytes to UTF-8; "\" becomes "/".
std::string hostName(std::string_view cp437Name);

// hostPath itself when it exists; otherwise the entry of its directory whose
// name equals its last component without regard to letter case (ASCII and the
// CP437 umlauts); otherwise hostPath unchanged.
std::string findIgnoringCase(const std::string& hostPath);

// The file that the links named by hostPath lead to, for a caller that must
// replace that file rather than the link; hostPath itself when it is no link
// or the links lead nowhere.
std::string followLinks(const std::string& hostPath);

// Creates the directory and those above it that are missing, each with the
// permission bits `mode` (less the umask). 0, or the error number of the
// first that cannot be made (host_error.h).
int makeDirectories(const std::string& hostPath, unsigned mode);

}  // namespace wolbrin
