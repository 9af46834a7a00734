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

}  // namespace wolbrin
